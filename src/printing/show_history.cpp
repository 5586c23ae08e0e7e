/*
 * Keeps past shows' print jobs on disk, one JSON file per show, and answers the page's calls to
 * archive, list, load and search them. Archiving sorts the given jobs into shows, merges them into
 * each show's file by job id and then refreshes an index of figures. The show files are the truth
 * and the index is a cache: listing compares each entry's byte count with the file and recomputes
 * what differs. The ShowHistory methods hold one mutex for their whole run, so a read, merge and
 * write is not interleaved with another call on the same object. The live queue file is only read
 * here.
 */
#include "printing/show_history.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <map>
#include <set>
#include <unordered_set>

#include "core/durable_file.h"
#include "core/json_writer.h"
#include "core/paths.h"
#include "core/private_files.h"
#include "core/system_error.h"
#include "printing/queue_file.h"

namespace parcelo::printing {
namespace {

namespace fs = std::filesystem;
using core::Json;

// Gives only the path and creates nothing. Archiving creates the folder; the readers take a folder
// that is not there as a history without shows.
std::expected<fs::path, std::string> history_directory() {
    auto directory = core::app_data_directory();
    if (!directory) return std::unexpected("Cannot find app data directory: " + directory.error());
    return *directory / "show-history-v1";
}

// Must stay in step with known_show_starts, which reads the start back out of this name: 1700
// gives "show-1700.json".
fs::path show_file(const fs::path& directory, std::int64_t show_start) {
    return directory / ("show-" + std::to_string(show_start) + ".json");
}

// Appends to the name itself, where the / operator would make a child path. "show-5.json" becomes
// "show-5.json.tmp", which stays in the same folder for the rename and, no longer ending in
// ".json", is not taken for a show if a crash leaves it behind.
fs::path temporary_of(const fs::path& file) { return fs::path(file).concat(".tmp"); }

// The show starts that have a file, from the file names alone.
std::set<std::int64_t> known_show_starts(const fs::path& directory) {
    std::set<std::int64_t> starts;
    std::error_code error;
    // With the error code given, a folder that cannot be opened yields no entries, so a history
    // that was never written reads as an empty set.
    for (const auto& entry : fs::directory_iterator(directory, error)) {
        const std::string name = entry.path().filename().string();
        if (!name.starts_with("show-") || !name.ends_with(".json")) continue;
        // Prefix and suffix are 5 characters each. "show-1700.json" has 14, which leaves the 4
        // digits from position 5; "show-.json" leaves none and fails to parse.
        const std::string_view digits(name.data() + 5, name.size() - 10);
        std::int64_t start = 0;
        auto [end, failure] = std::from_chars(digits.data(), digits.data() + digits.size(), start);
        // The whole middle part must be a number, so "show-12a.json" is passed over, as are
        // negative starts, which archive refuses too.
        if (failure == std::errc() && end == digits.data() + digits.size() && start >= 0) {
            starts.insert(start);
        }
    }
    return starts;
}

// One show file in memory, between read_show and encode_show.
struct StoredShow {
    std::int64_t show_start = 0;
    std::int64_t show_end = 0;
    Json jobs = Json::array();
};

std::string show_failure(std::int64_t show_start, std::string_view what) {
    return "Show history file for show " + std::to_string(show_start) + " " + std::string(what);
}

// The show's file, or an empty show when there is none.
std::expected<StoredShow, std::string> read_show(const fs::path& directory,
                                                 std::int64_t show_start) {
    auto bytes = core::read_whole_file(show_file(directory, show_start), kMaximumShowFileBytes);
    if (!bytes) {
        // Only a file that does not exist counts as an empty show. Any other read error must fail,
        // because archive would otherwise write a new file over jobs it could not read.
        if (bytes.error() == ENOENT) return StoredShow{show_start, show_start, Json::array()};
        return std::unexpected(show_failure(show_start, "cannot be read: ") +
                               core::system_error_text(bytes.error()));
    }
    auto parsed = core::parse_strict_json(*bytes);
    if (!parsed || !parsed->is_object()) {
        return std::unexpected(show_failure(show_start, "is invalid; it was NOT replaced"));
    }
    Json& root = *parsed;
    auto format = root.find("format");
    auto start = root.find("showStart");
    auto end = root.find("showEnd");
    auto jobs = root.find("jobs");
    // The order of the tests matters: each iterator is compared with end() before it is
    // dereferenced.
    if (format == root.end() || *format != kShowHistoryFormat || start == root.end() ||
        !core::json_int64(*start) || end == root.end() || !core::json_int64(*end) ||
        jobs == root.end() || !jobs->is_array()) {
        return std::unexpected(show_failure(show_start, "is invalid; it was NOT replaced"));
    }
    return StoredShow{*core::json_int64(*start), *core::json_int64(*end), std::move(*jobs)};
}

// The frame is written by hand to fix the order of the members; only the jobs go through the JSON
// writer, whose error is passed on. The format name and the numbers need no escaping.
std::expected<std::string, std::string> encode_show(const StoredShow& show) {
    std::string text = "{\"format\":\"";
    text += kShowHistoryFormat;
    text += "\",\"showStart\":" + std::to_string(show.show_start);
    text += ",\"showEnd\":" + std::to_string(show.show_end) + ",\"jobs\":";
    if (auto written = core::append_compact_json(text, show.jobs); !written) {
        return std::unexpected("Cannot serialize show history: " + written.error());
    }
    text.push_back('}');
    return text;
}

constexpr core::DurableWriteOptions kHistoryWrite{
    .mode = core::kPrivateFileMode, .exclusive = false, .flush_directory = true};

std::expected<void, std::string> write_durably(const fs::path& file, std::string_view bytes) {
    if (auto written = core::write_file_durably(file, temporary_of(file), bytes, kHistoryWrite);
        !written) {
        return std::unexpected("Cannot write show history (" +
                               std::string(core::durable_step_name(written.error().step)) +
                               "): " + written.error().text());
    }
    return {};
}

// Reads a time in milliseconds, or nothing when the member is missing, not a number or out of
// range, so that job_time can fall through to its next choice. A fraction is cut off: 1500.7 gives
// 1500.
std::optional<std::int64_t> finite_time(const Json& job, std::string_view member) {
    auto found = job.find(member);
    if (found == job.end() || !found->is_number()) return std::nullopt;
    const double value = found->get<double>();
    // Written as !(value >= 0) so that NaN is refused as well. The upper bound lies just below
    // 2^53, where a double still holds every whole number exactly, and keeps the cast to 64 bits
    // in range.
    if (!(value >= 0) || value > 9.0e15) return std::nullopt;
    return static_cast<std::int64_t>(value);
}

// The time that places a job in a show, as the page places it: when its
// order was received, else when it entered the queue (a reprint copy when it
// was made, every other job at its order's time).
std::int64_t job_time(const Json& job) {
    if (auto received = finite_time(job, "receivedAt")) return *received;
    auto reprint = job.find("reprint");
    if (reprint != job.end() && *reprint == true) {
        if (auto made = finite_time(job, "reprintedAt")) return *made;
    }
    if (auto created = finite_time(job, "createdAt")) return *created;
    return 0;
}

// A missing member and one that is not a string both read as empty, so callers treat empty as "not
// there".
std::string text_member(const Json& job, std::string_view member) {
    auto found = job.find(member);
    return found != job.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// ---- index ----

fs::path index_file(const fs::path& directory) { return directory / "index.json"; }

// Has no error to report: an unreadable or malformed index gives an empty map, and an entry
// lacking one of its numbers is dropped. The list then rebuilds those figures from the show files,
// so a damaged index costs time but no jobs.
std::map<std::int64_t, ShowSummary> read_index(const fs::path& directory) {
    std::map<std::int64_t, ShowSummary> shows;
    auto bytes = core::read_whole_file(index_file(directory), kMaximumShowFileBytes);
    if (!bytes) return shows;
    auto parsed = core::parse_strict_json(*bytes);
    if (!parsed || !parsed->is_object()) return shows;
    auto list = parsed->find("shows");
    if (list == parsed->end() || !list->is_array()) return shows;
    for (const Json& entry : *list) {
        if (!entry.is_object()) continue;
        auto number = [&](std::string_view name) -> std::optional<std::int64_t> {
            auto found = entry.find(name);
            return found == entry.end() ? std::nullopt : core::json_int64(*found);
        };
        auto start = number("showStart");
        auto end = number("showEnd");
        auto jobs = number("jobs");
        auto orders = number("orders");
        auto printed = number("labelsPrinted");
        auto size = number("bytes");
        if (!start || !end || !jobs || !orders || !printed || !size) continue;
        shows[*start] = ShowSummary{*start,
                                    *end,
                                    static_cast<std::uint64_t>(*jobs),
                                    static_cast<std::uint64_t>(*orders),
                                    static_cast<std::uint64_t>(*printed),
                                    static_cast<std::uint64_t>(*size)};
    }
    return shows;
}

// The byte count goes into the index file, where it tells whether an entry is still current; the
// answer to the page leaves it out.
Json summary_json(const ShowSummary& show, bool with_bytes) {
    Json entry = {{"showStart", show.show_start},
                  {"showEnd", show.show_end},
                  {"jobs", show.jobs},
                  {"orders", show.orders},
                  {"labelsPrinted", show.labels_printed}};
    if (with_bytes) entry["bytes"] = show.bytes;
    return entry;
}

std::expected<void, std::string> write_index(const fs::path& directory,
                                             const std::map<std::int64_t, ShowSummary>& shows) {
    Json list = Json::array();
    for (const auto& [start, show] : shows) list.push_back(summary_json(show, true));
    std::string text = "{\"format\":\"";
    text += kShowHistoryIndexFormat;
    text += "\",\"shows\":";
    if (auto written = core::append_compact_json(text, list); !written) {
        return std::unexpected(written.error());
    }
    text.push_back('}');
    return write_durably(index_file(directory), text);
}

// A failed stat gives 0. An encoded show is never empty, so 0 does not match the size archive
// recorded, and the list goes on to read the file, which reports the real error.
std::uint64_t size_on_disk(const fs::path& file) {
    struct stat status {};
    return ::stat(file.c_str(), &status) == 0 ? static_cast<std::uint64_t>(status.st_size) : 0;
}

}  // namespace

ShowSummary summarize_show(std::int64_t show_start, std::int64_t show_end, const Json& jobs) {
    // The job count is the length of the whole array; the loop below fills in the other figures.
    ShowSummary summary{show_start, show_end, jobs.size(), 0, 0, 0};
    std::unordered_set<std::string> orders;
    for (const Json& job : jobs) {
        if (!job.is_object()) continue;
        // A copy counts under its original's id. An order "7" and its copy "7-r" with
        // originalOrderId "7" both insert "7", giving 2 jobs but 1 order.
        std::string order = text_member(job, "originalOrderId");
        if (order.empty()) order = text_member(job, "id");
        orders.insert(order);
        // Printed as the page counts it: CUPS completed the job, or the
        // seller said the label came out; a cancelled or aborted job never.
        if (text_member(job, "status") == "submitted" &&
            text_member(job, "cupsStatus") == "completed") {
            ++summary.labels_printed;
        }
    }
    summary.orders = orders.size();
    return summary;
}

std::expected<core::JsonText, std::string> ShowHistory::archive(
    const Json& jobs, std::optional<std::int64_t> show_start,
    std::optional<std::int64_t> show_end) {
    std::lock_guard lock(mutex_);
    // Both checks come before anything touches the disk, so a refused call leaves the history as
    // it was.
    if (auto checked = check_job_list(jobs); !checked) return std::unexpected(checked.error());
    if ((show_start && *show_start < 0) || (show_end && *show_end < 0)) {
        return std::unexpected("Show times must not be negative");
    }
    auto directory = history_directory();
    if (!directory) return std::unexpected(directory.error());
    if (int failed = core::create_private_directories(*directory)) {
        return std::unexpected("Cannot create show history directory: " +
                               core::system_error_text(failed));
    }

    // Which show each job goes to.
    std::map<std::int64_t, std::vector<const Json*>> by_show;
    if (show_start) {
        // Creates the entry even when there are no jobs, so that a named show still gets its file
        // and its end.
        by_show[*show_start];
        for (const Json& job : jobs) by_show[*show_start].push_back(&job);
    } else {
        const std::set<std::int64_t> starts = known_show_starts(*directory);
        for (const Json& job : jobs) {
            const std::int64_t time = job_time(job);
            // upper_bound finds the first show that starts after the job, and the one before it is
            // the job's show. With starts 1000 and 5000, time 4200 goes to 1000, time 5000 to
            // 5000, and time 500, before them all, to show 0.
            auto after = starts.upper_bound(time);
            const std::int64_t start = after == starts.begin() ? 0 : *std::prev(after);
            by_show[start].push_back(&job);
        }
    }

    auto index = read_index(*directory);
    Json touched = Json::array();
    // Each show is read, merged and written before the next one. An error returns at once and
    // leaves the shows already written in place; repeating the call is harmless, since jobs are
    // replaced by id.
    for (const auto& [start, placed] : by_show) {
        auto stored = read_show(*directory, start);
        if (!stored) return std::unexpected(stored.error());
        // Later copies of a job replace earlier ones: archiving is repeated
        // after a crash that came between the history and the queue save.
        std::map<std::string, std::size_t> position;
        for (std::size_t i = 0; i < stored->jobs.size(); ++i) {
            position[text_member(stored->jobs[i], "id")] = i;
        }
        for (const Json* job : placed) {
            const std::string id = text_member(*job, "id");
            auto found = position.find(id);
            if (found != position.end()) {
                stored->jobs[found->second] = *job;
            } else {
                // The index is noted before the push, when the size equals the new job's place. It
                // also lets a second job with the same id in this call replace the first.
                position[id] = stored->jobs.size();
                stored->jobs.push_back(*job);
            }
            // The end only moves forward: a stored end of 5000 and a job at 6200 give 6200, while
            // a job at 4000 leaves it at 5000. The caller's show_end below follows the same rule.
            stored->show_end = std::max(stored->show_end, job_time(*job));
        }
        if (show_start && show_end) stored->show_end = std::max(stored->show_end, *show_end);
        // The start in the file follows the key that names the file, whatever was stored before.
        stored->show_start = start;
        auto encoded = encode_show(*stored);
        if (!encoded) return std::unexpected(encoded.error());
        if (auto written = write_durably(show_file(*directory, start), *encoded); !written) {
            return std::unexpected(written.error());
        }
        ShowSummary summary = summarize_show(start, stored->show_end, stored->jobs);
        // The encoded text is exactly what was written, so its length is the file size that the
        // list will compare with.
        summary.bytes = encoded->size();
        index[start] = summary;
        touched.push_back(start);
    }
    // The index only saves reading every show when listing; a failure here
    // leaves entries that the list recomputes.
    (void)write_index(*directory, index);
    // "archived" counts the jobs passed in, including those that replaced a stored copy; "shows"
    // comes in ascending order because by_show is sorted.
    return core::JsonText(Json{{"archived", jobs.size()}, {"shows", touched}});
}

std::expected<core::JsonText, std::string> ShowHistory::list() {
    std::lock_guard lock(mutex_);
    auto directory = history_directory();
    if (!directory) return std::unexpected(directory.error());
    auto index = read_index(*directory);
    bool changed = false;
    const std::set<std::int64_t> starts = known_show_starts(*directory);
    // Drops entries whose show file is gone. erase returns the next iterator, so the loop advances
    // only when nothing was erased.
    for (auto it = index.begin(); it != index.end();) {
        if (!starts.contains(it->first)) {
            it = index.erase(it);
            changed = true;
        } else {
            ++it;
        }
    }
    for (std::int64_t start : starts) {
        const std::uint64_t size = size_on_disk(show_file(*directory, start));
        auto known = index.find(start);
        // A matching size is taken as proof that the entry is current, which spares reading and
        // parsing the show.
        if (known != index.end() && known->second.bytes == size) continue;
        auto stored = read_show(*directory, start);
        // One show that must be read but cannot be fails the whole list, rather than being left
        // out silently.
        if (!stored) return std::unexpected(stored.error());
        ShowSummary summary = summarize_show(start, stored->show_end, stored->jobs);
        summary.bytes = size;
        index[start] = summary;
        changed = true;
    }
    // The result is ignored because the answer comes from the map in memory; if the write fails,
    // the next list does the same work again.
    if (changed) (void)write_index(*directory, index);
    Json list = Json::array();
    // The map is sorted by start, so walking it backwards puts the newest show first.
    for (auto it = index.rbegin(); it != index.rend(); ++it) {
        list.push_back(summary_json(it->second, false));
    }
    return core::JsonText(list);
}

std::expected<core::JsonText, std::string> ShowHistory::load(std::int64_t show_start) {
    std::lock_guard lock(mutex_);
    auto directory = history_directory();
    if (!directory) return std::unexpected(directory.error());
    // A start without a file is no error: read_show gives a show with no jobs whose end equals its
    // start.
    auto stored = read_show(*directory, show_start);
    if (!stored) return std::unexpected(stored.error());
    std::string text = "{\"showStart\":" + std::to_string(stored->show_start) +
                       ",\"showEnd\":" + std::to_string(stored->show_end) + ",\"jobs\":";
    if (auto written = core::append_compact_json(text, stored->jobs); !written) {
        return std::unexpected(written.error());
    }
    text.push_back('}');
    // The text is already complete JSON and is handed over as it stands, without building a second
    // tree around the jobs.
    return core::JsonText::already_written(std::move(text));
}

std::expected<core::JsonText, std::string> ShowHistory::find_orders(
    const std::vector<std::string>& ids) {
    std::lock_guard lock(mutex_);
    Json found = Json::array();
    // Answers before looking at the disk, since the search below reads every show file.
    if (ids.empty()) return core::JsonText(found);
    auto directory = history_directory();
    if (!directory) return std::unexpected(directory.error());
    const std::unordered_set<std::string> wanted(ids.begin(), ids.end());
    std::set<std::string> seen;
    for (std::int64_t start : known_show_starts(*directory)) {
        auto stored = read_show(*directory, start);
        if (!stored) return std::unexpected(stored.error());
        for (const Json& job : stored->jobs) {
            for (const char* member : {"id", "originalOrderId"}) {
                const std::string id = text_member(job, member);
                // seen admits each id once. Shows are visited from the oldest, so an order "7"
                // found in shows 1000 and 5000 is reported only with 1000.
                if (!id.empty() && wanted.contains(id) && seen.insert(id).second) {
                    found.push_back({{"orderId", id}, {"showStart", start}});
                }
            }
        }
    }
    return core::JsonText(found);
}

std::expected<std::vector<std::string>, std::string> queued_order_ids() {
    auto directory = core::app_data_directory();
    if (!directory) return std::unexpected(directory.error());
    auto bytes = core::read_whole_file(*directory / "print-queue-v1.json", kMaximumQueueFileBytes);
    if (!bytes) {
        // No queue file means an empty queue; other read errors are reported, so that a caller
        // does not mistake them for "nothing queued".
        if (bytes.error() == ENOENT) return std::vector<std::string>{};
        return std::unexpected(core::system_error_text(bytes.error()));
    }
    auto stored = parse_queue_file(*bytes);
    if (!stored) return std::unexpected(stored.error());
    std::vector<std::string> ids;
    for (const Json& job : stored->jobs) {
        // An id can appear more than once in the result, for instance when a job and its copy name
        // the same order; duplicates are not removed here.
        for (const char* member : {"id", "originalOrderId"}) {
            std::string id = text_member(job, member);
            if (!id.empty()) ids.push_back(std::move(id));
        }
    }
    return ids;
}

}  // namespace parcelo::printing
