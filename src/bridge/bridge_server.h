#pragma once

// The loopback HTTP server: one request per connection, one JSON answer,
// then close. It reads from many connections at once, so that a client that
// is slow or says nothing never holds the others, and handles each complete
// request in turn on its one thread.

#include <chrono>
#include <cstddef>
#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "bridge/bridge.h"
#include "bridge/bridge_response.h"
#include "bridge/request_reader.h"
#include "platform/platform.h"

namespace parcelo::bridge {

struct BridgeLimits {
    // Longest wait for a connection's next bytes, and for a send to move on.
    std::chrono::milliseconds receive{3000};
    std::chrono::milliseconds send{3000};
    // From accepting a connection until its head and body are in, however
    // steadily they trickle: a loopback client posting at most 56 KB needs far less.
    std::chrono::milliseconds request{5000};
    // Connections read at once; a new one beyond it closes the one idle longest.
    std::size_t open_connections = 64;
    // How long the listener rests after an accept failed for want of
    // descriptors or memory. The waiting connection keeps the listener
    // readable, so trying again at once would only spin.
    std::chrono::milliseconds accept_pause{100};
};

class BridgeServer {
  public:
    // The listener stays owned by the caller. The error is the system error
    // text when the server's own wake-up channel cannot be made.
    static std::expected<std::unique_ptr<BridgeServer>, std::string> create(
        int listener, std::shared_ptr<BridgeState> state,
        OrdersReadyNotifier notify_real_orders_ready, BridgeLimits limits = {});
    ~BridgeServer();
    BridgeServer(const BridgeServer&) = delete;
    BridgeServer& operator=(const BridgeServer&) = delete;

    // Serves until stop() is called, then closes every open connection.
    void run();
    // Safe from any thread, before or during run().
    void stop();

  private:
    struct Connection;

    BridgeServer(int listener, platform::Pipe wake, std::shared_ptr<BridgeState> state,
                 OrdersReadyNotifier notify, BridgeLimits limits);

    // Accepts one connection; after a failure for want of resources the
    // listener rests until accept_paused_until_.
    void accept_one();
    void receive_from(Connection& connection);
    void send_to(Connection& connection);
    void expire(Connection& connection);
    // Handles a complete request, or starts the answer, as the reader says.
    void act_on(Connection& connection, ReadOutcome outcome);
    void start_answer(Connection& connection, const BridgeResponse& response);
    void notify_orders_ready();
    void close_oldest_idle();

    int listener_;
    platform::Pipe wake_;  // stop() writes a byte, run() wakes up and returns
    std::shared_ptr<BridgeState> state_;
    OrdersReadyNotifier notify_real_orders_ready_;
    BridgeLimits limits_;
    std::vector<std::unique_ptr<Connection>> connections_;         // only ever touched by run()
    std::chrono::steady_clock::time_point accept_paused_until_{};  // likewise
    bool reported_accept_shortage_ = false;                        // likewise
};

}  // namespace parcelo::bridge
