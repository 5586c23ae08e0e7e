#pragma once

// A real bridge on an ephemeral loopback port with HOME in a fresh directory,
// and a raw TCP client that sends exact bytes and reads the whole answer.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bridge/bridge.h"
#include "bridge/bridge_server.h"
#include "bridge/bridge_state.h"
#include "core/durable_file.h"
#include "test_support/scoped_env.h"
#include "test_support/temp_dir.h"

namespace parcelo::bridge::testing {

// One parsed answer. `raw` is empty when the server closed without answering.
struct Reply {
    std::string raw;
    std::string status;  // "200 OK"
    std::string head;    // through the blank line
    std::string body;
    nlohmann::json json;

    bool answered() const { return !raw.empty(); }
    std::string message() const { return json.value("message", std::string()); }
    std::size_t accepted() const { return json.value("accepted", std::size_t{0}); }
};

inline Reply parse_reply(std::string raw) {
    Reply reply;
    reply.raw = std::move(raw);
    if (reply.raw.empty()) return reply;
    std::size_t head_end = reply.raw.find("\r\n\r\n");
    EXPECT_NE(head_end, std::string::npos) << reply.raw;
    if (head_end == std::string::npos) return reply;
    reply.head = reply.raw.substr(0, head_end + 4);
    reply.body = reply.raw.substr(head_end + 4);
    std::size_t line_end = reply.raw.find("\r\n");
    EXPECT_TRUE(reply.raw.starts_with("HTTP/1.1 ")) << reply.raw;
    reply.status = reply.raw.substr(9, line_end - 9);
    EXPECT_NE(reply.head.find("\r\nContent-Length: " + std::to_string(reply.body.size()) + "\r\n"),
              std::string::npos)
        << "Content-Length must equal the body's byte length: " << reply.raw;
    reply.json = nlohmann::json::parse(reply.body, nullptr, /*allow_exceptions=*/false);
    EXPECT_TRUE(reply.json.is_object()) << reply.body;
    return reply;
}

class Connection {
  public:
    // A stuck server must fail the test, not hang it: a wait for the answer
    // gives up after `answer_limit`.
    explicit Connection(std::uint16_t port,
                        std::chrono::seconds answer_limit = std::chrono::seconds(20)) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        timeval limit{.tv_sec = static_cast<time_t>(answer_limit.count()), .tv_usec = 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            ADD_FAILURE() << "connect failed";
        }
    }
    ~Connection() { ::close(fd_); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    void send(std::string_view bytes) {
        while (!bytes.empty()) {
            ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (sent <= 0) return;  // the server may already have answered and closed
            bytes.remove_prefix(static_cast<std::size_t>(sent));
        }
    }
    void finish_sending() { ::shutdown(fd_, SHUT_WR); }

    // Whether the server has answered or closed within `wait`.
    bool server_acted_within(std::chrono::milliseconds wait) {
        pollfd readable{.fd = fd_, .events = POLLIN, .revents = 0};
        return ::poll(&readable, 1, static_cast<int>(wait.count())) > 0;
    }

    // Sends `bytes` one at a time, `interval` apart, until all are sent or the
    // server has answered or closed. Returns how many were sent.
    std::size_t trickle(std::string_view bytes, std::chrono::milliseconds interval) {
        std::size_t sent = 0;
        for (; sent < bytes.size(); ++sent) {
            if (server_acted_within(interval)) break;
            send(bytes.substr(sent, 1));
        }
        return sent;
    }

    // Everything the server sends until it closes.
    Reply read_reply() {
        std::string raw;
        char chunk[4096];
        for (;;) {
            ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
            if (n <= 0) break;
            raw.append(chunk, static_cast<std::size_t>(n));
        }
        return parse_reply(std::move(raw));
    }

  private:
    int fd_ = -1;
};

inline Reply exchange(std::uint16_t port, std::string_view request) {
    Connection connection(port);
    connection.send(request);
    return connection.read_reply();
}

// Time-outs short enough that a test of silence takes a fraction of a second.
inline BridgeLimits short_limits() {
    return {.receive = std::chrono::milliseconds(300), .send = std::chrono::milliseconds(300)};
}

// HOME in a fresh directory, the state loaded from it as start-up does, and a
// server on an ephemeral port.
class BridgeHarness {
  public:
    explicit BridgeHarness(BridgeLimits limits = short_limits())
        : home_env_("HOME", home_.path().c_str()) {
        start(limits);
    }
    ~BridgeHarness() { stop(); }

    void start(BridgeLimits limits = short_limits()) {
        auto loaded = load_bridge_state();
        ASSERT_TRUE(loaded) << loaded.error();
        state_ = *loaded;
        auto listener = open_bridge_listener(0);
        ASSERT_TRUE(listener) << listener.error();
        listener_ = *listener;
        sockaddr_in address{};
        socklen_t length = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        auto server = BridgeServer::create(
            listener_, state_,
            [this]() -> std::expected<void, std::string> {
                ++events_;
                if (notify_failure_) return std::unexpected(*notify_failure_);
                return {};
            },
            limits);
        ASSERT_TRUE(server) << server.error();
        server_ = std::move(*server);
        thread_ = std::thread([this] { server_->run(); });
    }

    // Stops serving, as a process exit would; the files stay.
    void stop() {
        if (!server_) return;
        server_->stop();
        thread_.join();
        server_.reset();
        ::close(listener_);
        state_.reset();
    }

    const std::filesystem::path& home() const { return home_.path(); }
    std::filesystem::path data_file(std::string_view name) const {
        return home_.path() / ".tolvane" / name;
    }
    BridgeState& state() { return *state_; }
    std::uint16_t port() const { return port_; }
    std::string key() const { return state_->pairing_key(); }
    int events() const { return events_; }
    // The processor time the serving thread has used so far.
    std::chrono::nanoseconds server_cpu_time() {
        clockid_t clock{};
        timespec used{};
        if (::pthread_getcpuclockid(thread_.native_handle(), &clock) != 0 ||
            ::clock_gettime(clock, &used) != 0) {
            ADD_FAILURE() << "no processor clock for the serving thread";
        }
        return std::chrono::seconds(used.tv_sec) + std::chrono::nanoseconds(used.tv_nsec);
    }
    void fail_notifications_with(std::string text) { notify_failure_ = std::move(text); }

  private:
    test_support::TempDir home_;
    test_support::ScopedEnv home_env_;
    std::shared_ptr<BridgeState> state_;
    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::unique_ptr<BridgeServer> server_;
    std::thread thread_;
    std::atomic<int> events_{0};
    std::optional<std::string> notify_failure_;
};

inline std::string file_contents(const std::filesystem::path& path) {
    auto contents = core::read_whole_file(path);
    return contents ? *contents : std::string("<absent>");
}

// A batch in the extension's form: a real order id is eight digits or more,
// a simulated one "SIM-" and digits.
inline nlohmann::json order_json(const std::string& id, const std::string& buyer = "Ann",
                                 const std::string& item = "Card",
                                 std::optional<std::int64_t> created_at = 1700000000000) {
    nlohmann::json order = {{"orderId", id}, {"buyer", buyer}, {"item", item}, {"type", "sale"}};
    if (created_at) order["createdAt"] = *created_at;
    return order;
}

inline std::string batch_json(OrderKind kind, const std::vector<std::string>& ids) {
    nlohmann::json orders = nlohmann::json::array();
    for (const auto& id : ids) orders.push_back(order_json(id));
    return nlohmann::json{
        {"format", kind == OrderKind::Real ? "tvn-real-orders-v1" : "tvn-simulated-orders-v1"},
        {"orders", orders}}
        .dump();
}

inline std::string post(std::string_view path, std::string_view key, std::string_view body,
                        std::string_view extra_headers = "") {
    return "POST " + std::string(path) +
           " HTTP/1.1\r\nHost: 127.0.0.1:17841\r\nContent-Type: application/json\r\n" +
           "X-TVN-Pairing-Key: " + std::string(key) + "\r\n" + std::string(extra_headers) +
           "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + std::string(body);
}

}  // namespace parcelo::bridge::testing
