#pragma once

// The feed itself: follows the seller's live show through the Seller API
// within its rate limits, turns each new order into a record and delivers it
// through the bridge, and checks after the show that every order of it was
// delivered. One feed runs per user; its memory is the state file.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/strict_json.h"
#include "orders/feed_state.h"
#include "orders/order_mapping.h"
#include "orders/rate_limiter.h"
#include "whatnot/whatnot_api.h"

namespace parcelo::orders {

class OrderFeed {
  public:
    OrderFeed(whatnot::WhatnotApi api, std::filesystem::path directory);

    // Runs until the account is disconnected; answers the exit status.
    int run();

  private:
    using Clock = std::chrono::steady_clock;
    // Why a request gave no document: the thing asked for is not there, or
    // the account was disconnected meanwhile.
    enum class Stop { NotFound, Disconnected };
    template <typename Value>
    using Fetched = std::expected<Value, Stop>;

    Fetched<core::Json> fetch(const std::string& path);
    // Every page of a list, newest first, until `more` answers false for an
    // element or the list ends.
    template <typename More>
    Fetched<void> walk_list(const std::string& path, More more);

    bool refresh_token();
    Fetched<void> follow_live_show();
    Fetched<void> look_for_live_show();
    Fetched<void> take_new_orders();
    Fetched<std::vector<OrderFacts>> list_show_orders();
    Fetched<void> sweep_show(bool after_show);
    Fetched<void> check_show();
    Fetched<void> deliver_orders(const std::vector<OrderFacts>& oldest_first);
    Fetched<void> retry_held_orders();
    Fetched<void> retry_held_with_new_token();
    Fetched<std::string> items_of(const std::string& order_id);
    Fetched<void> deliver_records(std::vector<bridge::TestOrder>& records);
    bool should_deliver(const OrderFacts& order);

    void save_state();
    void write_status();
    void note_fault(const std::string& text);
    void backoff_sleep();

    whatnot::WhatnotApi api_;
    std::filesystem::path directory_;
    FeedState state_;
    RateLimiter limiter_;
    std::string token_;
    // The token the held orders were last tried with.
    std::string held_tried_with_;
    bool shop_orders_ = false;
    Clock::time_point token_read_at_;

    // What the status report says beyond the state.
    std::string activity_ = "starting";
    std::string last_error_;
    std::optional<std::int64_t> last_answer_at_ms_;
    std::optional<std::int64_t> rate_limited_since_ms_;
    std::optional<std::string> missing_scope_;
    int failures_in_a_row_ = 0;
};

}  // namespace parcelo::orders
