#pragma once

// The connection-status file that the application hands to its page:
// {"connected":...,"lastCheck":...,"lastSuccess":...}, times in whole seconds
// since 1970-01-01 UTC, lastSuccess 0 while no check has ever succeeded.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

namespace parcelo::monitor {

struct ConnectionStatus {
    std::int64_t last_check = 0;
    bool connected = false;
    std::int64_t last_success = 0;
};

std::string format_status(const ConnectionStatus& status);

// The lastSuccess of an existing status file, so that it survives a restart
// of the monitor; 0 when there is no file or it holds none.
std::int64_t read_last_success(const std::filesystem::path& file);

// Replaces the file durably: a reader sees the old or the new status, whole.
std::expected<void, std::string> write_status(const std::filesystem::path& file,
                                              const ConnectionStatus& status);

}  // namespace parcelo::monitor
