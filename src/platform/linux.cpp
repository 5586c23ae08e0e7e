// The calls that Linux (glibc) does its own way, where that way is atomic or
// cheaper than the plain POSIX one in posix.cpp: descriptors made
// close-on-exec in the call that makes them, the peer's credentials from the
// kernel, and one file action that closes every inherited descriptor.

#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "platform/descriptor_closing.h"
#include "platform/platform.h"

namespace parcelo::platform {
namespace {

int nonblocking_flag(IoMode mode) { return mode == IoMode::NonBlocking ? SOCK_NONBLOCK : 0; }

}  // namespace

namespace detail {

int add_close_other_descriptors(posix_spawn_file_actions_t& actions) {
    return ::posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
}

}  // namespace detail

std::expected<Pipe, int> open_pipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(errno);
    return Pipe{FileDescriptor(fds[0]), FileDescriptor(fds[1])};
}

std::expected<FileDescriptor, int> open_socket(int domain, int type, int protocol, IoMode mode) {
    FileDescriptor socket(::socket(domain, type | SOCK_CLOEXEC | nonblocking_flag(mode), protocol));
    if (!socket.is_open()) return std::unexpected(errno);
    return socket;
}

std::expected<SocketPair, int> open_socket_pair() {
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        return std::unexpected(errno);
    }
    return SocketPair{FileDescriptor(ends[0]), FileDescriptor(ends[1])};
}

std::expected<FileDescriptor, int> accept_connection(int listener, IoMode mode) {
    FileDescriptor connection(
        ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | nonblocking_flag(mode)));
    if (!connection.is_open()) return std::unexpected(errno);
    return connection;
}

ssize_t send_without_sigpipe(int fd, const void* bytes, std::size_t size, int flags) {
    return ::send(fd, bytes, size, flags | MSG_NOSIGNAL);
}

std::expected<uid_t, int> peer_user_id(int connection) {
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (::getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) {
        return std::unexpected(errno);
    }
    return credentials.uid;
}

}  // namespace parcelo::platform
