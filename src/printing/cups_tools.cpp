/*
 * Runs a CUPS tool and turns both a failed start and a passed time limit into one error text,
 * which callers can search for the shared phrase.
 */
#include "printing/cups_tools.h"

#include "core/system_error.h"

namespace parcelo::printing {

std::expected<core::ToolOutput, std::string> run_cups_tool(
    const std::filesystem::path& tool, const std::vector<std::string>& arguments,
    std::chrono::seconds time_limit) {
    auto run = core::run_tool(tool, arguments, {"LC_ALL=C", "LANG=C"}, time_limit);
    if (!run) return std::unexpected(core::system_error_text(run.error()));
    if (run->timed_out) {
        return std::unexpected(
            std::string(kCupsNotAnsweringText) + std::to_string(time_limit.count()) + " s (" +
            tool.filename().string() + "). Printing waits until it answers again.");
    }
    // A tool that ran but failed is still a value, so callers must check `succeeded`.
    return std::move(*run);
}

bool is_cups_not_answering(std::string_view error) {
    return error.find(kCupsNotAnsweringText) != std::string_view::npos;
}

}  // namespace parcelo::printing
