// The functions that linux.cpp does with Linux's own calls, here with plain
// POSIX calls and what the BSDs and macOS add to them: descriptors made first
// and marked close-on-exec after, the peer's user from getpeereid, and the
// open descriptors found one by one for the spawned child to close.
//
// Marking close-on-exec after the descriptor exists leaves a moment in which
// another thread could start a child; spawn_process closes every descriptor
// the child was not given, so none of these reaches a child we start.

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "platform/descriptor_closing.h"
#include "platform/platform.h"

#if defined(__linux__)
#include <bsd/unistd.h>  // glibc lacks getpeereid; libbsd has the BSD call
#endif

namespace parcelo::platform {
namespace {

// Marks a descriptor close-on-exec and sets or clears its non-blocking flag:
// what accept hands out may carry the listener's flag, depending on the
// system. Returns 0 or an error number.
int set_descriptor_flags(int fd, IoMode mode) {
    if (::fcntl(fd, F_SETFD, FD_CLOEXEC) != 0) return errno;
    const int status = ::fcntl(fd, F_GETFL);
    if (status < 0) return errno;
    const int wanted = mode == IoMode::NonBlocking ? status | O_NONBLOCK : status & ~O_NONBLOCK;
    if (wanted != status && ::fcntl(fd, F_SETFL, wanted) != 0) return errno;
    return 0;
}

// Where the system has it (the BSDs, macOS), a socket option stops SIGPIPE
// for every send on the socket; elsewhere MSG_NOSIGNAL does it per send.
int keep_sigpipe_away([[maybe_unused]] int fd) {
#ifdef SO_NOSIGPIPE
    const int on = 1;
    if (::setsockopt(fd, SOL_SOCKET, SO_NOSIGPIPE, &on, sizeof on) != 0) return errno;
#endif
    return 0;
}

// Readies a descriptor made here as platform.h promises. Returns 0 or an
// error number.
int make_ready(int fd, IoMode mode, bool is_socket) {
    if (int error = set_descriptor_flags(fd, mode)) return error;
    return is_socket ? keep_sigpipe_away(fd) : 0;
}

std::expected<FileDescriptor, int> ready_socket(FileDescriptor socket, IoMode mode) {
    if (!socket.is_open()) return std::unexpected(errno);
    if (int error = make_ready(socket.get(), mode, true)) return std::unexpected(error);
    return socket;
}

// The highest descriptor number to look at: the limit on open descriptors,
// bounded so that a limit of "unlimited" still ends the walk.
int descriptor_limit() {
    constexpr long kWalkBound = 1 << 20;
    const long limit = ::sysconf(_SC_OPEN_MAX);
    return static_cast<int>(limit > 0 ? std::min(limit, kWalkBound) : kWalkBound);
}

}  // namespace

namespace detail {

// POSIX has no call that closes a range of descriptors. poll tells which
// numbers are open a block at a time (a closed one comes back POLLNVAL), and
// each open one gets a close action. One closed by another thread before the
// spawn fails its close action harmlessly on glibc; one opened meanwhile is
// close-on-exec when we made it.
int add_close_other_descriptors(posix_spawn_file_actions_t& actions) {
    std::array<pollfd, 256> block{};
    const int limit = descriptor_limit();
    for (int first = STDERR_FILENO + 1; first < limit; first += static_cast<int>(block.size())) {
        const int count = std::min(static_cast<int>(block.size()), limit - first);
        for (int i = 0; i < count; ++i) block[i] = pollfd{first + i, 0, 0};
        int ready;
        do {
            ready = ::poll(block.data(), static_cast<nfds_t>(count), 0);
        } while (ready < 0 && errno == EINTR);
        if (ready < 0) return errno;
        for (int i = 0; i < count; ++i) {
            if (block[i].revents & POLLNVAL) continue;
            if (int rc = ::posix_spawn_file_actions_addclose(&actions, block[i].fd)) return rc;
        }
    }
    return 0;
}

}  // namespace detail

std::expected<Pipe, int> open_pipe() {
    int fds[2];
    if (::pipe(fds) != 0) return std::unexpected(errno);
    Pipe pipe{FileDescriptor(fds[0]), FileDescriptor(fds[1])};
    for (int end : {fds[0], fds[1]}) {
        if (int error = make_ready(end, IoMode::Blocking, false)) return std::unexpected(error);
    }
    return pipe;
}

std::expected<FileDescriptor, int> open_socket(int domain, int type, int protocol, IoMode mode) {
    return ready_socket(FileDescriptor(::socket(domain, type, protocol)), mode);
}

std::expected<SocketPair, int> open_socket_pair() {
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0) return std::unexpected(errno);
    SocketPair pair{FileDescriptor(ends[0]), FileDescriptor(ends[1])};
    for (int end : {ends[0], ends[1]}) {
        if (int error = make_ready(end, IoMode::Blocking, true)) return std::unexpected(error);
    }
    return pair;
}

std::expected<FileDescriptor, int> accept_connection(int listener, IoMode mode) {
    return ready_socket(FileDescriptor(::accept(listener, nullptr, nullptr)), mode);
}

ssize_t send_without_sigpipe(int fd, const void* bytes, std::size_t size, int flags) {
#ifdef MSG_NOSIGNAL
    flags |= MSG_NOSIGNAL;
#endif
    return ::send(fd, bytes, size, flags);
}

std::expected<uid_t, int> peer_user_id(int connection) {
    uid_t user = 0;
    gid_t group = 0;
    if (::getpeereid(connection, &user, &group) != 0) return std::unexpected(errno);
    return user;
}

}  // namespace parcelo::platform
