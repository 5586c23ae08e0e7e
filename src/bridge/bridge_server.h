#pragma once

// The loopback HTTP server: one connection at a time, one request per
// connection, one JSON answer, then close.

#include <chrono>
#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "bridge/bridge.h"
#include "bridge/bridge_response.h"

namespace parcelo::bridge {

// How long each single receive and each single send may wait.
struct BridgeTimeouts {
    std::chrono::milliseconds receive{3000};
    std::chrono::milliseconds send{3000};
};

class BridgeServer {
  public:
    // The listener stays owned by the caller. The error is the system error
    // text when the server's own wake-up channel cannot be made.
    static std::expected<std::unique_ptr<BridgeServer>, std::string> create(
        int listener, std::shared_ptr<BridgeState> state,
        OrdersReadyNotifier notify_real_orders_ready, BridgeTimeouts timeouts = {});
    ~BridgeServer();
    BridgeServer(const BridgeServer&) = delete;
    BridgeServer& operator=(const BridgeServer&) = delete;

    // Serves connections one after another until stop() is called. A request
    // being served when stop() is called is finished first.
    void run();
    // Safe from any thread, before or during run().
    void stop();

  private:
    BridgeServer(int listener, int wake_read, int wake_write, std::shared_ptr<BridgeState> state,
                 OrdersReadyNotifier notify, BridgeTimeouts timeouts);

    void serve_connection(int connection);
    // The answer to send, or nothing when the connection is to be closed silently.
    std::optional<BridgeResponse> handle_request(int connection);
    // Appends up to one chunk; false when the peer closed, or the receive
    // failed or timed out.
    bool receive_chunk(int connection);
    void notify_orders_ready();

    int listener_;
    int wake_read_;
    int wake_write_;
    std::shared_ptr<BridgeState> state_;
    OrdersReadyNotifier notify_real_orders_ready_;
    BridgeTimeouts timeouts_;
    std::string
        buffer_;  // the request being read; reused so its memory stays bounded and allocated once
};

}  // namespace parcelo::bridge
