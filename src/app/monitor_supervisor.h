#pragma once

// Supervision of the Whatnot monitor: the first start, the watchdog that
// restarts it when it ends unexpectedly, and the stop at exit.

#include <sys/types.h>

#include <atomic>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace parcelo::app {

struct MonitorChild {
    pid_t pid = -1;
    // The raw wait status once the child has been reaped.
    std::optional<int> wait_status;
};

struct MonitorState {
    // Written once, to true, by the exit handler before it takes slot_mutex;
    // the watchdog reads it without the lock and never restarts once it is set.
    std::atomic<bool> stopping{false};
    // Guards `slot`. Taken by the watchdog for a whole check (restart
    // included) and by the exit handler when it takes the child out.
    std::mutex slot_mutex;
    // The running or last-started monitor; empty once the watchdog has given
    // up or the exit handler has taken the child.
    std::optional<MonitorChild> slot;
};

// Starts the monitor at `program` and its watchdog, printing the start-up
// messages. Answers the registered state, or nothing when the application
// runs without a monitor (missing executable, failed start). The error is
// fatal: the watchdog thread could not be started.
std::expected<std::shared_ptr<MonitorState>, std::string> start_monitor(
    const std::filesystem::path& program);

// The exit handler's part: signals the monitor and its process group, waits a
// bounded time for the monitor to end (killing it when it does not) and
// prints that it stopped. Does nothing without a monitor, or when the child
// has already been taken out. Safe to call from more than one thread.
void stop_monitor(MonitorState* state);

}  // namespace parcelo::app
