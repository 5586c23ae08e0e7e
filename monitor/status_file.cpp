/*
 * Keeps the connection status as one JSON object on disk. write_status() formats the whole status
 * and has it written through a temporary file, while read_last_success() takes back a single
 * member and answers 0 for whatever it cannot read, so a damaged file never stops the monitor from
 * starting.
 */
#include "monitor/status_file.h"

#include "core/durable_file.h"
#include "core/strict_json.h"

namespace parcelo::monitor {

std::string format_status(const ConnectionStatus& status) {
    core::Json document{{"lastCheck", status.last_check},
                        {"connected", status.connected},
                        {"lastSuccess", status.last_success}};
    return document.dump();
}

std::int64_t read_last_success(const std::filesystem::path& file) {
    auto text = core::read_whole_file(file);
    if (!text) return 0;
    auto document = core::parse_strict_json(*text);
    if (!document || !document->is_object()) return 0;
    auto member = document->find("lastSuccess");
    if (member == document->end()) return 0;
    return core::json_int64(*member).value_or(0);
}

std::expected<void, std::string> write_status(const std::filesystem::path& file,
                                              const ConnectionStatus& status) {
    std::filesystem::path temporary = file;
    // Swaps the last extension, so "status.json" is written as "status.tmp" in the same directory,
    // where a rename can replace the old file in one step.
    temporary.replace_extension(".tmp");
    // The rename itself is made durable too: a status file that a power cut
    // took back would tell of an older check.
    auto written =
        core::write_file_durably(file, temporary, format_status(status),
                                 {.mode = 0600, .exclusive = false, .flush_directory = true});
    if (!written) {
        return std::unexpected(std::string(core::durable_step_name(written.error().step)) + " " +
                               temporary.string() + ": " + written.error().text());
    }
    return {};
}

}  // namespace parcelo::monitor
