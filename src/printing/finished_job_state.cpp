/*
 * Asks ipptool for a printer's completed jobs as CSV and picks out how one job ended. The header
 * row gives the column positions, and the first later row with the job's number gives the state. A
 * run that fails, a job not listed or a state outside the three end states becomes "unknown"; a
 * tool that cannot start or passes its limit is an error.
 */
#include "printing/finished_job_state.h"

#include <algorithm>
#include <array>
#include <vector>

#include "core/system_error.h"
#include "core/unicode_text.h"

namespace parcelo::printing {
namespace {

// One CSV line as ipptool writes it: a value holding a comma, a quote or a
// backslash is quoted, with quotes and backslashes inside escaped by a
// backslash.
std::vector<std::string> csv_fields(std::string_view line) {
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (std::size_t at = 0; at < line.size(); ++at) {
        const char c = line[at];
        // Taking the escaped character here keeps an inner quote from ending the quoted part:
        // "a\"b" in quotes reads as a"b.
        if (quoted && c == '\\' && at + 1 < line.size()) {
            fields.back() += line[++at];
        } else if (c == '"') {
            quoted = !quoted;
        } else if (c == ',' && !quoted) {
            fields.emplace_back();
        } else {
            fields.back() += c;
        }
    }
    return fields;
}

std::size_t column_of(const std::vector<std::string>& header, std::string_view name) {
    // A missing name gives header.size(), one past the last column.
    return static_cast<std::size_t>(std::ranges::find(header, name) - header.begin());
}

}  // namespace

std::string job_state_from_ipptool_csv(std::string_view csv, std::string_view job_number) {
    const auto lines = core::split_lines(csv);
    // The header names the displayed attributes; the rows follow it.
    auto header_line = std::ranges::find_if(
        lines, [](std::string_view line) { return line.starts_with("job-id,"); });
    if (header_line == lines.end()) return "";
    const auto header = csv_fields(*header_line);
    const std::size_t id_column = column_of(header, "job-id");
    const std::size_t state_column = column_of(header, "job-state");
    // The id column needs no such check, as the header was found by its leading "job-id,".
    if (state_column == header.size()) return "";
    for (auto line = header_line + 1; line != lines.end(); ++line) {
        const auto fields = csv_fields(*line);
        // The size test comes first, so a row too short for either column is skipped, not read
        // past its end.
        if (fields.size() > std::max(id_column, state_column) && fields[id_column] == job_number) {
            return fields[state_column];
        }
    }
    return "";
}

std::expected<std::string, std::string> finished_job_state(const CupsToolPaths& tools,
                                                           std::string_view printer,
                                                           std::string_view job_id) {
    // "Zebra-12" gives "12". Without a "-", rfind answers npos, and npos + 1 wraps to 0, which
    // keeps the whole id.
    const std::string job_number(job_id.substr(job_id.rfind('-') + 1));
    const std::string printer_uri = "ipp://localhost/printers/" + std::string(printer);
    auto run =
        run_cups_tool(tools.ipptool, {"-c", printer_uri, tools.completed_jobs_request.string()},
                      tools.query_time_limit);
    if (!run) return std::unexpected(run.error());
    if (!run->succeeded || job_number.empty()) return "unknown";

    static constexpr std::array<std::string_view, 3> kFinishedStates = {"completed", "canceled",
                                                                        "aborted"};
    const std::string state = job_state_from_ipptool_csv(run->standard_output, job_number);
    if (std::ranges::find(kFinishedStates, state) == kFinishedStates.end()) return "unknown";
    return state;
}

}  // namespace parcelo::printing
