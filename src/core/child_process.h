#pragma once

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
};

// Runs `program` directly from its absolute path (no search, no shell) with
// the argument vector `program`, `arguments`..., standard input from
// /dev/null, the process's own environment with `environment_overrides`
// ("NAME=value" entries) in place of the variables they name, and no other
// inherited descriptor.
// Waits without a time limit until the tool exits, reading both outputs as
// they come so that neither pipe can fill up and stall the tool. The error is
// the error number when the tool cannot be started.
std::expected<ToolOutput, int> run_tool(const std::filesystem::path& program,
                                        const std::vector<std::string>& arguments,
                                        const std::vector<std::string>& environment_overrides = {});

}  // namespace parcelo::core
