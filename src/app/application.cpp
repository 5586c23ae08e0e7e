#include "app/application.h"

#include <filesystem>
#include <system_error>

#include "app/leftover_files.h"
#include "app/monitor_location.h"
#include "app/monitor_process.h"
#include "app/private_data.h"
#include "app/signal_thread.h"
#include "app/whatnot_account.h"
#include "bridge/bridge.h"
#include "core/console.h"
#include "platform/platform.h"
#include "printing/printing.h"
#include "printing/show_history.h"

namespace parcelo::app {
shell::CommandDispatcher Application::command_dispatcher() {
    return [this](std::string_view name, const Json& arguments) {
        return dispatch_command(context_, name, arguments);
    };
}

int Application::run(shell::WindowShell& shell, SingleInstanceGuard& guard) {
    // A later copy only brings this one's window forward; what it asked for
    // is not used.
    guard.serve([&shell](SecondCopy) { shell.present_main_window(); });
    make_data_private();
    // Only a copy that nobody else's saves can overlap may remove leftovers:
    // the guard's holder now, or else (below) the holder of the bridge port.
    leftovers_removed_ = guard.outcome() == SingleInstanceGuard::Outcome::Primary;
    if (leftovers_removed_) remove_leftover_temporary_files();

    const int status = shell.run([this, &shell] {
        if (!set_up(shell)) shell.request_exit(kStartupFailureStatus);
    });
    stop_background_programs();
    return status;
}

bool Application::set_up(shell::WindowShell& shell) {
    auto state = bridge::load_bridge_state();
    if (!state) {
        core::print_error(state.error());
        return false;
    }

    auto listener = bridge::open_bridge_listener(bridge::kBridgePort);
    if (!listener) {
        core::print_error(listener.error());
        return false;
    }
    // Another copy that could be saving would hold the port; and nothing of
    // this one's saves before setup has returned.
    if (!leftovers_removed_) remove_leftover_temporary_files();
    auto bridge_started = bridge::start_bridge_thread(
        *listener, *state, [&shell] { return shell.emit(kRealOrdersReadyEvent, nullptr); });
    if (!bridge_started) {
        core::print_error(bridge_started.error());
        return false;
    }
    // The inbox ledgers keep the order ids that the print queue still holds.
    bridge::set_queued_order_ids(**state, printing::queued_order_ids);
    context_.bridge_state = *state;
    context_.printing = std::make_shared<printing::PrintingService>();

    auto signals_started = start_signal_thread([this, &shell](int) {
        if (shell.request_exit(0)) return true;
        // The loop has already ended (the window is closing) and the process
        // is about to end from the signal thread: the monitor is stopped
        // first, exactly as the exit would have.
        stop_background_programs();
        return false;
    });
    if (!signals_started) {
        core::print_error(signals_started.error());
        return false;
    }

    const auto program_directory = platform::executable_directory();
    auto account = std::make_shared<WhatnotAccount>(
        program_directory ? order_feed_program_path(*program_directory) : std::filesystem::path());
    context_.whatnot_account = account;
    {
        std::lock_guard lock(monitor_mutex_);
        whatnot_account_ = account;
    }
    account->start_feed_if_connected();
    if (!program_directory) return true;

    auto monitor = start_monitor(monitor_program_path(*program_directory));
    if (!monitor) {
        core::print_error(monitor.error());
        return false;
    }
    std::lock_guard lock(monitor_mutex_);
    monitor_ = std::move(*monitor);
    return true;
}

std::shared_ptr<MonitorState> Application::registered_monitor() {
    std::lock_guard lock(monitor_mutex_);
    return monitor_;
}

void Application::stop_background_programs() {
    std::shared_ptr<WhatnotAccount> account;
    {
        std::lock_guard lock(monitor_mutex_);
        account = whatnot_account_;
    }
    if (account) account->stop_feed();
    stop_monitor(registered_monitor().get());
}

}  // namespace parcelo::app
