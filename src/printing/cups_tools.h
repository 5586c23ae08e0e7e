#pragma once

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
    // Where CUPS keeps each queue's driver file, as <queue>.ppd.
    std::filesystem::path ppd_directory = "/etc/cups/ppd";
};

// Runs a CUPS tool in the C locale. The code reads lpstat's and lp's own
// English lines ("printer X is idle", "request id is ...", "PageSize/..."), which a German or
// French desktop would otherwise receive translated. The error is an error
// number, as core::run_tool gives it.
std::expected<core::ToolOutput, int> run_cups_tool(const std::filesystem::path& tool,
                                                   const std::vector<std::string>& arguments);

}  // namespace parcelo::printing
