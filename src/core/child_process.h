#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace parcelo::core {

// What a finished tool left behind.
struct ToolOutput {
    // Exited normally with status 0; any other status or a signal is a failure.
    bool succeeded = false;
    int exit_code = -1;           // the exit status when the tool exited normally
    int signal_number = 0;        // the signal that ended it, otherwise 0
    std::string standard_output;  // decoded as UTF-8, invalid sequences as U+FFFD
    std::string standard_error;   // likewise
    // Ran past its time limit and was killed, with every process of its group.
    bool timed_out = false;
};

inline constexpr std::chrono::milliseconds kNoTimeLimit{0};

// Runs `program` directly from its absolute path (no search, no shell) with
// the argument vector `program`, `arguments`..., standard input from
// /dev/null, the process's own environment with `environment_overrides`
// ("NAME=value" entries) in place of the variables they name, and no other
// inherited descriptor.
// Waits until the tool exits and its outputs end, reading both as they come
// so that neither pipe can fill up and stall the tool. With a `time_limit`
// the tool runs in a process group of its own, and the whole group is killed
// once the limit has passed (timed_out). The error is the error number when
// the tool cannot be started.
std::expected<ToolOutput, int> run_tool(const std::filesystem::path& program,
                                        const std::vector<std::string>& arguments,
                                        const std::vector<std::string>& environment_overrides = {},
                                        std::chrono::milliseconds time_limit = kNoTimeLimit);

}  // namespace parcelo::core
