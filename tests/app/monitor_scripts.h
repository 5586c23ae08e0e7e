#pragma once

// Small stand-ins for the Whatnot monitor. Each records every start as a line
// "<pid> <process group> <arguments>" in $PARCELO_TEST_ROOT/starts, after
// installing its SIGTERM trap, which records "term" in $PARCELO_TEST_ROOT/terms.

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace parcelo::test_support {

inline const char* const kRecordStart =
    "#!/bin/sh\n"
    "trap 'echo term >> \"$PARCELO_TEST_ROOT/terms\"; exit 0' TERM\n"
    "echo \"$$ $(ps -o pgid= -p $$ | tr -d ' ') $*\" >> \"$PARCELO_TEST_ROOT/starts\"\n";

// Runs until signalled.
inline std::string watching_monitor() {
    return std::string(kRecordStart) + "while :; do sleep 0.1; done\n";
}

// Ends with `status` on its first start, then runs until signalled.
inline std::string monitor_ending_first_with(int status) {
    return std::string(kRecordStart) +
           "if [ \"$(wc -l < \"$PARCELO_TEST_ROOT/starts\")\" -eq 1 ]; then exit " +
           std::to_string(status) + "; fi\nwhile :; do sleep 0.1; done\n";
}

// Always ends with `status` at once.
inline std::string monitor_ending_with(int status) {
    return std::string(kRecordStart) + "exit " + std::to_string(status) + "\n";
}

struct MonitorStart {
    int pid = 0;
    int process_group = 0;
    std::string arguments;
};

inline std::vector<MonitorStart> monitor_starts(const std::filesystem::path& root) {
    std::vector<MonitorStart> starts;
    std::ifstream in(root / "starts");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        MonitorStart start;
        fields >> start.pid >> start.process_group;
        std::getline(fields >> std::ws, start.arguments);
        starts.push_back(start);
    }
    return starts;
}

// Waits until the monitor has been started `count` times.
inline bool wait_for_starts(const std::filesystem::path& root, std::size_t count,
                            std::chrono::steady_clock::duration limit = std::chrono::seconds(25)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (monitor_starts(root).size() < count) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

}  // namespace parcelo::test_support
