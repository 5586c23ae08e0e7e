#pragma once

// What parcelo and parcelo-whatnot-monitor must agree on: how the application
// starts the monitor, how a monitor that finds another one running ends, and
// where the monitor leaves the connection status that the application reads.
// It lives here, below both programs, so that each builds against it without
// reaching into the other's folder.

#include <string_view>

namespace parcelo::monitor {

// The program's file name, beside parcelo or in its private program directory.
inline constexpr std::string_view kMonitorExecutableName = "parcelo-whatnot-monitor";

// The one argument the application starts the monitor with.
inline constexpr std::string_view kWatchArgument = "--watch";

// The exit status of a monitor that found another one holding the lock. The
// application's watchdog stops restarting it then.
inline constexpr int kAnotherMonitorStatus = 75;

// The status file in ~/.tolvane that the monitor rewrites after each check
// and the application hands to its page.
inline constexpr std::string_view kStatusFileName = "whatnot-connection-status.json";

}  // namespace parcelo::monitor
