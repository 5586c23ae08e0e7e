/*
 * Asks lpstat about one printer and reduces its answer to a state word and a message.
 * get_printer_state checks the name and runs the tool, then passes the output to
 * printer_state_from_lpstat, which looks for fixed English phrases; output without them reads as
 * stopped.
 */
#include "printing/printer_state.h"

#include "core/system_error.h"
#include "core/unicode_text.h"
#include "printing/printer_names.h"

namespace parcelo::printing {
namespace {

bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

// lpstat puts CUPS's message about the printer on the indented line below
// the "printer NAME ..." line.
std::string state_message(std::string_view output) {
    // Only the line directly below the printer line can be the message; a blank or unindented one
    // there means there is none.
    bool after_printer_line = false;
    for (std::string_view line : core::split_lines(output)) {
        if (line.starts_with("printer ")) {
            after_printer_line = true;
        } else if (after_printer_line) {
            if (line.empty() || (line.front() != '\t' && line.front() != ' ')) return "";
            return std::string(core::trim_unicode_whitespace(line));
        }
    }
    return "";
}

}  // namespace

PrinterState printer_state_from_lpstat(std::string_view output) {
    const std::string lowercase = core::ascii_lowercase(output);
    std::string state = "ready";
    // Tested first, so a disabled printer is stopped even if its message also says it is not
    // responding.
    if (!contains(lowercase, "enabled since")) {
        state = "stopped";
    } else if (contains(lowercase, "not responding") ||
               contains(lowercase, "looking for printer") || contains(lowercase, "unavailable")) {
        state = "offline";
    }
    // The message is taken from the original output, since the lowercase copy serves the phrase
    // search only.
    return {state, state_message(output)};
}

std::expected<PrinterState, std::string> get_printer_state(const CupsToolPaths& tools,
                                                           std::string_view printer) {
    if (!is_valid_printer_name(printer)) return std::unexpected("Invalid printer name");
    auto run =
        run_cups_tool(tools.lpstat, {"-p", std::string(printer), "-l"}, tools.query_time_limit);
    if (!run) return std::unexpected(run.error());
    // The tool ran but reported failure, so its own error text is passed on.
    if (!run->succeeded) {
        return std::unexpected(std::string(core::trim_unicode_whitespace(run->standard_error)));
    }
    return printer_state_from_lpstat(run->standard_output);
}

}  // namespace parcelo::printing
