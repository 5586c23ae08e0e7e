#include "app/monitor_supervisor.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <system_error>
#include <thread>

#include "app/monitor_process.h"
#include "core/console.h"
#include "core/monitor_contract.h"
#include "core/system_error.h"

namespace parcelo::app {
namespace {

constexpr auto kWatchdogPeriod = std::chrono::seconds(10);
// How long the exit waits for a monitor that was asked to stop before it is
// killed; a monitor that ignores SIGTERM must not hold the exit up for ever.
constexpr auto kStopGrace = std::chrono::seconds(5);

enum class CheckOutcome { KeepWatching, Stop };

// One watchdog check, with the slot's lock held throughout.
CheckOutcome check_monitor(MonitorState& state, const SupervisedProgram& program) {
    std::lock_guard lock(state.slot_mutex);
    if (!state.slot) return CheckOutcome::Stop;
    MonitorChild& child = *state.slot;
    if (!child.wait_status) {
        int status = 0;
        pid_t reaped = waitpid(child.pid, &status, WNOHANG);
        if (reaped == 0) return CheckOutcome::KeepWatching;
        if (reaped < 0) {
            core::print_error(std::string(program.check_failed) + core::last_system_error_text());
            return CheckOutcome::KeepWatching;
        }
        child.wait_status = status;
    }
    const int status = *child.wait_status;
    if (WIFEXITED(status) && WEXITSTATUS(status) == program.another_copy_status) {
        core::print_error(program.another_copy);
        state.slot.reset();
        return CheckOutcome::Stop;
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == program.nothing_to_do_status) {
        state.slot.reset();
        return CheckOutcome::Stop;
    }
    if (state.stopping.load()) return CheckOutcome::Stop;

    core::print_error(program.stopped_unexpectedly);
    auto restarted = spawn_monitor(program.path, program.argument);
    if (!restarted) {
        core::print_error(std::string(program.restart_failed) +
                          core::system_error_text(restarted.error()));
        state.slot.reset();
        return CheckOutcome::Stop;
    }
    state.slot = MonitorChild{*restarted, std::nullopt};
    core::print_notice(program.restarted);
    return CheckOutcome::KeepWatching;
}

void run_watchdog(std::shared_ptr<MonitorState> state, SupervisedProgram program) {
    for (;;) {
        std::this_thread::sleep_for(kWatchdogPeriod);
        if (state->stopping.load()) return;
        if (check_monitor(*state, program) == CheckOutcome::Stop) return;
    }
}

// How long the exit waits for a killed monitor to be gone before it gives up
// on it; only a process stuck in the kernel outlasts SIGKILL.
constexpr auto kKillGrace = std::chrono::seconds(2);

// The monitor and every process of its group. The group alone misses a
// monitor that has moved to another one; the process alone misses whatever
// the monitor started.
void signal_monitor(pid_t pid, int signal_number) {
    kill(pid, signal_number);
    kill(-pid, signal_number);
}

// Waits up to `limit` for `pid` to end; true once it has been reaped (or can
// no longer be waited for).
bool reaped_within(pid_t pid, std::chrono::steady_clock::duration limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        pid_t reaped = waitpid(pid, nullptr, WNOHANG);
        if (reaped == pid || (reaped < 0 && errno != EINTR)) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// Asks the monitor to stop, kills it once the grace period has passed, and
// never waits longer than both graces together.
void terminate_and_reap(pid_t pid, std::string_view did_not_end) {
    signal_monitor(pid, SIGTERM);
    if (reaped_within(pid, kStopGrace)) return;
    signal_monitor(pid, SIGKILL);
    if (!reaped_within(pid, kKillGrace)) {
        core::print_error(std::string(did_not_end) + std::to_string(pid) +
                          " did not end; leaving it");
    }
}

}  // namespace

std::expected<std::shared_ptr<MonitorState>, std::string> start_supervised(
    const SupervisedProgram& program) {
    struct stat metadata;
    if (stat(program.path.c_str(), &metadata) != 0) {
        core::print_error(std::string(program.not_found) + program.path.string());
        return nullptr;
    }
    auto pid = spawn_monitor(program.path, program.argument);
    if (!pid) {
        core::print_error(std::string(program.start_failed) + core::system_error_text(pid.error()));
        return nullptr;
    }
    auto state = std::make_shared<MonitorState>();
    state->slot = MonitorChild{*pid, std::nullopt};
    state->stopped_line = program.stopped;
    state->did_not_end_line = program.did_not_end;
    try {
        // The watchdog thread: looks every few seconds whether the Whatnot
        // monitor has ended, and starts it again.
        std::thread(run_watchdog, state, program).detach();
    } catch (const std::system_error& failure) {
        return std::unexpected(core::system_error_text(failure.code().value()));
    }
    core::print_notice(program.started);
    return state;
}

std::expected<std::shared_ptr<MonitorState>, std::string> start_monitor(
    const std::filesystem::path& program) {
    return start_supervised(SupervisedProgram{.path = program});
}

void stop_monitor(MonitorState* state) {
    if (state == nullptr) return;
    state->stopping.store(true);
    std::lock_guard lock(state->slot_mutex);
    if (!state->slot) return;
    MonitorChild child = *state->slot;
    state->slot.reset();
    // A child the watchdog already reaped is gone, and its process group
    // identifier may belong to someone else by now: nothing to signal.
    if (!child.wait_status) terminate_and_reap(child.pid, state->did_not_end_line);
    core::print_notice(state->stopped_line);
}

}  // namespace parcelo::app
