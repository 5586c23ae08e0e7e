#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "printing/cups_tools.h"

namespace parcelo::printing {

// What CUPS says of one printer: "ready" (enabled and reachable), "stopped"
// (disabled: `cupsdisable`, paused in the system's printer settings, or
// stopped by CUPS after an error) or "offline" (enabled but not
// responding). `message` is CUPS's own line about it ("Paused", "Looking
// for printer"), empty when there is none.
struct PrinterState {
    std::string state;
    std::string message;
};

// Reads `lpstat -p PRINTER -l`. A printer that is not said to be enabled is
// stopped: a text that cannot be read never passes for ready.
PrinterState printer_state_from_lpstat(std::string_view output);

// `get_printer_state`. The error is "Invalid printer name", the system error
// text when lpstat cannot be started, or lpstat's own trimmed complaint (a
// printer that is not installed).
std::expected<PrinterState, std::string> get_printer_state(const CupsToolPaths& tools,
                                                           std::string_view printer);

}  // namespace parcelo::printing
