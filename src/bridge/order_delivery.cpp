/*
 * Runs a posted batch through parsing, the check of the whole batch and intake, in that order, and
 * turns the first failure into its response. One bad record therefore refuses the batch before
 * state is touched.
 */
#include "bridge/order_delivery.h"

#include "bridge/bridge_state.h"
#include "bridge/order_records.h"

namespace parcelo::bridge {

BridgeResponse deliver_order_batch(BridgeState& state, OrderKind kind, std::string_view body) {
    auto batch = read_order_batch(body);
    if (!batch) return responses::invalid_json();
    if (auto checked = check_order_batch(*batch, kind); !checked) {
        return checked.error() == BatchRefusal::TagOrSize ? responses::batch_tag_or_size()
                                                          : responses::invalid_record();
    }
    // batch->orders is given up here and must not be read afterwards.
    auto added = state.intake(kind, std::move(batch->orders));
    if (!added) {
        return added.error().inbox_full ? responses::inbox_full()
                                        : responses::persist_failed(added.error().error_text);
    }
    return responses::orders_accepted(*added);
}

}  // namespace parcelo::bridge
