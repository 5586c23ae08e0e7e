#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "printing/cups_tools.h"

namespace parcelo::printing {

// The installed printers in the order `lpstat -p` names them, duplicates
// kept. The error is the system error text when lpstat cannot be started, or
// its standard error exactly as printed when it fails.
std::expected<std::vector<std::string>, std::string> list_printers(const CupsToolPaths& tools);

// One of "queued", "printing", "offline", "completed", "canceled", "aborted"
// or "unknown" for a job that was sent to `printer`.
std::expected<std::string, std::string> get_print_job_status(const CupsToolPaths& tools,
                                                             std::string_view printer,
                                                             std::string_view job_id);

}  // namespace parcelo::printing
