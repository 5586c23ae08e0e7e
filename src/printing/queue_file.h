#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "core/strict_json.h"

namespace parcelo::printing {

inline constexpr std::size_t kMaximumQueueJobs = 1000;
inline constexpr std::size_t kMaximumQueueFileBytes = 8'388'608;

// What a queue file holds: its revision and its job records.
struct StoredQueue {
    std::uint64_t revision = 0;
    core::Json jobs = core::Json::array();
};

// Reads the text of a queue file: one object with `schema_version` 1, an
// unsigned 64-bit `revision` and the `jobs` array, members in any order,
// unknown members ignored. Errors are the operator-visible messages.
std::expected<StoredQueue, std::string> parse_queue_file(std::string_view text);

// The store's rules for a job list: at most 1000 jobs, each an object with a
// string `id` that is not blank and not repeated, a string `buyer` and one of
// the six statuses. The first job that breaks a rule names the failure.
std::expected<void, std::string> check_job_list(const core::Json& jobs);

// The compact queue file text: `schema_version`, `revision`, `jobs` in that
// order, each job's members in byte order of their names.
std::expected<std::string, std::string> encode_queue_file(std::uint64_t revision,
                                                          const core::Json& jobs);

}  // namespace parcelo::printing
