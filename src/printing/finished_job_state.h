#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "printing/cups_tools.h"

namespace parcelo::printing {

// How a job that CUPS lists among its finished jobs ended: "completed" when
// it printed, "canceled" or "aborted" when it was stopped (IPP counts all
// three as completed), "unknown" when ipptool cannot say. The error is the
// system error text when ipptool cannot be started.
std::expected<std::string, std::string> finished_job_state(const CupsToolPaths& tools,
                                                           std::string_view printer,
                                                           std::string_view job_id);

// The job-state of job `job_number` in ipptool's CSV answer to the
// completed-jobs request, or "" when the answer does not list it.
std::string job_state_from_ipptool_csv(std::string_view csv, std::string_view job_number);

}  // namespace parcelo::printing
