#include "bridge/bridge_server.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "bridge/bridge_state.h"
#include "bridge/order_delivery.h"
#include "bridge/request_head.h"
#include "core/system_error.h"

namespace parcelo::bridge {
namespace {

#ifdef MSG_NOSIGNAL
constexpr int kSendFlags = MSG_NOSIGNAL;  // a peer that has gone must not end the process
#else
constexpr int kSendFlags = 0;
#endif

timeval to_timeval(std::chrono::milliseconds duration) {
    timeval value{};
    value.tv_sec = static_cast<time_t>(duration.count() / 1000);
    value.tv_usec = static_cast<suseconds_t>((duration.count() % 1000) * 1000);
    return value;
}

void set_timeouts(int connection, const BridgeTimeouts& timeouts) {
    timeval receive = to_timeval(timeouts.receive);
    timeval send = to_timeval(timeouts.send);
    ::setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &receive, sizeof receive);
    ::setsockopt(connection, SOL_SOCKET, SO_SNDTIMEO, &send, sizeof send);
#ifdef SO_NOSIGPIPE
    int on = 1;
    ::setsockopt(connection, SOL_SOCKET, SO_NOSIGPIPE, &on, sizeof on);
#endif
}

int accept_connection(int listener) {
#ifdef __linux__
    return ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
#else
    int connection = ::accept(listener, nullptr, nullptr);
    if (connection >= 0) ::fcntl(connection, F_SETFD, FD_CLOEXEC);
    return connection;
#endif
}

// Sends everything, continuing after partial sends and retrying interrupted
// ones. Any other failure or a time-out just ends the sending: the peer is
// gone or stuck, and there is nobody to tell.
void send_all(int connection, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t sent = ::send(connection, bytes.data(), bytes.size(), kSendFlags);
        if (sent < 0) {
            if (errno == EINTR) continue;
            return;
        }
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
}

}  // namespace

std::expected<std::unique_ptr<BridgeServer>, std::string> BridgeServer::create(
    int listener, std::shared_ptr<BridgeState> state, OrdersReadyNotifier notify_real_orders_ready,
    BridgeTimeouts timeouts) {
    int wake[2];
    if (::pipe(wake) != 0) return std::unexpected(core::last_system_error_text());
    for (int fd : wake) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    return std::unique_ptr<BridgeServer>(
        new BridgeServer(listener, wake[0], wake[1], std::move(state),
                         std::move(notify_real_orders_ready), timeouts));
}

BridgeServer::BridgeServer(int listener, int wake_read, int wake_write,
                           std::shared_ptr<BridgeState> state, OrdersReadyNotifier notify,
                           BridgeTimeouts timeouts)
    : listener_(listener),
      wake_read_(wake_read),
      wake_write_(wake_write),
      state_(std::move(state)),
      notify_real_orders_ready_(std::move(notify)),
      timeouts_(timeouts) {
    buffer_.reserve(kMaxRequestBytes + kReceiveChunkBytes);
}

BridgeServer::~BridgeServer() {
    ::close(wake_read_);
    ::close(wake_write_);
}

void BridgeServer::stop() {
    char byte = 0;
    while (::write(wake_write_, &byte, 1) < 0 && errno == EINTR) {
    }
}

void BridgeServer::run() {
    pollfd watched[2] = {{.fd = listener_, .events = POLLIN, .revents = 0},
                         {.fd = wake_read_, .events = POLLIN, .revents = 0}};
    for (;;) {
        if (::poll(watched, 2, -1) < 0) continue;  // interrupted: wait again
        if (watched[1].revents != 0) return;
        if (watched[0].revents & POLLNVAL) return;  // the listener was closed under us
        if ((watched[0].revents & POLLIN) == 0) continue;
        int connection = accept_connection(listener_);
        if (connection < 0) continue;  // a failed accept only costs that connection
        serve_connection(connection);
        ::close(connection);
    }
}

void BridgeServer::serve_connection(int connection) {
    set_timeouts(connection, timeouts_);
    if (std::optional<BridgeResponse> response = handle_request(connection)) {
        send_all(connection, format_response(*response));
    }
}

bool BridgeServer::receive_chunk(int connection) {
    const std::size_t before = buffer_.size();
    buffer_.resize(before + kReceiveChunkBytes);
    ssize_t received;
    do {
        received = ::recv(connection, buffer_.data() + before, kReceiveChunkBytes, 0);
    } while (received < 0 && errno == EINTR);
    buffer_.resize(before + (received > 0 ? static_cast<std::size_t>(received) : 0));
    return received > 0;
}

std::optional<BridgeResponse> BridgeServer::handle_request(int connection) {
    buffer_.clear();
    std::size_t head_length = 0;
    for (;;) {
        const std::size_t searched = buffer_.size();
        if (!receive_chunk(connection)) return std::nullopt;
        if (auto end = find_head_end(buffer_, searched)) {
            head_length = *end;
            break;
        }
        if (buffer_.size() > kMaxRequestBytes) return responses::request_too_large();
    }

    HeadDecision decision =
        decide_on_head(std::string_view(buffer_).substr(0, head_length), state_->pairing_key());
    switch (decision.action) {
        case HeadDecision::Action::Answer:
            return std::move(decision.response);
        case HeadDecision::Action::Pair:
            state_->mark_paired();
            return responses::pairing_verified();
        case HeadDecision::Action::ReadBody:
            break;
    }

    while (buffer_.size() - head_length < decision.body_length) {
        if (!receive_chunk(connection)) return responses::incomplete_request();
        if (buffer_.size() > kMaxRequestBytes) return responses::request_too_large();
    }
    // Bytes beyond the announced length are ignored.
    std::string_view body = std::string_view(buffer_).substr(head_length, decision.body_length);
    BridgeResponse response = deliver_order_batch(*state_, decision.kind, body);
    // The page hears about new real orders before the extension hears back.
    if (decision.kind == OrderKind::Real && response.ok && response.accepted > 0)
        notify_orders_ready();
    return response;
}

void BridgeServer::notify_orders_ready() {
    if (!notify_real_orders_ready_) return;
    if (auto notified = notify_real_orders_ready_(); !notified) {
        std::fprintf(stderr, "Order notification failed; polling will recover: %s\n",
                     notified.error().c_str());
    }
}

}  // namespace parcelo::bridge
