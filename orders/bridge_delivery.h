#pragma once

// Hands orders to Parcelo the way every real order arrives: a
// "tvn-real-orders-v1" batch posted to the loopback bridge with the pairing
// key. Only a 200 counts as delivered; duplicates are the bridge's to drop.

#include <cstddef>
#include <expected>
#include <span>
#include <string>

#include "bridge/order_records.h"

namespace parcelo::orders {

// Orders per batch: well inside the bridge's 100 orders and 48000 bytes even
// when every record is as long as the rules allow.
inline constexpr std::size_t kOrdersPerDelivery = 40;

// Posts one batch of at most kOrdersPerDelivery records.
std::expected<void, std::string> deliver_to_bridge(std::span<const bridge::TestOrder> records);

}  // namespace parcelo::orders
