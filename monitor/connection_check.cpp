#include "monitor/connection_check.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/platform.h"

namespace parcelo::monitor {
namespace {

bool connect_one(const addrinfo& address, std::chrono::steady_clock::time_point deadline) {
    auto connection = platform::open_socket(address.ai_family, address.ai_socktype,
                                            address.ai_protocol, platform::IoMode::NonBlocking);
    if (!connection) return false;
    const int fd = connection->get();
    bool connected = ::connect(fd, address.ai_addr, address.ai_addrlen) == 0;
    if (!connected && errno == EINPROGRESS) {
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) break;
            pollfd waiting{fd, POLLOUT, 0};
            int ready = ::poll(&waiting, 1, static_cast<int>(left.count()));
            if (ready < 0 && errno == EINTR) continue;
            if (ready == 1) {
                int error = 0;
                socklen_t length = sizeof error;
                connected =
                    ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
            }
            break;
        }
    }
    return connected;
}

using Addresses = std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)>;

// One lookup, shared by the thread that runs it and the check that waits for
// it; whichever lets go last frees it.
struct Lookup {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;          // guarded by mutex
    addrinfo* addresses = nullptr;  // guarded by mutex; owned here until taken
    ~Lookup() {
        if (addresses != nullptr) ::freeaddrinfo(addresses);
    }
};

// Resolves `endpoint` by the deadline, or gives up on it. getaddrinfo has no
// time-out of its own and an unresponsive resolver holds it for half a
// minute or more, so it runs on a thread of its own that is left to finish
// by itself when the deadline passes first.
Addresses resolve_by(const Endpoint& endpoint, std::chrono::steady_clock::time_point deadline) {
    auto lookup = std::make_shared<Lookup>();
    try {
        std::thread([lookup, host = endpoint.host, port = endpoint.port] {
            addrinfo hints{};
            hints.ai_family = AF_UNSPEC;
            hints.ai_socktype = SOCK_STREAM;
            hints.ai_flags = AI_NUMERICSERV;
            addrinfo* addresses = nullptr;
            if (::getaddrinfo(host.c_str(), port.c_str(), &hints, &addresses) != 0) {
                addresses = nullptr;
            }
            std::lock_guard lock(lookup->mutex);
            lookup->addresses = addresses;
            lookup->finished = true;
            lookup->done.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        return Addresses(nullptr, &::freeaddrinfo);
    }
    std::unique_lock lock(lookup->mutex);
    lookup->done.wait_until(lock, deadline, [&] { return lookup->finished; });
    return Addresses(std::exchange(lookup->addresses, nullptr), &::freeaddrinfo);
}

}  // namespace

std::expected<Endpoint, std::string> parse_endpoint(std::string_view text) {
    const std::size_t colon = text.rfind(':');
    if (colon == std::string_view::npos)
        return std::unexpected("no port in \"" + std::string(text) + "\"");
    std::string_view host = text.substr(0, colon);
    const std::string_view port = text.substr(colon + 1);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
    }
    unsigned number = 0;
    auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), number);
    if (host.empty() || error != std::errc{} || end != port.data() + port.size() || number == 0 ||
        number > 65535) {
        return std::unexpected("not a host and port: \"" + std::string(text) + "\"");
    }
    return Endpoint{std::string(host), std::string(port)};
}

bool can_connect(const Endpoint& endpoint, std::chrono::milliseconds timeout) {
    // One bound for the whole check, name resolution included.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    Addresses addresses = resolve_by(endpoint, deadline);
    bool connected = false;
    for (addrinfo* address = addresses.get(); address != nullptr && !connected;
         address = address->ai_next) {
        connected = connect_one(*address, deadline);
    }
    return connected;
}

}  // namespace parcelo::monitor
