#include "app/single_instance.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <thread>

namespace parcelo::app {
namespace {

// A handover is a directory and a few arguments; anything longer is not one.
constexpr std::size_t kMaxMessageBytes = 1 << 20;

bool make_address(const std::filesystem::path& path, sockaddr_un& address) {
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    const std::string text = path.string();
    if (text.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return true;
}

bool send_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

std::string receive_all(int fd) {
    // A copy that connects and then says nothing must not stall later ones.
    timeval timeout{3, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    std::string message;
    char buffer[4096];
    while (message.size() < kMaxMessageBytes) {
        ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        message.append(buffer, static_cast<std::size_t>(got));
    }
    return message;
}

void serve_connections(int listener, std::function<void(SecondCopy)> on_second_copy) {
    for (;;) {
        int connection = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            // Descriptor exhaustion and the like pass; keep listening.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            continue;
        }
        std::string message = receive_all(connection);
        ::close(connection);
        on_second_copy(decode_second_copy(message));
    }
}

}  // namespace

std::filesystem::path single_instance_socket_path(std::string_view bundle_identifier) {
    std::string name(bundle_identifier);
    for (char& c : name) {
        if (c == '.' || c == '-') c = '_';
    }
    return std::filesystem::path("/tmp") / (name + "_si.sock");
}

std::string encode_second_copy(const SecondCopy& copy) {
    std::string message = copy.working_directory;
    message.append(2, '\0');
    for (std::size_t i = 0; i < copy.arguments.size(); ++i) {
        if (i > 0) message.push_back('\0');
        message += copy.arguments[i];
    }
    return message;
}

SecondCopy decode_second_copy(std::string_view message) {
    SecondCopy copy;
    const std::size_t separator = message.find(std::string_view("\0\0", 2));
    if (separator == std::string_view::npos) {
        copy.working_directory = std::string(message);
        return copy;
    }
    copy.working_directory = std::string(message.substr(0, separator));
    std::string_view rest = message.substr(separator + 2);
    if (rest.empty()) return copy;
    for (;;) {
        const std::size_t end = rest.find('\0');
        copy.arguments.emplace_back(rest.substr(0, end));
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    return copy;
}

SingleInstanceGuard SingleInstanceGuard::claim(const std::filesystem::path& path,
                                               const SecondCopy& self) {
    sockaddr_un address;
    if (!make_address(path, address)) return {Outcome::Unguarded, -1};

    int client = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (client < 0) return {Outcome::Unguarded, -1};
    int connected = ::connect(client, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    const int connect_error = errno;
    if (connected == 0) {
        send_all(client, encode_second_copy(self));
        ::close(client);
        return {Outcome::HandedOver, -1};
    }
    ::close(client);
    if (connect_error != ENOENT && connect_error != ECONNREFUSED) return {Outcome::Unguarded, -1};

    // Nobody answers: whatever file is there was left by a copy that ended
    // without cleaning up.
    ::unlink(path.c_str());
    int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0) return {Outcome::Unguarded, -1};
    if (::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 16) != 0) {
        ::close(listener);
        return {Outcome::Unguarded, -1};
    }
    return {Outcome::Primary, listener};
}

SingleInstanceGuard::SingleInstanceGuard(SingleInstanceGuard&& other) noexcept
    : outcome_(other.outcome_), listener_(other.listener_) {
    other.listener_ = -1;
}

SingleInstanceGuard::~SingleInstanceGuard() {
    // The listening socket lives as long as the process: the thread that
    // serves it is detached and reads it until the end.
}

void SingleInstanceGuard::serve(std::function<void(SecondCopy)> on_second_copy) {
    if (outcome_ != Outcome::Primary || listener_ < 0) return;
    try {
        std::thread(serve_connections, listener_, std::move(on_second_copy)).detach();
        listener_ = -1;
    } catch (const std::system_error&) {
        // Later copies then wait in the backlog and time out; this one runs on.
    }
}

}  // namespace parcelo::app
