/*
 * Reads the monitor's status file afresh on each call and gives the page its text only after it
 * has passed as UTF-8 and as strict JSON, with a separate failure text for each step.
 */
#include "app/connection_status.h"

#include <cerrno>

#include "core/durable_file.h"
#include "core/monitor_contract.h"
#include "core/paths.h"
#include "core/system_error.h"
#include "core/unicode_text.h"

namespace parcelo::app {

std::expected<core::JsonText, std::string> read_connection_status() {
    auto directory = core::tolvane_directory();
    if (!directory) return std::unexpected(std::string("HOME directory unavailable"));
    auto text = core::read_whole_file(*directory / monitor::kStatusFileName);
    if (!text) {
        return std::unexpected("Connection status unavailable: " +
                               core::system_error_text(text.error()));
    }
    // Tested before parsing, so that bad bytes are reported as an encoding problem and not as
    // invalid JSON.
    if (!core::is_valid_utf8(*text)) {
        return std::unexpected(
            std::string("Connection status unavailable: file is not valid UTF-8 text"));
    }
    // Parsed only to refuse what is not JSON; the page gets the file's own text.
    auto document = core::parse_strict_json(*text);
    if (!document) return std::unexpected("Invalid connection status: " + document.error());
    return core::JsonText::already_written(std::move(*text));
}

}  // namespace parcelo::app
