#pragma once

// What the feed remembers across restarts, in ~/.tolvane's feed state file:
// the show it follows and which of that show's orders the bridge has taken,
// so that a restart of the feed, of Parcelo or of the machine goes on from
// where it was, missing nothing and delivering nothing twice.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/strict_json.h"

namespace parcelo::orders {

struct ShowRecord {
    std::string id;
    std::string title;
    std::string status;
    // The show's own creation time: none of its orders is older.
    std::optional<std::int64_t> created_at_ms;
};

// The outcome of the check after a show left "live".
struct Reconciliation {
    std::string show_id;
    std::string title;
    std::vector<std::string> order_ids;
    std::size_t delivered_after_show = 0;
    std::int64_t finished_at_ms = 0;
};

struct FeedState {
    std::optional<ShowRecord> show;
    // This show's orders the bridge answered 200 for.
    std::set<std::string> delivered;
    // Orders seen and deliberately not delivered: another show, no show,
    // cancelled or failed before their label.
    std::set<std::string> passed_over;
    // Orders whose buyer came back null; delivered once the token can read
    // customers. Kept across shows.
    std::set<std::string> held;
    // Delivered orders that were cancelled on Whatnot afterwards.
    std::set<std::string> cancelled;
    std::optional<Reconciliation> reconciliation;

    bool known(const std::string& id) const {
        return delivered.contains(id) || passed_over.contains(id) || held.contains(id);
    }
    // Forgets the last show's orders when another one goes live.
    void begin_show(ShowRecord next);
};

// An absent or unreadable file is a fresh start: the bridge's duplicate
// detection keeps a re-delivery from printing twice.
FeedState load_feed_state(const std::filesystem::path& path);
// The JSON forms the state file and the status report share.
core::Json show_json(const ShowRecord& show);
core::Json reconciliation_json(const Reconciliation& done);

std::expected<void, std::string> save_feed_state(const std::filesystem::path& path,
                                                 const FeedState& state);

}  // namespace parcelo::orders
