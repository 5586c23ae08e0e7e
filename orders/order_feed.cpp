/*
 * Follows the seller's live show and hands its orders to the bridge, all on one thread. run()
 * alternates between looking for a live show and follow_live_show(), which checks the show, takes
 * new orders and sweeps the whole show at intervals. Requests go through fetch(), which retries
 * until there is an answer to act on, and lists through walk_list(). Orders end in
 * deliver_orders() and deliver_records(), which move ids between the sets in state_ and save it.
 * Only the loss of the account travels up to run() as an error and ends the feed.
 */
#include "orders/order_feed.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <thread>

#include "core/console.h"
#include "core/durable_file.h"
#include "core/order_feed_contract.h"
#include "orders/bridge_delivery.h"
#include "whatnot/account_file.h"
#include "whatnot/token_store.h"

namespace parcelo::orders {
namespace {

using core::Json;

constexpr auto kIdlePeriod = std::chrono::seconds(15);
constexpr auto kLivePeriod = std::chrono::seconds(2);
// As often as the orders: an order that turns up after the show has ended
// counts as arriving after it.
constexpr auto kShowCheckPeriod = std::chrono::seconds(2);
constexpr auto kSweepPeriod = std::chrono::seconds(30);
// Both fetch() and deliver_records() reread the token at this interval, so a disconnected account
// is noticed in the middle of a long walk or while the bridge is away.
constexpr auto kTokenRereadPeriod = std::chrono::seconds(10);
constexpr auto kRequestTimeLimit = std::chrono::seconds(15);
constexpr auto kLongestBackoff = std::chrono::seconds(30);
// Records are handed over in groups this size while a burst is followed, so
// that the first labels print before the last items are asked for.
constexpr std::size_t kDeliveryGroup = 10;
// How far back a list is ever walked when the show's start is unknown.
constexpr int kMostPages = 200;
// Within Whatnot's 10 per second: a burst of 4 then 5 a second, so that no
// second holds more than 9.
constexpr double kBurstRequests = 4;
constexpr double kRequestsPerSecond = 5;

std::int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Keeps letters, digits and - _ . ~ and writes every other byte as % and two hex digits: "/" is
// 0x2F, so its halves 2 and 15 give "%2F". The bytes must be unsigned, or a byte above 127 would
// be a negative index. Ids in a path go through it too, so that a slash in one cannot split the
// path.
std::string query_escape(const std::string& text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

// "/orders?limit=50" with the cursor "a=" becomes "/orders?limit=50&cursor=a%3D"; a path without a
// query gets "?" instead of "&".
std::string with_cursor(const std::string& path, const std::optional<std::string>& cursor) {
    if (!cursor) return path;
    return path + (path.find('?') == std::string::npos ? "?" : "&") +
           "cursor=" + query_escape(*cursor);
}

std::string text_member(const Json& object, const char* name) {
    auto found = object.find(name);
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// Only the id is required. A missing title or status becomes an empty text, and a missing creation
// time stays unset.
std::optional<ShowRecord> read_show(const Json& show) {
    if (!show.is_object()) return std::nullopt;
    ShowRecord record{text_member(show, "id"), text_member(show, "title"),
                      text_member(show, "status"), std::nullopt};
    if (record.id.empty()) return std::nullopt;
    if (auto created = show.find("created_at"); created != show.end() && created->is_string()) {
        record.created_at_ms = parse_timestamp_ms(created->get<std::string>());
    }
    return record;
}

// An unreadable body gives an empty type, which matches no known problem, so fetch() treats the
// answer like any other unexpected status.
std::string problem_type(const std::string& body) {
    const Json problem = Json::parse(body, nullptr, false);
    return problem.is_object() ? text_member(problem, "type") : std::string();
}

std::string required_scopes(const std::string& body) {
    const Json problem = Json::parse(body, nullptr, false);
    std::string scopes;
    if (problem.is_object()) {
        if (auto found = problem.find("required_scopes");
            found != problem.end() && found->is_array()) {
            for (const Json& scope : *found) {
                if (!scope.is_string()) continue;
                if (!scopes.empty()) scopes += ", ";
                scopes += scope.get<std::string>();
            }
        }
    }
    return scopes;
}

}  // namespace

// state_ is loaded through directory_, so directory_ must be declared before state_ in the class:
// members are initialised in the order of their declaration, not of this list.
OrderFeed::OrderFeed(whatnot::WhatnotApi api, std::filesystem::path directory)
    : api_(std::move(api)),
      directory_(std::move(directory)),
      state_(load_feed_state(directory_ / kFeedStateFileName)),
      limiter_(kBurstRequests, kRequestsPerSecond) {}

// Reads the token and the seller's choices again; false once the account is
// disconnected. A new token may read customers where the old one could not,
// so held orders are tried again with it.
bool OrderFeed::refresh_token() {
    auto stored = whatnot::load_token();
    // Noted before the outcome is looked at, so a store that cannot be read is tried again after
    // the interval and not before every request.
    token_read_at_ = Clock::now();
    if (!stored) {
        note_fault(stored.error());
        // A failed read is not a disconnection: the feed goes on with the token it has, and gives
        // up only if it never had one.
        return !token_.empty();
    }
    if (!*stored) return false;
    if ((*stored)->token != token_) {
        // The first token loaded replaces nothing; only a later, different one lifts the refused
        // state.
        const bool replaced = !token_.empty();
        token_ = std::move((*stored)->token);
        if (replaced && activity_ == "token-refused") activity_ = "starting";
        missing_scope_.reset();
    }
    // If the account cannot be loaded, the earlier choice about shop orders stays in force.
    if (auto account = whatnot::load_account()) shop_orders_ = account->shop_orders;
    return true;
}

void OrderFeed::save_state() {
    if (auto saved = save_feed_state(directory_ / kFeedStateFileName, state_); !saved) {
        core::print_error(std::string(kOrderFeedExecutableName) + ": " + saved.error());
    }
}

void OrderFeed::note_fault(const std::string& text) {
    last_error_ = text;
    core::print_error(std::string(kOrderFeedExecutableName) + ": " + text);
}

void OrderFeed::backoff_sleep() {
    // Waits 1, 2, 4, 8 and 16 seconds, then 30, because 1 << 5 is 32 and is cut to the limit.
    // Capping the exponent at 5 also keeps the shift in range however long the failures last. The
    // count is shared by requests and deliveries, and a success of either sets it back to 0.
    const auto wait = std::min<std::chrono::seconds>(
        kLongestBackoff, std::chrono::seconds(1LL << std::min(failures_in_a_row_, 5)));
    ++failures_in_a_row_;
    // Written before the sleep, so that the status file shows the fault while the feed is waiting.
    write_status();
    std::this_thread::sleep_for(wait);
}

void OrderFeed::write_status() {
    // Built afresh from the members on each call, so callers set activity_ and last_error_ first.
    // Values that are not known are written as null.
    Json status{{"lastCheckAt", now_ms()},
                {"state", activity_},
                {"ordersThisShow", state_.delivered.size()},
                {"lastError", last_error_},
                {"heldOrders", state_.held.size()},
                {"cancelledOrderIds", state_.cancelled}};
    status["show"] = state_.show ? show_json(*state_.show) : Json(nullptr);
    status["lastAnswerAt"] = last_answer_at_ms_ ? Json(*last_answer_at_ms_) : Json(nullptr);
    status["rateLimitedSince"] =
        rate_limited_since_ms_ ? Json(*rate_limited_since_ms_) : Json(nullptr);
    status["missingScope"] = missing_scope_ ? Json(*missing_scope_) : Json(nullptr);
    status["reconciliation"] =
        state_.reconciliation ? reconciliation_json(*state_.reconciliation) : Json(nullptr);
    const auto path = directory_ / kFeedStatusFileName;
    std::filesystem::path temporary = path;
    temporary += ".tmp";
    ::unlink(temporary.c_str());
    core::DurableWriteOptions options;
    options.exclusive = true;
    if (auto written = core::write_file_durably(path, temporary, status.dump(), options);
        !written) {
        core::print_error(std::string(kOrderFeedExecutableName) +
                          ": Could not write the feed's status: " + written.error().text());
    }
}

// One request, repeated until it is answered: a 429 waits its Retry-After, a
// 5xx, a network fault or an unreadable answer backs off, and a refused token
// waits for another one. Each retry asks for exactly the same thing, so the
// feed keeps its place.
OrderFeed::Fetched<Json> OrderFeed::fetch(const std::string& path) {
    for (;;) {
        // Checked in every round, because one call can stay in this loop for a long time.
        if (Clock::now() - token_read_at_ >= kTokenRereadPeriod && !refresh_token()) {
            return std::unexpected(Stop::Disconnected);
        }
        limiter_.wait_turn();
        auto answer = api_.get(path, token_, kRequestTimeLimit);
        if (!answer) {
            activity_ = "no-answer";
            note_fault("Whatnot did not answer: " + answer.error());
            backoff_sleep();
            continue;
        }
        if (answer->status == 429) {
            // A missing, zero or negative Retry-After counts as 1 second, so that a 429 is never
            // followed by an immediate retry.
            const long seconds = std::max(1L, answer->retry_after_seconds.value_or(1));
            // Keeps the time of the first 429 in a row; the next answer with another status clears
            // it.
            if (!rate_limited_since_ms_) rate_limited_since_ms_ = now_ms();
            activity_ = "rate-limited";
            last_error_ =
                "Whatnot asked Parcelo to slow down; waiting " + std::to_string(seconds) + " s";
            limiter_.pause_until(Clock::now() + std::chrono::seconds(seconds));
            write_status();
            continue;
        }
        rate_limited_since_ms_.reset();
        if (answer->status == 401) {
            activity_ = "token-refused";
            last_error_ = std::string(whatnot::kTokenRefusedText);
            write_status();
            // A copy is needed because refresh_token() changes token_. The loop ends only when a
            // different token is stored, so the refused one is not sent again; a store that cannot
            // be read leaves token_ as it is and the waiting goes on.
            const std::string refused = token_;
            while (token_ == refused) {
                std::this_thread::sleep_for(kIdlePeriod);
                if (!refresh_token()) return std::unexpected(Stop::Disconnected);
                write_status();
            }
            continue;
        }
        if (answer->status >= 500 || answer->status == 408) {
            activity_ = "no-answer";
            note_fault("Whatnot answered " + std::to_string(answer->status) + "; trying again");
            backoff_sleep();
            continue;
        }
        // Reached only by answers that were not sorted out above, so a 401, 408, 429 or 5xx does
        // not move this time, while a 404 or 403 does.
        last_answer_at_ms_ = now_ms();
        // The one status handed back to the caller, since asking again would not bring the show or
        // order back. Each caller decides what a missing thing means.
        if (answer->status == 404) return std::unexpected(Stop::NotFound);
        if (answer->status == 403 && problem_type(answer->body) == "missing-scope") {
            const std::string scopes = required_scopes(answer->body);
            missing_scope_ = scopes;
            activity_ = "missing-scope";
            note_fault("The Whatnot token lacks the scope " + scopes +
                       "; make a token with read:orders, read:customers and read:shows");
            backoff_sleep();
            continue;
        }
        if (answer->status != 200) {
            // The path is cut at "?", so the message names what was asked for without the cursor.
            note_fault("Whatnot answered " + std::to_string(answer->status) + " to " +
                       path.substr(0, path.find('?')));
            backoff_sleep();
            continue;
        }
        Json document = Json::parse(answer->body, nullptr, false);
        if (document.is_discarded()) {
            activity_ = "no-answer";
            note_fault("Whatnot's answer to " + path.substr(0, path.find('?')) +
                       " was not readable; trying again");
            backoff_sleep();
            continue;
        }
        failures_in_a_row_ = 0;
        // A good answer ends the faults that fetch() itself reported. Other activities, such as
        // "live" or "after-show", belong to the callers and are left as they are.
        if (activity_ == "no-answer" || activity_ == "rate-limited" ||
            activity_ == "missing-scope") {
            activity_ = "starting";
            last_error_.clear();
        }
        return document;
    }
}

// Hands the elements of a paged list to more(), one by one, until it returns false, the list ends
// or 200 pages are read; with 50 elements a page that is 10000. Stopping early is a success. The
// error is that of fetch(), so it is either NotFound or Disconnected.
template <typename More>
OrderFeed::Fetched<void> OrderFeed::walk_list(const std::string& path, More more) {
    std::optional<std::string> cursor;
    for (int page = 0; page < kMostPages; ++page) {
        auto document = fetch(with_cursor(path, cursor));
        if (!document) return std::unexpected(document.error());
        // Points into document, which is replaced with the next page, so it is good for this round
        // only.
        const Json* data = nullptr;
        if (document->is_object()) {
            if (auto found = document->find("data"); found != document->end() && found->is_array())
                data = &*found;
        }
        // Also makes the lookup of next_cursor below valid: past this line the document is known
        // to be an object.
        if (data == nullptr) return {};
        for (const Json& element : *data) {
            if (!more(element)) return {};
        }
        auto next = document->find("next_cursor");
        if (next == document->end() || !next->is_string() || next->get<std::string>().empty()) {
            return {};
        }
        cursor = next->get<std::string>();
    }
    return {};
}

// An order whose items are not found still gets a text, made from whatever was collected; only a
// lost account is passed on as an error.
OrderFeed::Fetched<std::string> OrderFeed::items_of(const std::string& order_id) {
    Json items = Json::array();
    auto walked = walk_list("/orders/" + query_escape(order_id) + "/items?limit=50&reverse=false",
                            [&](const Json& item) {
                                items.push_back(item);
                                return true;
                            });
    if (!walked && walked.error() == Stop::Disconnected) return std::unexpected(Stop::Disconnected);
    return item_text(items, order_id);
}

// Cancelled or failed orders are refused first, whatever show they name. An order that names a
// show must name the followed one, and an order without a show follows the seller's choice in
// shop_orders_.
bool OrderFeed::should_deliver(const OrderFacts& order) {
    if (is_cancelled_or_failed(order)) return false;
    if (!state_.show) return false;
    if (order.show_id) return *order.show_id == state_.show->id;
    return shop_orders_;
}

// Empties records from the front, one accepted batch at a time. A batch that fails is posted again
// after a pause, without limit, so the function returns only when all records are taken or the
// account is gone.
OrderFeed::Fetched<void> OrderFeed::deliver_records(std::vector<bridge::TestOrder>& records) {
    while (!records.empty()) {
        if (Clock::now() - token_read_at_ >= kTokenRereadPeriod && !refresh_token()) {
            return std::unexpected(Stop::Disconnected);
        }
        const std::size_t count = std::min(records.size(), kOrdersPerDelivery);
        // A view into records, not a copy, so the ids must be read from it before the erase()
        // below shifts the elements.
        const std::span<const bridge::TestOrder> batch(records.data(), count);
        if (auto delivered = deliver_to_bridge(batch); !delivered) {
            // The activity is put back after the pause, so that a caller in the "live" state is
            // still in it once the bridge answers.
            const std::string previous = activity_;
            activity_ = "bridge-unavailable";
            note_fault(delivered.error());
            backoff_sleep();
            activity_ = previous;
            continue;
        }
        failures_in_a_row_ = 0;
        if (activity_ == "bridge-unavailable") last_error_.clear();
        for (const bridge::TestOrder& record : batch) {
            state_.delivered.insert(record.orderId);
            state_.held.erase(record.orderId);
        }
        records.erase(records.begin(), records.begin() + static_cast<std::ptrdiff_t>(count));
        // Saved after each batch, which limits what a restart can deliver again to the batch
        // accepted just before the interruption; the bridge drops those duplicates.
        save_state();
        write_status();
    }
    return {};
}

// Delivers the orders in the order they were placed, so that an interruption
// leaves every delivered order older than every undelivered one: the next
// walk from the newest stops at the first delivered order and misses nothing.
OrderFeed::Fetched<void> OrderFeed::deliver_orders(const std::vector<OrderFacts>& oldest_first) {
    std::vector<bridge::TestOrder> ready;
    for (const OrderFacts& order : oldest_first) {
        if (state_.delivered.contains(order.id)) continue;
        // A held order skips should_deliver(), because it may belong to an earlier show than the
        // one followed now. Only its cancellation is looked at again.
        const bool held_before = state_.held.contains(order.id);
        if (!held_before && !should_deliver(order)) {
            state_.passed_over.insert(order.id);
            continue;
        }
        if (held_before && is_cancelled_or_failed(order)) {
            state_.held.erase(order.id);
            state_.passed_over.insert(order.id);
            continue;
        }
        // Without a buyer no label is made. The order waits in held, and the missing scope is
        // reported so that the seller can supply another token.
        if (!order.buyer) {
            state_.held.insert(order.id);
            missing_scope_ = "read:customers";
            continue;
        }
        auto item = items_of(order.id);
        // Leaving here drops the records in ready without marking them as delivered, so they are
        // not taken for done.
        if (!item) return std::unexpected(item.error());
        bridge::TestOrder record = to_record(order, std::move(*item));
        if (!bridge::passes_record_rules(record, bridge::OrderKind::Real)) {
            state_.passed_over.insert(order.id);
            note_fault("Whatnot order " + order.id + " cannot become a label record");
            continue;
        }
        ready.push_back(std::move(record));
        // deliver_records() leaves ready empty, so 23 orders go out as 10, 10 and, after the loop,
        // 3.
        if (ready.size() >= kDeliveryGroup) {
            if (auto delivered = deliver_records(ready); !delivered) return delivered;
        }
    }
    if (auto delivered = deliver_records(ready); !delivered) return delivered;
    // Cleared only if it is the scope reported for held orders; a scope that fetch() found missing
    // is a different report.
    if (state_.held.empty() && missing_scope_ == "read:customers") missing_scope_.reset();
    // Needed although deliver_records() saves as well: a pass that only held or passed over orders
    // posts nothing and would leave those changes unsaved.
    save_state();
    return {};
}

// Walks from the newest order back to the first one already known or older than the show, so a
// quiet round usually costs one request. state_.show must be set. An element that cannot be read
// as an order is skipped without ending the walk.
OrderFeed::Fetched<void> OrderFeed::take_new_orders() {
    std::vector<OrderFacts> newest_first;
    const auto show_start = state_.show->created_at_ms;
    auto walked = walk_list("/orders?limit=50", [&](const Json& element) {
        auto order = read_order(element);
        if (!order) return true;
        if (state_.known(order->id)) return false;
        // Applies only when both times are known; otherwise the walk goes on until a known order
        // or the end of the list.
        if (show_start && order->created_at_ms && *order->created_at_ms < *show_start) return false;
        newest_first.push_back(std::move(*order));
        return true;
    });
    if (!walked && walked.error() == Stop::Disconnected) return walked;
    std::reverse(newest_first.begin(), newest_first.end());
    return deliver_orders(newest_first);
}

// Unlike take_new_orders(), it does not stop at known orders, since it has to see the show's
// delivered ones again to learn of cancellations. The result is oldest first.
OrderFeed::Fetched<std::vector<OrderFacts>> OrderFeed::list_show_orders() {
    std::vector<OrderFacts> orders;
    const auto show_start = state_.show->created_at_ms;
    auto walked = walk_list("/orders?limit=50", [&](const Json& element) {
        auto order = read_order(element);
        if (!order) return true;
        if (show_start && order->created_at_ms && *order->created_at_ms < *show_start) return false;
        // An order that names no show never equals the followed id, so a shop order is listed only
        // if it was delivered.
        if (order->show_id == state_.show->id || state_.delivered.contains(order->id)) {
            orders.push_back(std::move(*order));
        }
        return true;
    });
    if (!walked && walked.error() == Stop::Disconnected) return std::unexpected(walked.error());
    std::reverse(orders.begin(), orders.end());
    return orders;
}

// Walks the whole show: notes delivered orders cancelled since, and delivers
// any that the walks from the newest missed. After the show it also keeps
// the outcome that the page shows.
OrderFeed::Fetched<void> OrderFeed::sweep_show(bool after_show) {
    auto orders = list_show_orders();
    if (!orders) return std::unexpected(orders.error());
    // Compared with the size after delivery: 40 before and 42 afterwards make 2 orders delivered
    // after the show.
    const std::size_t delivered_before = state_.delivered.size();
    std::vector<OrderFacts> missing;
    for (const OrderFacts& order : *orders) {
        if (state_.delivered.contains(order.id)) {
            if (is_cancelled_or_failed(order)) state_.cancelled.insert(order.id);
        } else if (!state_.passed_over.contains(order.id) && !state_.held.contains(order.id)) {
            missing.push_back(order);
        }
    }
    if (auto delivered = deliver_orders(missing); !delivered) return delivered;
    if (after_show) {
        Reconciliation done;
        done.show_id = state_.show->id;
        done.title = state_.show->title;
        for (const OrderFacts& order : *orders) {
            // Tested after deliver_orders(), so orders delivered by this very sweep are in the
            // outcome, and those cancelled since are not.
            if (state_.delivered.contains(order.id) && !state_.cancelled.contains(order.id)) {
                done.order_ids.push_back(order.id);
            }
        }
        done.delivered_after_show = state_.delivered.size() - delivered_before;
        done.finished_at_ms = now_ms();
        state_.reconciliation = std::move(done);
    }
    save_state();
    return {};
}

OrderFeed::Fetched<void> OrderFeed::check_show() {
    auto document = fetch("/shows/" + query_escape(state_.show->id));
    // Stands when the show is not found or the answer is no readable show, so either of these ends
    // the following like a show that has stopped.
    std::string status = "ended";
    if (document) {
        if (auto show = read_show(*document)) {
            status = show->status;
            if (!show->title.empty()) state_.show->title = show->title;
        }
    } else if (document.error() == Stop::Disconnected) {
        return std::unexpected(Stop::Disconnected);
    }
    if (status == "live") return {};
    activity_ = "after-show";
    write_status();
    if (auto swept = sweep_show(true); !swept) return swept;
    // Changed only once the sweep is complete. If the feed stops during the sweep, the saved show
    // is still "live", and after a restart it is checked and swept again.
    state_.show->status = status;
    save_state();
    return {};
}

OrderFeed::Fetched<void> OrderFeed::retry_held_orders() {
    // A copy, because the loop erases from state_.held, and erasing the element it stands on would
    // break the iteration.
    const std::set<std::string> held = state_.held;
    std::vector<OrderFacts> again;
    for (const std::string& id : held) {
        auto document = fetch("/orders/" + query_escape(id));
        if (!document) {
            if (document.error() == Stop::Disconnected) return std::unexpected(Stop::Disconnected);
            // The order no longer exists, so there is nothing left to wait for.
            state_.held.erase(id);
            continue;
        }
        if (auto order = read_order(*document)) again.push_back(std::move(*order));
    }
    // The set gave the orders sorted by id, while deliver_orders() expects the oldest first. An
    // order without a time counts as 0 and goes to the front.
    std::sort(again.begin(), again.end(), [](const OrderFacts& a, const OrderFacts& b) {
        return a.created_at_ms.value_or(0) < b.created_at_ms.value_or(0);
    });
    return deliver_orders(again);
}

// Leaves state_ unchanged if no show is live. The walk goes on after the first live show, because
// the one already followed may come later in the list and takes precedence.
OrderFeed::Fetched<void> OrderFeed::look_for_live_show() {
    std::optional<ShowRecord> live;
    auto walked = walk_list("/shows?status=live&limit=50", [&](const Json& element) {
        auto show = read_show(element);
        if (!show) return true;
        // The show already followed wins over another live one.
        if (!live || (state_.show && show->id == state_.show->id)) live = std::move(show);
        return true;
    });
    if (!walked && walked.error() == Stop::Disconnected) return walked;
    if (!live) return {};
    live->status = "live";
    // Going on with the same show keeps its sets, so the orders already delivered are not posted
    // again; begin_show() in the other branch clears them.
    if (state_.show && state_.show->id == live->id) {
        // A stopped show that resumes goes on as the same show.
        state_.show->status = "live";
        if (!live->title.empty()) state_.show->title = live->title;
        if (!state_.show->created_at_ms) state_.show->created_at_ms = live->created_at_ms;
    } else {
        state_.begin_show(std::move(*live));
    }
    save_state();
    return {};
}

OrderFeed::Fetched<void> OrderFeed::follow_live_show() {
    activity_ = "live";
    // Due at once, so a show that ended while the feed was not running goes straight to its
    // after-show check.
    auto next_show_check = Clock::now();
    auto next_sweep = Clock::now() + kSweepPeriod;
    while (state_.show && state_.show->status == "live") {
        // The pause at the end counts from here: a round that took 0.5 seconds sleeps 1.5, and one
        // longer than 2 seconds is followed by the next without a pause.
        const auto started = Clock::now();
        if (auto retried = retry_held_with_new_token(); !retried) return retried;
        // The show first: orders that turn up once it has ended are the
        // after-show check's to deliver and to count.
        if (Clock::now() >= next_show_check) {
            if (auto checked = check_show(); !checked) return checked;
            next_show_check = Clock::now() + kShowCheckPeriod;
            // check_show() has already swept the show, so no orders are taken for it any more.
            if (state_.show->status != "live") break;
        }
        if (auto taken = take_new_orders(); !taken) return taken;
        if (Clock::now() >= next_sweep) {
            if (auto swept = sweep_show(false); !swept) return swept;
            next_sweep = Clock::now() + kSweepPeriod;
        }
        // fetch() sets "starting" when a fault is over; here the round has succeeded and the show
        // is live again.
        if (activity_ == "starting") activity_ = "live";
        write_status();
        std::this_thread::sleep_until(started + kLivePeriod);
    }
    return {};
}

// A token that replaced the one the held orders were last tried with may
// read customers: they are tried again with it.
OrderFeed::Fetched<void> OrderFeed::retry_held_with_new_token() {
    if (state_.held.empty() || token_ == held_tried_with_) return {};
    // Noted before the attempt, so orders that come back without a buyer are not asked for again
    // in each round with the same token.
    held_tried_with_ = token_;
    return retry_held_orders();
}

// Returns only when the account is disconnected, which is the one error the steps below pass on;
// every other fault is waited out further down.
int OrderFeed::run() {
    if (!refresh_token()) return kNoAccountStatus;
    write_status();
    for (;;) {
        if (auto retried = retry_held_with_new_token(); !retried) return kNoAccountStatus;
        if (state_.show && state_.show->status == "live") {
            if (auto followed = follow_live_show(); !followed) return kNoAccountStatus;
            // No pause after a show has ended: the next round looks for another live one at once.
            continue;
        }
        activity_ = "waiting-for-show";
        if (auto looked = look_for_live_show(); !looked) return kNoAccountStatus;
        if (state_.show && state_.show->status == "live") continue;
        write_status();
        std::this_thread::sleep_for(kIdlePeriod);
    }
}

}  // namespace parcelo::orders
