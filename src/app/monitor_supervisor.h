#pragma once

// Supervision of the Whatnot monitor, and of the order feed in the same way:
// the first start, the watchdog that restarts it when it ends unexpectedly,
// and the stop at exit.

#include <sys/types.h>

#include <atomic>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/monitor_contract.h"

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
    // The lines this program is reported with; fixed at start.
    std::string_view stopped_line = "Whatnot monitor stopped";
    std::string_view did_not_end_line = "Whatnot monitor ";
};

// One supervised program: where it is, its one argument, and the lines it is
// reported with. The monitor's texts are the defaults.
struct SupervisedProgram {
    std::filesystem::path path;
    std::string_view argument = monitor::kWatchArgument;
    // Ending with this status means another copy runs: no restart, ever.
    // Negative for none.
    int another_copy_status = monitor::kAnotherMonitorStatus;
    // Ending with this status means there is nothing to do: no restart,
    // quietly. Negative for none.
    int nothing_to_do_status = -1;
    std::string_view not_found = "Whatnot adapter not found: ";
    std::string_view start_failed = "Whatnot monitor failed: ";
    std::string_view started = "Whatnot monitor started";
    std::string_view check_failed = "Monitor check failed: ";
    std::string_view another_copy = "Another Whatnot monitor owns the lock; watchdog stopping";
    std::string_view stopped_unexpectedly = "Whatnot monitor stopped unexpectedly; restarting";
    std::string_view restart_failed = "Monitor restart failed: ";
    std::string_view restarted = "Whatnot monitor restarted";
    std::string_view stopped = "Whatnot monitor stopped";
    std::string_view did_not_end = "Whatnot monitor ";
};

// Starts `program` and its watchdog, printing its start-up lines. Answers the
// registered state, or nothing when it could not start (missing executable,
// failed start). The error is fatal: the watchdog thread could not be started.
std::expected<std::shared_ptr<MonitorState>, std::string> start_supervised(
    const SupervisedProgram& program);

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
