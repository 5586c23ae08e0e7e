#pragma once

// The one seam to the operating system. Everything that differs between the
// systems Parcelo runs on is behind the functions below, in three kinds of
// file: posix_common.cpp holds what every POSIX system does alike;
// linux.cpp holds the calls that Linux does its own, faster or safer way,
// and posix.cpp the same functions with plain POSIX calls (the portable
// build uses it, and so can a port); linux_directories.cpp says where things
// are on a Linux desktop. A port adds its own directories file (macOS:
// ~/Library/Application Support, _NSGetExecutablePath) without changing any
// caller. What each function promises here holds on every system; where a
// result differs by system, the comment says so.
//
// Layering: this library depends on the C++ standard library and the
// operating system only. core and everything above it call into it, never the
// other way round; operator-facing texts and the application's own names
// (such as its bundle identifier) stay with the callers and are passed in.
//
// Plain POSIX calls that every supported system has (open, read, write,
// poll, bind, connect, flock, kill, waitpid, rename, fcntl) are used directly
// where they are needed; only what differs lives here.

#include <sys/types.h>

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_descriptor.h"

namespace parcelo::platform {

// --- Errors ---------------------------------------------------------------

// The system's own description of an error number, as strerror gives it, for
// any number and from any thread.
std::string error_description(int error_number);

// --- Directories ----------------------------------------------------------

// HOME when it is set and not empty, otherwise the home directory of the
// current user's account entry; nothing when neither gives one.
std::optional<std::filesystem::path> home_directory();

// The per-user directory of the application named `bundle_identifier`.
// Linux: $XDG_DATA_HOME/<id> when that is an absolute path, otherwise
// ~/.local/share/<id>. macOS: ~/Library/Application Support/<id>.
// Never created here. The error is a text for the operator.
std::expected<std::filesystem::path, std::string> application_data_directory(
    std::string_view bundle_identifier);

// The user's Downloads folder. Linux: $XDG_DOWNLOAD_DIR when absolute, else
// the entry of the XDG user-dirs file, else ~/Downloads. macOS: ~/Downloads.
// The folder may not exist; it is never created here. The error is a text for
// the operator.
std::expected<std::filesystem::path, std::string> downloads_directory();

// The user's temporary directory: $TMPDIR when set and not empty, else the
// system's own (/tmp on Linux, the per-user temporary folder on macOS).
std::filesystem::path temporary_directory();

// A folder of this user's for sockets and locks. Linux: $XDG_RUNTIME_DIR when
// it is an absolute path to a folder that this user owns and no one else may
// use; otherwise the user's cache folder ($XDG_CACHE_HOME when absolute, else
// ~/.cache), which others may be able to read, so the caller keeps a private
// folder of its own inside. macOS: the per-user temporary folder. Never
// created here. The error is a text for the operator.
std::expected<std::filesystem::path, std::string> user_runtime_directory();

// The directory that holds the running program's executable, with symbolic
// links resolved; nothing when the system cannot tell.
std::optional<std::filesystem::path> executable_directory();

// --- Files ----------------------------------------------------------------

// Flushes an open descriptor's data and metadata to permanent storage with the
// strongest flush the system has: fcntl(F_FULLFSYNC) where it exists (macOS
// needs it to get past the drive's cache), fsync otherwise. Retries while
// interrupted. Returns 0 or an error number.
int full_flush(int fd);

// --- Randomness -----------------------------------------------------------

// Fills `bytes` from the system's cryptographically secure random source.
// Returns 0 or an error number.
int fill_random_bytes(std::span<unsigned char> bytes);

// --- Pipes and sockets ----------------------------------------------------
// Every descriptor made here is close-on-exec from the start, so that no child
// started meanwhile on another thread inherits it. Sends on the sockets made
// here never raise SIGPIPE when the peer has gone (send_without_sigpipe).

enum class IoMode { Blocking, NonBlocking };

struct Pipe {
    FileDescriptor read_end;
    FileDescriptor write_end;
};

// A new pipe. The error is an error number.
std::expected<Pipe, int> open_pipe();

// socket(domain, type, protocol) as described above. The error is an error
// number.
std::expected<FileDescriptor, int> open_socket(int domain, int type, int protocol = 0,
                                               IoMode mode = IoMode::Blocking);

struct SocketPair {
    FileDescriptor first;
    FileDescriptor second;
};

// A connected pair of local stream sockets. The error is an error number.
std::expected<SocketPair, int> open_socket_pair();

// Accepts one connection on `listener`; the connection is made as described
// above, in `mode` whatever the listener's own. The error is the error number
// accept gave (EAGAIN, EINTR, ECONNABORTED and the like included).
std::expected<FileDescriptor, int> accept_connection(int listener, IoMode mode = IoMode::Blocking);

// send(fd, bytes, size, flags) on a socket made here, except that a peer that
// has gone fails it with EPIPE instead of raising SIGPIPE. Returns what send
// returns, with errno set likewise. Safe to call from a signal handler.
ssize_t send_without_sigpipe(int fd, const void* bytes, std::size_t size, int flags = 0);

// The user id of the process at the other end of a connected local socket,
// as the system vouches for it. The error is an error number.
std::expected<uid_t, int> peer_user_id(int connection);

// --- Child processes ------------------------------------------------------

struct SpawnOptions {
    // Standard input from /dev/null instead of this process's own.
    bool empty_standard_input = false;
    // Descriptors that become the child's standard output and error; -1 keeps
    // this process's own.
    int standard_output = -1;
    int standard_error = -1;
    // The child leads a new process group of its own, so that one signal to
    // the group reaches it and whatever it starts.
    bool own_process_group = false;
    // "NAME=value" entries that take the place of the variable of that name
    // in this process's environment, which the child otherwise gets whole.
    std::vector<std::string> environment_overrides;
    // Names of variables of this process's environment that the child does
    // not get.
    std::vector<std::string> environment_removals;
};

// Starts `program` directly from its path (no search, no shell) with the
// argument vector `program`, `arguments`..., in this process's working
// directory. Whatever this process blocks or ignores, the child starts with an
// empty signal mask and the default actions for SIGPIPE, SIGINT and SIGTERM.
// No descriptor of this process other than the child's three standard
// streams reaches it, close-on-exec or not (libraries open some without).
// Answers the child's process id, which the caller reaps; the error is an
// error number.
std::expected<pid_t, int> spawn_process(const std::filesystem::path& program,
                                        const std::vector<std::string>& arguments,
                                        const SpawnOptions& options = {});

}  // namespace parcelo::platform
