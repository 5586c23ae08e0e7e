#pragma once

#include <string_view>

#include "bridge/bridge.h"
#include "bridge/bridge_response.h"

namespace parcelo::bridge {

// Reads a complete request body as a batch, checks it for the route's kind
// and takes it durably into that kind's inbox. The answer's `accepted` is the
// number of orders newly added.
BridgeResponse deliver_order_batch(BridgeState& state, OrderKind kind, std::string_view body);

}  // namespace parcelo::bridge
