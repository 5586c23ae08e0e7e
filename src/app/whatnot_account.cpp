/*
 * Connects and disconnects the seller's Whatnot account and runs the order feed, a supervised
 * child program, beside it. Connecting goes in fixed steps: text check, check with Whatnot, token
 * saved, account record saved, feed started; a failure before the last step ends it with that
 * step's text. The status answer is put together from the token store, the account record, the
 * file in which the feed leaves its report, and a look at the child process itself. feed_mutex_
 * guards which feed is current; the feed's own slot_mutex is taken inside it to look at the child.
 */
#include "app/whatnot_account.h"

#include <sys/wait.h>

#include <chrono>

#include "core/console.h"
#include "core/durable_file.h"
#include "core/order_feed_contract.h"
#include "core/paths.h"
#include "core/strict_json.h"
#include "whatnot/account_file.h"
#include "whatnot/token_store.h"
#include "whatnot/whatnot_api.h"

namespace parcelo::app {
namespace {

using core::Json;

// The check runs off the window's thread but still ends: the page waits for
// its answer.
constexpr auto kTokenCheckTimeLimit = std::chrono::seconds(10);
constexpr std::size_t kStatusFileLimit = 4 * 1024 * 1024;
// Counted in bytes after trimming: 1024 pass, 1025 are refused.
constexpr std::size_t kLongestToken = 1024;

constexpr std::string_view kNotATokenText =
    "This is not a Whatnot token. Paste the personal access token exactly as Whatnot shows it "
    "(it starts with wn_pat_tk_).";

// A token goes into a request header: one run of printable ASCII, nothing
// that could end the header or start another.
bool is_token_text(std::string_view token) {
    if (token.empty() || token.size() > kLongestToken) return false;
    for (unsigned char c : token) {
        // Lets through '!' to '~' only. A space or line break in the middle of the pasted text,
        // which trimming leaves alone, is refused here.
        if (c <= 0x20 || c >= 0x7f) return false;
    }
    return true;
}

// Cuts spaces and control characters off both ends, so "  abc\r\n" gives "abc". The casts matter:
// as a signed char, a byte such as 0xC3 would be negative and be cut off like a blank. The result
// points into the caller's text.
std::string_view trim_ascii(std::string_view text) {
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20) text.remove_prefix(1);
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20) text.remove_suffix(1);
    return text;
}

// An exit status lies between 0 and 255, so the -1 below matches no way in which the feed can
// exit.
SupervisedProgram feed_program_description(const std::filesystem::path& path) {
    return SupervisedProgram{
        .path = path,
        .argument = orders::kWatchArgument,
        // A second feed stands by instead of ending.
        .another_copy_status = -1,
        .nothing_to_do_status = orders::kNoAccountStatus,
        .not_found = "Whatnot order feed not found: ",
        .start_failed = "Whatnot order feed failed: ",
        .started = "Whatnot order feed started",
        .check_failed = "Order feed check failed: ",
        .stopped_unexpectedly = "Whatnot order feed stopped unexpectedly; restarting",
        .restart_failed = "Order feed restart failed: ",
        .restarted = "Whatnot order feed restarted",
        .stopped = "Whatnot order feed stopped",
        .did_not_end = "Whatnot order feed ",
    };
}

// Whether the feed's child still runs; one that has ended is reaped here and
// its status left for its watchdog.
bool feed_running(MonitorState& feed) {
    // Held across the waitpid and the storing of its result, so that the next holder of the lock
    // sees either a child not yet reaped or its status.
    std::lock_guard slot(feed.slot_mutex);
    if (!feed.slot || feed.stopping.load()) return false;
    // A stored status means the child was reaped. Its pid may belong to a new process by now, so
    // it must not be waited for again.
    if (feed.slot->wait_status) return false;
    int status = 0;
    // WNOHANG makes the call answer 0 at once while the child runs; only the child's own pid means
    // that it has ended.
    if (waitpid(feed.slot->pid, &status, WNOHANG) == feed.slot->pid) {
        feed.slot->wait_status = status;
        return false;
    }
    return true;
}

// A report that cannot be had, for lack of a folder, a readable file or a JSON object in it,
// becomes an empty object, so that status() can merge the result without checking it.
Json feed_report() {
    auto directory = core::tolvane_directory();
    if (!directory) return Json::object();
    auto text = core::read_whole_file(*directory / orders::kFeedStatusFileName, kStatusFileLimit);
    if (!text) return Json::object();
    // The false turns parse exceptions off: malformed text gives a discarded value, which
    // is_object() then rejects.
    Json report = Json::parse(*text, nullptr, false);
    return report.is_object() ? report : Json::object();
}

}  // namespace

WhatnotAccount::WhatnotAccount(std::filesystem::path feed_program)
    : feed_program_(std::move(feed_program)) {}

core::CommandAnswer WhatnotAccount::connect(const std::string& pasted) {
    const std::string token(trim_ascii(pasted));
    if (!is_token_text(token)) return std::unexpected(std::string(kNotATokenText));
    auto api = whatnot::WhatnotApi::from_environment();
    if (!api) return std::unexpected(api.error());
    // Checked before anything is stored, so a refused token leaves the stored one and a running
    // feed as they were.
    auto username = whatnot::check_token(*api, token, kTokenCheckTimeLimit);
    if (!username) return std::unexpected(username.error());
    auto place = whatnot::save_token(token);
    if (!place) return std::unexpected(place.error());
    // Starts from the saved record so that the shop_orders choice survives connecting again.
    whatnot::AccountRecord account = whatnot::load_account().value_or(whatnot::AccountRecord{});
    account.username = *username;
    account.token_place = std::string(whatnot::token_place_name(*place));
    if (auto saved = whatnot::save_account(account); !saved) return std::unexpected(saved.error());
    // A feed that fails to start is printed by start_feed() and does not turn the connection into
    // a failure.
    start_feed();
    return core::JsonText(Json{{"username", *username}, {"tokenStore", account.token_place}});
}

core::CommandAnswer WhatnotAccount::disconnect() {
    // Stopped first, so that the feed is not left running while its token is removed.
    stop_feed();
    if (auto forgotten = whatnot::forget_token(); !forgotten) {
        return std::unexpected(forgotten.error());
    }
    // Only the name and the token's place are blanked; shop_orders stays for the next connection.
    // A failed save is ignored because status() goes by the token, which is gone already.
    if (auto account = whatnot::load_account()) {
        account->username.clear();
        account->token_place.clear();
        (void)whatnot::save_account(*account);
    }
    return core::JsonText(Json{{"connected", false}});
}

core::CommandAnswer WhatnotAccount::set_shop_orders(bool enabled) {
    // Works without an account too: a fresh record then carries the choice until connect() fills
    // in the rest.
    whatnot::AccountRecord account = whatnot::load_account().value_or(whatnot::AccountRecord{});
    account.shop_orders = enabled;
    if (auto saved = whatnot::save_account(account); !saved) return std::unexpected(saved.error());
    return core::JsonText(Json{{"shopOrders", enabled}});
}

core::CommandAnswer WhatnotAccount::status() {
    auto stored = whatnot::load_token();
    if (!stored) return std::unexpected(stored.error());
    const auto account = whatnot::load_account().value_or(whatnot::AccountRecord{});
    const bool connected = stored->has_value();
    // These defaults are the whole answer when no token is stored; feedRunning is added only for a
    // connected account.
    Json answer{{"connected", connected},  {"shopOrders", account.shop_orders},
                {"state", "disconnected"}, {"show", nullptr},
                {"lastCheckAt", nullptr},  {"ordersThisShow", 0},
                {"lastError", ""},         {"username", nullptr},
                {"tokenHint", nullptr},    {"tokenStore", nullptr}};
    if (connected) {
        // What the feed reports, under the account's own members.
        const Json report = feed_report();
        // A reported ordersThisShow of 3 replaces the 0 above. The order matters: connected,
        // username, tokenHint and tokenStore are set after this loop, so the report cannot change
        // them.
        for (const auto& [name, value] : report.items()) answer[name] = value;
        answer["connected"] = true;
        answer["username"] = account.username;
        answer["tokenHint"] = whatnot::token_hint((*stored)->token);
        answer["tokenStore"] = std::string(whatnot::token_place_name((*stored)->place));
        if (answer["state"] == "disconnected") answer["state"] = "starting";
        // Another thread may replace or take away feed_, so the null test and the look at the
        // child share one lock.
        std::lock_guard lock(feed_mutex_);
        answer["feedRunning"] = feed_ && feed_running(*feed_);
    }
    return core::JsonText(answer);
}

void WhatnotAccount::start_feed() {
    if (feed_program_.empty()) return;
    // Held to the end, so that two callers cannot both find no feed and start one each.
    std::lock_guard lock(feed_mutex_);
    if (feed_ && feed_running(*feed_)) return;
    // One that has ended (with no account to follow, say) is put away before
    // a new one starts, so that its watchdog never restarts it.
    stop_monitor(feed_.get());
    auto started = start_supervised(feed_program_description(feed_program_));
    if (!started) {
        core::print_error(started.error());
        return;
    }
    feed_ = std::move(*started);
}

void WhatnotAccount::start_feed_if_connected() {
    auto stored = whatnot::load_token();
    if (stored && *stored) start_feed();
}

void WhatnotAccount::stop_feed() {
    std::shared_ptr<MonitorState> feed;
    {
        // Moving the pointer out leaves feed_ null, and the stopping happens after the lock is
        // released, so status() need not wait for the feed to end.
        std::lock_guard lock(feed_mutex_);
        feed = std::move(feed_);
    }
    stop_monitor(feed.get());
}

}  // namespace parcelo::app
