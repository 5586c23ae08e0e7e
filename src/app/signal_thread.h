#pragma once

// Turns SIGINT and SIGTERM into an orderly exit. The handler only records the
// signal and writes one byte to a self-pipe; a thread of its own reads the
// pipe and asks the event loop to end, where anything may be done safely.

#include <expected>
#include <functional>
#include <string>

namespace parcelo::app {

// Called on the signal thread with the first pending signal's number. Returns
// false when the event loop is gone and the request could not be delivered;
// the process then ends with status 0 as soon as it returns, so whatever the
// exit must do first it does before returning false.
using ExitRequest = std::function<bool(int signal_number)>;

// Installs the handlers and starts the detached signal thread. On a failure
// to install, prints "Could not install shutdown signals: ..." and the
// process runs on without signal handling; the error is the system error
// text when the thread itself could not be started, which stops start-up.
std::expected<void, std::string> start_signal_thread(ExitRequest request_exit);

}  // namespace parcelo::app
