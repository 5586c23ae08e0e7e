#pragma once

// The process from the single-instance check to the exit: the setup
// sequence that brings up the pairing key, the inboxes, the order bridge, the
// signal thread and the monitor, in that order, and the exit that stops the
// monitor. The window shell runs the event loop in between.

#include <memory>
#include <mutex>
#include <string_view>

#include "app/command_table.h"
#include "app/monitor_supervisor.h"
#include "app/single_instance.h"
#include "app/whatnot_account.h"
#include "shell/window_shell.h"

namespace parcelo::app {

inline constexpr std::string_view kRealOrdersReadyEvent = "parcelo-real-orders-ready";

// The exit status of a start-up that failed before the page could run.
inline constexpr int kStartupFailureStatus = 1;

class Application {
  public:
    // Runs the native commands for the shell, one at a time.
    shell::CommandDispatcher command_dispatcher();

    // Serves later copies through `guard`, runs the shell's event loop with
    // the setup sequence at launch, stops the monitor on the way out and
    // answers the exit status.
    int run(shell::WindowShell& shell, SingleInstanceGuard& guard);

  private:
    // The setup sequence. Returns false after printing the message of a
    // failure that stops start-up.
    bool set_up(shell::WindowShell& shell);

    // Whether start-up removed the stores' leftover temporary files before
    // setup; main thread only.
    bool leftovers_removed_ = false;

    // Registered in setup, before any command can run; read by commands on
    // the command thread only.
    CommandContext context_;
    std::shared_ptr<MonitorState> registered_monitor();

    // Registered when the monitor started; reached by the exit handler on
    // the main thread and by the signal thread.
    std::mutex monitor_mutex_;
    std::shared_ptr<MonitorState> monitor_;  // guarded by monitor_mutex_
    // The order feed's owner, stopped at exit like the monitor.
    std::shared_ptr<WhatnotAccount> whatnot_account_;  // guarded by monitor_mutex_

    // Stops the order feed and the monitor, as the exit does.
    void stop_background_programs();
};

}  // namespace parcelo::app
