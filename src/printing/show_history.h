#pragma once

// The show history: printed, settled jobs of earlier shows, moved out of the
// live print queue so that the queue (read and rewritten whole on every
// save) stays small however long a season runs. Nothing on the order road
// reads it; the page reads it only when the seller looks at past shows.
//
// Place: the folder "show-history-v1" beside the queue file, one file per
// show, "show-<start>.json" (<start> the show's start in milliseconds, 0 for
// the time before the first New Show), and "index.json" with each show's
// figures so that the list of shows does not read every show. Every file is
// written durably: temporary file, flush, rename, directory flush. Like the
// queue, the folder is its owner's alone (0700) and so are its files (0600).
//
// Show file, compact JSON, members in this order:
//   {"format":"parcelo-show-history-v1","showStart":S,"showEnd":E,"jobs":[...]}
// `jobs` are job records as the queue stores them (members in name order).
// Index file:
//   {"format":"parcelo-show-history-index-v1","shows":[{"showStart":S,"showEnd":E,
//    "jobs":J,"orders":O,"labelsPrinted":L,"bytes":B},...]}
// An index entry whose `bytes` differs from its show file's size (a crash
// between the two writes) is recomputed from the show file when listed.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/json_text.h"
#include "core/strict_json.h"

namespace parcelo::printing {

inline constexpr std::string_view kShowHistoryFormat = "parcelo-show-history-v1";
inline constexpr std::string_view kShowHistoryIndexFormat = "parcelo-show-history-index-v1";
inline constexpr std::size_t kMaximumShowFileBytes = 64 * 1024 * 1024;

// What the list of past shows says of one show.
struct ShowSummary {
    std::int64_t show_start = 0;
    std::int64_t show_end = 0;
    std::uint64_t jobs = 0;
    std::uint64_t orders = 0;          // distinct orders, copies counted with their original
    std::uint64_t labels_printed = 0;  // jobs (copies included) submitted and completed
    std::uint64_t bytes = 0;           // the show file's size when this was computed
};

// The figures of a show's jobs (bytes left 0).
ShowSummary summarize_show(std::int64_t show_start, std::int64_t show_end, const core::Json& jobs);

class ShowHistory {
  public:
    // `archive_show_jobs`. Adds `jobs` (each a checked job record) to the
    // history, replacing a job of the same id already there. With
    // `show_start` every job goes to that show, and `show_end` (when given)
    // becomes its end; without, each job goes to the latest show that started
    // at or before its time (`receivedAt`, else `reprintedAt` of a reprint
    // copy, else `createdAt`, else 0), or to show 0. Answers {"archived": n, "shows": [starts]}.
    std::expected<core::JsonText, std::string> archive(const core::Json& jobs,
                                                       std::optional<std::int64_t> show_start,
                                                       std::optional<std::int64_t> show_end);

    // `list_show_history`: every show, newest first, with its figures.
    std::expected<core::JsonText, std::string> list();

    // `load_show_history`: {"showStart", "showEnd", "jobs"} of one show.
    std::expected<core::JsonText, std::string> load(std::int64_t show_start);

    // `find_archived_orders`: which of `ids` (order ids) the history holds as
    // a job's `id` or `originalOrderId`, each with its show's start.
    std::expected<core::JsonText, std::string> find_orders(const std::vector<std::string>& ids);

  private:
    std::mutex mutex_;  // one archive, list or load at a time; taken with no other lock held
};

// The order ids the live queue holds (`id` and `originalOrderId` of each
// job), read from the queue file without the store's lock: the file is only
// ever replaced whole, so a read sees one complete version.
std::expected<std::vector<std::string>, std::string> queued_order_ids();

}  // namespace parcelo::printing
