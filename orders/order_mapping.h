#pragma once

// From one of Whatnot's orders to the record the bridge takes: what the order
// says, whether it is delivered at all, and the label's texts cut to the
// record's limits.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/order_records.h"
#include "core/strict_json.h"

namespace parcelo::orders {

// The members of an order that the feed reads; anything else is ignored.
struct OrderFacts {
    std::string id;
    std::string status;
    std::optional<std::string> show_id;
    std::optional<std::string> transaction_type;
    // Null when the token lacks read:customers.
    std::optional<std::string> buyer;
    std::optional<std::int64_t> created_at_ms;
};

// Nothing when `order` is not an object with a string `id`.
std::optional<OrderFacts> read_order(const core::Json& order);

bool is_cancelled_or_failed(const OrderFacts& order);

// An ISO 8601 date-time ("2026-12-19T16:20:00Z", fractions and offsets
// allowed) in milliseconds since the epoch.
std::optional<std::int64_t> parse_timestamp_ms(std::string_view text);

// `text` cut at a character boundary to at most `byte_limit` bytes, ending in
// "…" when anything was cut.
std::string cut_to_bytes(std::string_view text, std::size_t byte_limit);

// The item text from the `data` of GET /orders/{id}/items: the titles joined
// with " + ", a quantity above 1 as "× N", cut to the record's 250 bytes.
std::string item_text(const core::Json& items, std::string_view order_id);

// The record for `order`, whose buyer must be present.
bridge::TestOrder to_record(const OrderFacts& order, std::string item);

}  // namespace parcelo::orders
