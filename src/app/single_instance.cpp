#include "app/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <expected>
#include <system_error>
#include <thread>
#include <utility>

#include "core/private_files.h"
#include "core/system_error.h"
#include "platform/platform.h"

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
        ssize_t sent = platform::send_without_sigpipe(fd, bytes.data(), bytes.size());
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

// How long a start waits for another copy's claim to finish.
constexpr auto kClaimLockWait = std::chrono::seconds(5);

// An exclusive flock on the lock file, held while one copy checks for
// another and claims the socket; released when it goes out of scope.
class ClaimLock {
  public:
    static std::expected<ClaimLock, std::string> take(const std::filesystem::path& path) {
        platform::FileDescriptor fd(
            ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (!fd.is_open()) {
            return std::unexpected("cannot open " + path.string() + ": " +
                                   core::last_system_error_text());
        }
        ClaimLock lock(std::move(fd));
        // Bounded: a lock that some other program holds on to must not keep
        // the application from starting at all.
        const auto deadline = std::chrono::steady_clock::now() + kClaimLockWait;
        while (::flock(lock.fd_.get(), LOCK_EX | LOCK_NB) != 0) {
            if (errno != EWOULDBLOCK && errno != EINTR) {
                return std::unexpected("cannot lock " + path.string() + ": " +
                                       core::last_system_error_text());
            }
            if (std::chrono::steady_clock::now() >= deadline) {
                return std::unexpected(path.string() + " stayed locked by another program");
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return lock;
    }
    ClaimLock(ClaimLock&&) noexcept = default;
    ClaimLock& operator=(ClaimLock&&) = delete;

  private:
    explicit ClaimLock(platform::FileDescriptor fd) : fd_(std::move(fd)) {}
    platform::FileDescriptor fd_;  // closing it releases the lock
};

// The user id of the process at the other end of a connected Unix socket.
std::expected<uid_t, std::string> peer_user(int connection) {
    auto user = platform::peer_user_id(connection);
    if (!user) return std::unexpected(core::system_error_text(user.error()));
    return *user;
}

void serve_connections(int listener, std::function<void(SecondCopy)> on_second_copy) {
    for (;;) {
        auto connection = platform::accept_connection(listener);
        if (!connection) {
            if (connection.error() == EINTR || connection.error() == ECONNABORTED) continue;
            // Descriptor exhaustion and the like pass; keep listening.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            continue;
        }
        // Only a copy run by this same user may bring the window forward.
        auto peer = peer_user(connection->get());
        if (!peer || *peer != ::getuid()) continue;
        std::string message = receive_all(connection->get());
        connection->reset();
        on_second_copy(decode_second_copy(message));
    }
}

}  // namespace

std::filesystem::path single_instance_socket_path(const std::filesystem::path& folder,
                                                  std::string_view bundle_identifier) {
    std::string name(bundle_identifier);
    for (char& c : name) {
        if (c == '.' || c == '-') c = '_';
    }
    return folder / (name + "_si.sock");
}

std::expected<std::filesystem::path, std::string> single_instance_folder(
    std::string_view bundle_identifier) {
    auto runtime = platform::user_runtime_directory();
    if (!runtime) return std::unexpected(runtime.error());
    const std::filesystem::path folder = *runtime / bundle_identifier;
    if (int failed = core::create_private_directories(folder)) {
        return std::unexpected("cannot create " + folder.string() + ": " +
                               core::system_error_text(failed));
    }
    // Whoever else could write there could stand in for this user's copy.
    auto made_private = core::make_owner_only(folder);
    if (!made_private) {
        return std::unexpected("cannot keep " + folder.string() +
                               " private: " + core::system_error_text(made_private.error()));
    }
    return folder;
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

std::filesystem::path single_instance_lock_path(const std::filesystem::path& socket_path) {
    return std::filesystem::path(socket_path).concat(".lock");
}

SingleInstanceGuard SingleInstanceGuard::claim(const std::filesystem::path& path,
                                               const SecondCopy& self) {
    sockaddr_un address;
    if (!make_address(path, address)) return unguarded("the socket path is too long");

    // The check and the claim happen under the lock, so that of two copies
    // started together exactly one becomes the first and the other finds it.
    auto lock = ClaimLock::take(single_instance_lock_path(path));
    if (!lock) return unguarded(lock.error());

    auto client = platform::open_socket(AF_UNIX, SOCK_STREAM);
    if (!client) return unguarded("no socket: " + core::system_error_text(client.error()));
    int connected =
        ::connect(client->get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
    const int connect_error = errno;
    if (connected == 0) {
        // Only a copy run by this same user gets this one's arguments.
        auto owner = peer_user(client->get());
        if (!owner)
            return unguarded("cannot tell who listens on " + path.string() + ": " + owner.error());
        if (*owner != ::getuid()) {
            return unguarded(path.string() + " is held by another user (uid " +
                             std::to_string(*owner) + ")");
        }
        send_all(client->get(), encode_second_copy(self));
        return SingleInstanceGuard(Outcome::HandedOver, -1, {});
    }
    if (connect_error != ENOENT && connect_error != ECONNREFUSED) {
        return unguarded("cannot reach " + path.string() + ": " +
                         core::system_error_text(connect_error));
    }

    // Nobody answers: whatever file is there was left by a copy that ended
    // without cleaning up.
    ::unlink(path.c_str());
    auto listener = platform::open_socket(AF_UNIX, SOCK_STREAM);
    if (!listener) return unguarded("no socket: " + core::system_error_text(listener.error()));
    if (::bind(listener->get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener->get(), 16) != 0) {
        return unguarded("cannot listen on " + path.string() + ": " +
                         core::last_system_error_text());
    }
    return SingleInstanceGuard(Outcome::Primary, listener->release(), {});
}

SingleInstanceGuard SingleInstanceGuard::unguarded(std::string reason) {
    return SingleInstanceGuard(Outcome::Unguarded, -1, std::move(reason));
}

SingleInstanceGuard::SingleInstanceGuard(SingleInstanceGuard&& other) noexcept
    : outcome_(other.outcome_),
      listener_(other.listener_),
      unguarded_reason_(std::move(other.unguarded_reason_)) {
    other.listener_ = -1;
}

SingleInstanceGuard::~SingleInstanceGuard() {
    // The listening socket lives as long as the process: the thread that
    // serves it is detached and reads it until the end.
}

void SingleInstanceGuard::serve(std::function<void(SecondCopy)> on_second_copy) {
    if (outcome_ != Outcome::Primary || listener_ < 0) return;
    try {
        // The single-instance thread: answers later copies of Parcelo, which
        // only ask for this one's window to come forward.
        std::thread(serve_connections, listener_, std::move(on_second_copy)).detach();
        listener_ = -1;
    } catch (const std::system_error&) {
        // Later copies then wait in the backlog and time out; this one runs on.
    }
}

}  // namespace parcelo::app
