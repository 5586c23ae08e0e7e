#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "core/child_process.h"

namespace parcelo::printing {

// Where the CUPS command-line tools live. Only the code that constructs the
// printing service chooses these; nothing the page sends and no environment
// variable can change which program runs.
struct CupsToolPaths {
    std::filesystem::path lp = "/usr/bin/lp";
    std::filesystem::path lpstat = "/usr/bin/lpstat";
    std::filesystem::path lpoptions = "/usr/bin/lpoptions";
    // ipptool and the completed-jobs request that ships with it: the one
    // CUPS tool that tells how a finished job ended (lpstat's completed list
    // holds cancelled and aborted jobs beside printed ones).
    std::filesystem::path ipptool = "/usr/bin/ipptool";
    std::filesystem::path completed_jobs_request =
        "/usr/share/cups/ipptool/get-completed-jobs.test";
    // How long a tool may take before CUPS counts as not answering: a
    // scheduler that has stopped (or waits on an unreachable network printer)
    // would otherwise hold the command thread for ever. lp gets longer, as
    // it hands over the whole label.
    std::chrono::seconds query_time_limit{15};
    std::chrono::seconds submission_time_limit{60};
};

// The start of every failure text of a tool past its limit.
inline constexpr std::string_view kCupsNotAnsweringText = "CUPS did not answer within ";

// Runs a CUPS tool in the C locale, killed with whatever it started once
// `time_limit` has passed. The code reads lpstat's and lp's own English lines
// ("printer X is idle", "request id is ...", "PageSize/..."), which a German
// or French desktop would otherwise receive translated. The error is the
// text for the operator: the system's reason when the tool cannot start, or
// "CUPS did not answer within 15 s (lpstat). Printing waits until it answers
// again." for one past its limit.
std::expected<core::ToolOutput, std::string> run_cups_tool(
    const std::filesystem::path& tool, const std::vector<std::string>& arguments,
    std::chrono::seconds time_limit);

// Whether `error` tells of a tool past its limit (alone or within a longer text).
bool is_cups_not_answering(std::string_view error);

}  // namespace parcelo::printing
