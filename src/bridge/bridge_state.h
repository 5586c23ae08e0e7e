#pragma once

// The one object the bridge thread shares with the pairing and inbox
// commands. Every member sits behind the single mutex; intake and
// acknowledgement hold it across their file save, so saves of one inbox never
// overlap and a drain never sees half a change.

#include <cstddef>
#include <expected>
#include <mutex>
#include <string>
#include <vector>

#include "bridge/bridge.h"
#include "bridge/inbox_store.h"

namespace parcelo::bridge {

class BridgeState {
  public:
    BridgeState(std::string pairing_key, InboxStore simulated, InboxStore real);

    std::string pairing_key() const;
    void mark_paired();
    bool paired() const;

    std::expected<std::size_t, IntakeFailure> intake(OrderKind kind, std::vector<TestOrder> orders);
    std::string drain(OrderKind kind) const;
    std::expected<std::size_t, std::string> acknowledge(OrderKind kind,
                                                        const std::vector<std::string>& ids);

    void set_queued_order_ids(const QueuedOrderIds& queued);

    // A copy of an inbox as it stands in memory.
    Inbox inbox(OrderKind kind) const;

  private:
    InboxStore& store(OrderKind kind) { return kind == OrderKind::Real ? real_ : simulated_; }
    const InboxStore& store(OrderKind kind) const {
        return kind == OrderKind::Real ? real_ : simulated_;
    }

    mutable std::mutex mutex_;
    const std::string
        pairing_key_;       // set before the state is shared; read under mutex_ all the same
    bool paired_ = false;   // guarded by mutex_; only ever goes from false to true
    InboxStore simulated_;  // guarded by mutex_
    InboxStore real_;       // guarded by mutex_
};

}  // namespace parcelo::bridge
