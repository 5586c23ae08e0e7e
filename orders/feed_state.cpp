/*
 * Converts the feed's memory to one JSON document and back. Loading is tolerant: each member is
 * checked for its type, and what is absent or of another type is left at its empty default. Saving
 * writes the complete state each time, through a temporary file beside the real one. show_json()
 * and reconciliation_json() give the nested objects, whose member names must stay the same as
 * those load_feed_state() looks up.
 */
#include "orders/feed_state.h"

#include <unistd.h>

#include "core/durable_file.h"
#include "core/strict_json.h"

namespace parcelo::orders {
namespace {

constexpr std::size_t kStateFileLimit = 32 * 1024 * 1024;
constexpr int kStateVersion = 1;

using core::Json;

// Gives an empty set when the member is absent or no array. Elements that are not strings are
// skipped, and repeated ids collapse into one.
std::set<std::string> id_set(const Json& document, const char* name) {
    std::set<std::string> ids;
    if (auto found = document.find(name); found != document.end() && found->is_array()) {
        for (const Json& id : *found) {
            if (id.is_string()) ids.insert(id.get<std::string>());
        }
    }
    return ids;
}

std::string text(const Json& object, const char* name) {
    auto found = object.find(name);
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

}  // namespace

void FeedState::begin_show(ShowRecord next) {
    // The held orders and the last reconciliation are left alone: held orders outlive their show,
    // and the earlier outcome stays available until the next after-show check replaces it.
    show = std::move(next);
    delivered.clear();
    passed_over.clear();
    cancelled.clear();
}

FeedState load_feed_state(const std::filesystem::path& path) {
    FeedState state;
    auto contents = core::read_whole_file(path, kStateFileLimit);
    if (!contents) return state;
    // Parsing without exceptions gives a discarded value for damaged text, so the test below turns
    // it into a fresh state.
    const Json document = Json::parse(*contents, nullptr, false);
    if (!document.is_object()) return state;
    if (auto show = document.find("show"); show != document.end() && show->is_object()) {
        ShowRecord record{text(*show, "id"), text(*show, "title"), text(*show, "status"),
                          std::nullopt};
        if (auto created = show->find("createdAt");
            created != show->end() && created->is_number_integer()) {
            record.created_at_ms = created->get<std::int64_t>();
        }
        // A show without an id is dropped, because neither a request for it nor a comparison with
        // an order's show could be made.
        if (!record.id.empty()) state.show = std::move(record);
    }
    state.delivered = id_set(document, "delivered");
    state.passed_over = id_set(document, "passedOver");
    state.held = id_set(document, "held");
    state.cancelled = id_set(document, "cancelled");
    if (auto done = document.find("reconciliation"); done != document.end() && done->is_object()) {
        Reconciliation record;
        record.show_id = text(*done, "showId");
        record.title = text(*done, "title");
        const auto ids = id_set(*done, "orderIds");
        // The ids pass through a set, so they come back sorted by their text, whatever order they
        // were saved in.
        record.order_ids.assign(ids.begin(), ids.end());
        record.delivered_after_show = done->value("deliveredAfterShow", std::size_t{0});
        record.finished_at_ms = done->value("finishedAt", std::int64_t{0});
        state.reconciliation = std::move(record);
    }
    return state;
}

Json show_json(const ShowRecord& show) {
    Json record{{"id", show.id}, {"title", show.title}, {"status", show.status}};
    // Left out when unknown, which load_feed_state() reads back as no creation time rather than as
    // time 0.
    if (show.created_at_ms) record["createdAt"] = *show.created_at_ms;
    return record;
}

Json reconciliation_json(const Reconciliation& done) {
    return Json{{"showId", done.show_id},
                {"title", done.title},
                {"orderIds", done.order_ids},
                {"deliveredAfterShow", done.delivered_after_show},
                {"finishedAt", done.finished_at_ms}};
}

std::expected<void, std::string> save_feed_state(const std::filesystem::path& path,
                                                 const FeedState& state) {
    Json document{{"version", kStateVersion},
                  {"delivered", state.delivered},
                  {"passedOver", state.passed_over},
                  {"held", state.held},
                  {"cancelled", state.cancelled}};
    // An absent show or reconciliation is written as null; the loader's is_object() tests then
    // leave the member empty.
    document["show"] = state.show ? show_json(*state.show) : Json(nullptr);
    document["reconciliation"] =
        state.reconciliation ? reconciliation_json(*state.reconciliation) : Json(nullptr);
    std::filesystem::path temporary = path;
    // Appends to the full name, so "feed.json" gives "feed.json.tmp". A file of that name left by
    // an interrupted save is removed before the new one is created.
    temporary += ".tmp";
    ::unlink(temporary.c_str());
    core::DurableWriteOptions options;
    options.exclusive = true;
    auto written = core::write_file_durably(path, temporary, document.dump(), options);
    if (!written)
        return std::unexpected("Could not save the feed's state: " + written.error().text());
    return {};
}

}  // namespace parcelo::orders
