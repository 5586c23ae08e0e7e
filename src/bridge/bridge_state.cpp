/*
 * Serializes access to the simulated and the real inbox: a call locks, picks the store by kind and
 * finishes its work there before another thread gets in.
 */
#include "bridge/bridge_state.h"

namespace parcelo::bridge {

BridgeState::BridgeState(std::string pairing_key, InboxStore simulated, InboxStore real)
    : pairing_key_(std::move(pairing_key)),
      simulated_(std::move(simulated)),
      real_(std::move(real)) {}

std::string BridgeState::pairing_key() const {
    std::lock_guard lock(mutex_);
    return pairing_key_;
}

void BridgeState::mark_paired() {
    std::lock_guard lock(mutex_);
    paired_ = true;
}

bool BridgeState::paired() const {
    std::lock_guard lock(mutex_);
    return paired_;
}

std::expected<std::size_t, IntakeFailure> BridgeState::intake(OrderKind kind,
                                                              std::vector<TestOrder> orders) {
    std::lock_guard lock(mutex_);
    return store(kind).intake(std::move(orders));
}

std::string BridgeState::drain(OrderKind kind) const {
    std::lock_guard lock(mutex_);
    return store(kind).drain();
}

std::expected<std::size_t, std::string> BridgeState::acknowledge(
    OrderKind kind, const std::vector<std::string>& ids) {
    std::lock_guard lock(mutex_);
    return store(kind).acknowledge(ids);
}

// Both stores keep their own copy of the callback. A store calls it while sealing its ledger
// inside acknowledge, with mutex_ held, so it must not call back into this object: the mutex is
// not recursive.
void BridgeState::set_queued_order_ids(const QueuedOrderIds& queued) {
    std::lock_guard lock(mutex_);
    simulated_.set_queued_order_ids(queued);
    real_.set_queued_order_ids(queued);
}

Inbox BridgeState::inbox(OrderKind kind) const {
    std::lock_guard lock(mutex_);
    // The copy is complete before the lock is released.
    return store(kind).inbox();
}

}  // namespace parcelo::bridge
