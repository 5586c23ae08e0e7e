#include "printing/printer_discovery.h"

#include "core/child_process.h"
#include "core/system_error.h"
#include "core/unicode_text.h"
#include "printing/finished_job_state.h"
#include "printing/printer_names.h"

namespace parcelo::printing {
namespace {

// lpstat's printer-state texts for a printer that cannot take work now.
bool reports_printer_offline(std::string_view lowercase_status) {
    return lowercase_status.find("not responding") != std::string_view::npos ||
           lowercase_status.find("unavailable") != std::string_view::npos ||
           lowercase_status.find("looking for printer") != std::string_view::npos;
}

// Whether the status text names this job as the one printing now. The job
// number must end where the match ends: "now printing p-12" is not job p-1.
bool reports_job_printing(std::string_view lowercase_status, std::string_view job_id) {
    const std::string wanted = "now printing " + core::ascii_lowercase(job_id);
    for (std::size_t at = lowercase_status.find(wanted); at != std::string_view::npos;
         at = lowercase_status.find(wanted, at + 1)) {
        const std::size_t end = at + wanted.size();
        if (end == lowercase_status.size() || lowercase_status[end] < '0' ||
            lowercase_status[end] > '9') {
            return true;
        }
    }
    return false;
}

bool lists_job(std::string_view output, std::string_view job_id) {
    for (std::string_view line : core::split_lines(output)) {
        if (core::first_word(line) == job_id) return true;
    }
    return false;
}

}  // namespace

std::expected<std::vector<std::string>, std::string> list_printers(const CupsToolPaths& tools) {
    auto run = run_cups_tool(tools.lpstat, {"-p"}, tools.query_time_limit);
    if (!run) return std::unexpected(run.error());
    if (!run->succeeded) return std::unexpected(run->standard_error);

    constexpr std::string_view kPrefix = "printer ";
    std::vector<std::string> printers;
    for (std::string_view line : core::split_lines(run->standard_output)) {
        if (!line.starts_with(kPrefix)) continue;
        std::string_view name = core::first_word(line.substr(kPrefix.size()));
        if (!name.empty()) printers.emplace_back(name);
    }
    return printers;
}

std::expected<std::string, std::string> get_print_job_status(const CupsToolPaths& tools,
                                                             std::string_view printer,
                                                             std::string_view job_id) {
    if (!is_valid_printer_name(printer)) return std::unexpected("Invalid printer name");
    if (!is_valid_job_id(printer, job_id)) return std::unexpected("Invalid print job ID");
    const std::string printer_arg(printer);

    auto pending = run_cups_tool(tools.lpstat, {"-W", "not-completed", "-o", printer_arg},
                                 tools.query_time_limit);
    if (!pending) return std::unexpected(pending.error());
    if (!pending->succeeded) {
        return std::unexpected(std::string(core::trim_unicode_whitespace(pending->standard_error)));
    }

    if (lists_job(pending->standard_output, job_id)) {
        // Its exit status says nothing useful here: the state text is what
        // tells a busy printer from one that has gone away.
        auto status =
            run_cups_tool(tools.lpstat, {"-p", printer_arg, "-l"}, tools.query_time_limit);
        if (!status) return std::unexpected(status.error());
        const std::string lowercase = core::ascii_lowercase(status->standard_output);
        if (reports_printer_offline(lowercase)) return "offline";
        if (reports_job_printing(lowercase, job_id)) return "printing";
        return "queued";
    }

    auto completed =
        run_cups_tool(tools.lpstat, {"-W", "completed", "-o", printer_arg}, tools.query_time_limit);
    if (!completed) return std::unexpected(completed.error());
    if (!completed->succeeded || !lists_job(completed->standard_output, job_id)) return "unknown";
    // The completed list holds cancelled and aborted jobs too: only ipptool
    // tells them from a printed label.
    return finished_job_state(tools, printer, job_id);
}

}  // namespace parcelo::printing
