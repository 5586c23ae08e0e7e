#include "bridge/bridge_server.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "bridge/bridge_state.h"
#include "bridge/order_delivery.h"
#include "core/console.h"
#include "core/system_error.h"
#include "platform/platform.h"

namespace parcelo::bridge {
namespace {

using Clock = std::chrono::steady_clock;

void set_nonblocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

bool would_block(int error) { return error == EAGAIN || error == EWOULDBLOCK || error == EINTR; }

// Accept failures that last until something else frees a resource.
bool short_of_resources(int error) {
    return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM;
}

}  // namespace

// One accepted connection: its request while it is read, then its answer
// while it is sent. Closed by its destructor.
struct BridgeServer::Connection {
    Connection(platform::FileDescriptor socket, std::string stored_key, Clock::time_point now)
        : fd(std::move(socket)),
          reader(std::move(stored_key)),
          accepted_at(now),
          last_progress(now) {}

    bool sending() const { return !answer.empty(); }
    bool open() const { return fd.is_open(); }
    void close() { fd.reset(); }
    // When the connection has waited too long: for its next bytes or its
    // whole request while reading, for the peer to take more while sending.
    Clock::time_point deadline(const BridgeLimits& limits) const {
        if (sending()) return last_progress + limits.send;
        return std::min(last_progress + limits.receive, accepted_at + limits.request);
    }

    platform::FileDescriptor fd;
    RequestReader reader;
    Clock::time_point accepted_at;
    Clock::time_point last_progress;  // the last bytes received, or sent once answering
    std::string answer;               // the whole response once there is one
    std::size_t answer_sent = 0;
};

std::expected<std::unique_ptr<BridgeServer>, std::string> BridgeServer::create(
    int listener, std::shared_ptr<BridgeState> state, OrdersReadyNotifier notify_real_orders_ready,
    BridgeLimits limits) {
    auto wake = platform::open_pipe();
    if (!wake) return std::unexpected(core::system_error_text(wake.error()));
    return std::unique_ptr<BridgeServer>(new BridgeServer(
        listener, std::move(*wake), std::move(state), std::move(notify_real_orders_ready), limits));
}

BridgeServer::BridgeServer(int listener, platform::Pipe wake, std::shared_ptr<BridgeState> state,
                           OrdersReadyNotifier notify, BridgeLimits limits)
    : listener_(listener),
      wake_(std::move(wake)),
      state_(std::move(state)),
      notify_real_orders_ready_(std::move(notify)),
      limits_(limits) {}

BridgeServer::~BridgeServer() = default;

void BridgeServer::stop() {
    char byte = 0;
    while (::write(wake_.write_end.get(), &byte, 1) < 0 && errno == EINTR) {
    }
}

void BridgeServer::run() {
    // Poll's word on the listener can be stale by the time accept runs (the
    // client may have given up); accept must then return, not wait.
    set_nonblocking(listener_);
    std::vector<pollfd> watched;
    for (;;) {
        const Clock::time_point now = Clock::now();
        for (auto& connection : connections_) {
            if (connection->deadline(limits_) <= now) expire(*connection);
        }
        std::erase_if(connections_, [](const auto& connection) { return !connection->open(); });

        watched.clear();
        // A negative descriptor is left out of the poll while the listener rests.
        const bool listening = now >= accept_paused_until_;
        watched.push_back({.fd = listening ? listener_ : -1, .events = POLLIN, .revents = 0});
        watched.push_back({.fd = wake_.read_end.get(), .events = POLLIN, .revents = 0});
        Clock::time_point next_deadline =
            listening ? Clock::time_point::max() : accept_paused_until_;
        for (const auto& connection : connections_) {
            watched.push_back(
                {.fd = connection->fd.get(),
                 .events = static_cast<short>(connection->sending() ? POLLOUT : POLLIN),
                 .revents = 0});
            next_deadline = std::min(next_deadline, connection->deadline(limits_));
        }
        int wait_ms = -1;
        if (next_deadline != Clock::time_point::max()) {
            // Rounded up, so that a wake-up never comes just before the deadline.
            auto left = std::chrono::ceil<std::chrono::milliseconds>(next_deadline - now);
            wait_ms = static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
        }
        if (::poll(watched.data(), watched.size(), wait_ms) < 0) continue;  // interrupted
        if (watched[1].revents != 0) break;
        if (watched[0].revents & POLLNVAL) break;  // the listener was closed under us

        // Only the connections polled above; accept_one() may add more.
        const std::size_t polled = watched.size() - 2;
        for (std::size_t i = 0; i < polled; ++i) {
            const short events = watched[i + 2].revents;
            Connection& connection = *connections_[i];
            if (events == 0 || !connection.open()) continue;
            if (connection.sending()) {
                send_to(connection);
            } else {
                receive_from(connection);
            }
        }
        if (watched[0].revents & POLLIN) accept_one();
    }
    connections_.clear();
}

void BridgeServer::accept_one() {
    auto socket = platform::accept_connection(listener_, platform::IoMode::NonBlocking);
    if (!socket) {
        // Other failures only cost that connection.
        if (short_of_resources(socket.error())) {
            accept_paused_until_ = Clock::now() + limits_.accept_pause;
            if (!reported_accept_shortage_) {
                core::print_error("Parcelo order bridge cannot take connections for now: " +
                                  core::system_error_text(socket.error()));
            }
            reported_accept_shortage_ = true;
        }
        return;
    }
    reported_accept_shortage_ = false;
    std::erase_if(connections_, [](const auto& connection) { return !connection->open(); });
    if (connections_.size() >= limits_.open_connections) close_oldest_idle();
    connections_.push_back(
        std::make_unique<Connection>(std::move(*socket), state_->pairing_key(), Clock::now()));
    // A loopback client has mostly sent its request by now: read it at once
    // rather than after another round of polling.
    receive_from(*connections_.back());
}

void BridgeServer::close_oldest_idle() {
    auto oldest = std::min_element(
        connections_.begin(), connections_.end(),
        [](const auto& a, const auto& b) { return a->last_progress < b->last_progress; });
    if (oldest != connections_.end()) connections_.erase(oldest);
}

void BridgeServer::receive_from(Connection& connection) {
    char chunk[kReceiveChunkBytes];
    const ssize_t received = ::recv(connection.fd.get(), chunk, sizeof chunk, 0);
    if (received < 0 && would_block(errno)) return;
    if (received <= 0) {
        act_on(connection, connection.reader.ended());
        return;
    }
    connection.last_progress = Clock::now();
    act_on(connection,
           connection.reader.received(std::string_view(chunk, static_cast<std::size_t>(received))));
}

void BridgeServer::expire(Connection& connection) {
    if (connection.sending()) {
        // The peer took nothing for the whole send time-out; there is nobody to tell.
        connection.close();
        return;
    }
    act_on(connection, connection.reader.ended());
}

void BridgeServer::act_on(Connection& connection, ReadOutcome outcome) {
    switch (outcome.action) {
        case ReadOutcome::Action::NeedMore:
            return;
        case ReadOutcome::Action::CloseSilently:
            connection.close();
            return;
        case ReadOutcome::Action::Answer:
            start_answer(connection, outcome.response);
            return;
        case ReadOutcome::Action::Pair:
            state_->mark_paired();
            start_answer(connection, responses::pairing_verified());
            return;
        case ReadOutcome::Action::Deliver: {
            const OrderKind kind = connection.reader.kind();
            BridgeResponse response = deliver_order_batch(*state_, kind, connection.reader.body());
            // The page hears about new real orders before the extension hears back.
            if (kind == OrderKind::Real && response.ok && response.accepted > 0)
                notify_orders_ready();
            start_answer(connection, response);
            return;
        }
    }
}

void BridgeServer::start_answer(Connection& connection, const BridgeResponse& response) {
    connection.answer = format_response(response);
    connection.last_progress = Clock::now();
    send_to(connection);
}

// Sends what the peer takes now, continuing after partial sends; the rest
// waits for the peer to be ready. A failed send just ends the connection:
// the peer is gone, and there is nobody to tell.
void BridgeServer::send_to(Connection& connection) {
    while (connection.answer_sent < connection.answer.size()) {
        const ssize_t sent = platform::send_without_sigpipe(
            connection.fd.get(), connection.answer.data() + connection.answer_sent,
            connection.answer.size() - connection.answer_sent);
        if (sent < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) return;
            break;
        }
        connection.answer_sent += static_cast<std::size_t>(sent);
        connection.last_progress = Clock::now();
    }
    connection.close();
}

void BridgeServer::notify_orders_ready() {
    if (!notify_real_orders_ready_) return;
    if (auto notified = notify_real_orders_ready_(); !notified) {
        core::print_error("Order notification failed; polling will recover: " + notified.error());
    }
}

}  // namespace parcelo::bridge
