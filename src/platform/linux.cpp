// The platform seam on Linux with glibc.

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/platform.h"

extern char** environ;

namespace parcelo::platform {
namespace {

std::optional<std::string> non_empty_env(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') return std::nullopt;
    return std::string(value);
}

std::optional<std::filesystem::path> absolute_env_path(const char* name) {
    auto value = non_empty_env(name);
    if (!value || value->front() != '/') return std::nullopt;
    return std::filesystem::path(*value);
}

constexpr const char* kNoHomeDirectory = "could not determine the home directory";

// Expands "$HOME/..." and "${HOME}/..." as xdg-user-dirs writes them; the file
// is a shell fragment but only this form is produced in practice.
std::optional<std::filesystem::path> read_user_dirs_download(const std::filesystem::path& home,
                                                             const std::filesystem::path& config) {
    std::ifstream in(config / "user-dirs.dirs");
    std::string line;
    while (std::getline(in, line)) {
        const std::string key = "XDG_DOWNLOAD_DIR=\"";
        if (!line.starts_with(key) || line.size() < key.size() + 1 || line.back() != '"') continue;
        std::string value = line.substr(key.size(), line.size() - key.size() - 1);
        for (const std::string prefix : {"$HOME", "${HOME}"}) {
            if (value.starts_with(prefix)) {
                value = home.string() + value.substr(prefix.size());
                break;
            }
        }
        if (value.empty() || value.front() != '/') return std::nullopt;
        return std::filesystem::path(value);
    }
    return std::nullopt;
}

int nonblocking_flag(IoMode mode) { return mode == IoMode::NonBlocking ? SOCK_NONBLOCK : 0; }

// Owns the spawn attribute objects so every exit path destroys them.
class SpawnSetup {
  public:
    SpawnSetup() {
        actions_ok_ = ::posix_spawn_file_actions_init(&actions_) == 0;
        attributes_ok_ = ::posix_spawnattr_init(&attributes_) == 0;
    }
    ~SpawnSetup() {
        if (actions_ok_) ::posix_spawn_file_actions_destroy(&actions_);
        if (attributes_ok_) ::posix_spawnattr_destroy(&attributes_);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    int prepare(const SpawnOptions& options) {
        if (!actions_ok_ || !attributes_ok_) return ENOMEM;
        if (options.empty_standard_input) {
            if (int rc = ::posix_spawn_file_actions_addopen(&actions_, STDIN_FILENO, "/dev/null",
                                                            O_RDONLY, 0)) {
                return rc;
            }
        }
        for (auto [from, to] : {std::pair{options.standard_output, STDOUT_FILENO},
                                std::pair{options.standard_error, STDERR_FILENO}}) {
            if (from < 0) continue;
            if (int rc = ::posix_spawn_file_actions_adddup2(&actions_, from, to)) return rc;
        }
        // Descriptors opened elsewhere without close-on-exec (by a library, or
        // a lock file) must not live on in the child.
        if (int rc = ::posix_spawn_file_actions_addclosefrom_np(&actions_, STDERR_FILENO + 1)) {
            return rc;
        }
        // The signal thread blocks SIGINT and SIGTERM in every thread, and the
        // process ignores SIGPIPE; a blocked mask and an ignored signal both
        // survive exec. The child gets a clean mask and default actions.
        sigset_t empty_mask;
        sigemptyset(&empty_mask);
        sigset_t default_signals;
        sigemptyset(&default_signals);
        for (int number : {SIGPIPE, SIGINT, SIGTERM}) sigaddset(&default_signals, number);
        if (int rc = ::posix_spawnattr_setsigmask(&attributes_, &empty_mask)) return rc;
        if (int rc = ::posix_spawnattr_setsigdefault(&attributes_, &default_signals)) return rc;
        short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
        if (options.own_process_group) {
            flags |= POSIX_SPAWN_SETPGROUP;
            if (int rc = ::posix_spawnattr_setpgroup(&attributes_, 0)) return rc;
        }
        return ::posix_spawnattr_setflags(&attributes_, flags);
    }

    const posix_spawn_file_actions_t* actions() const { return &actions_; }
    const posix_spawnattr_t* attributes() const { return &attributes_; }

  private:
    posix_spawn_file_actions_t actions_{};
    posix_spawnattr_t attributes_{};
    bool actions_ok_ = false;
    bool attributes_ok_ = false;
};

// The process's environment with each override in place of the variable of
// its name. Holds the texts the returned pointers point into.
class ChildEnvironment {
  public:
    explicit ChildEnvironment(const std::vector<std::string>& overrides) : texts_(overrides) {
        auto overridden = [&](std::string_view entry) {
            const std::string_view name = entry.substr(0, entry.find('=') + 1);
            for (const std::string& text : overrides) {
                if (text.starts_with(name)) return true;
            }
            return false;
        };
        for (char** entry = environ; *entry != nullptr; ++entry) {
            if (!overridden(*entry)) pointers_.push_back(*entry);
        }
        for (std::string& text : texts_) pointers_.push_back(text.data());
        pointers_.push_back(nullptr);
    }
    char* const* get() { return pointers_.data(); }

  private:
    std::vector<std::string> texts_;
    std::vector<char*> pointers_;
};

}  // namespace

std::string error_description(int error_number) {
    char buffer[256];
    // GNU strerror_r may return a static string instead of filling the buffer.
    return strerror_r(error_number, buffer, sizeof buffer);
}

std::optional<std::filesystem::path> home_directory() {
    if (auto home = non_empty_env("HOME")) return std::filesystem::path(*home);

    long size_hint = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size_hint > 0 ? static_cast<size_t>(size_hint) : 16384);
    passwd entry{};
    passwd* result = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &result) != 0 ||
        result == nullptr || result->pw_dir == nullptr || *result->pw_dir == '\0') {
        return std::nullopt;
    }
    return std::filesystem::path(result->pw_dir);
}

std::expected<std::filesystem::path, std::string> application_data_directory(
    std::string_view bundle_identifier) {
    if (auto data_home = absolute_env_path("XDG_DATA_HOME")) return *data_home / bundle_identifier;
    auto home = home_directory();
    if (!home) return std::unexpected(kNoHomeDirectory);
    return *home / ".local" / "share" / bundle_identifier;
}

std::expected<std::filesystem::path, std::string> downloads_directory() {
    if (auto dir = absolute_env_path("XDG_DOWNLOAD_DIR")) return *dir;
    auto home = home_directory();
    if (!home) return std::unexpected(kNoHomeDirectory);
    const std::filesystem::path config =
        absolute_env_path("XDG_CONFIG_HOME").value_or(*home / ".config");
    if (auto from_file = read_user_dirs_download(*home, config)) return *from_file;
    return *home / "Downloads";
}

std::filesystem::path temporary_directory() {
    if (auto tmp = non_empty_env("TMPDIR")) return std::filesystem::path(*tmp);
    return "/tmp";
}

std::expected<std::filesystem::path, std::string> user_runtime_directory() {
    if (auto runtime = absolute_env_path("XDG_RUNTIME_DIR")) {
        // Anyone who could write to it could take the guard over.
        struct stat status {};
        if (::lstat(runtime->c_str(), &status) == 0 && S_ISDIR(status.st_mode) &&
            status.st_uid == ::geteuid() && (status.st_mode & 077) == 0) {
            return *runtime;
        }
    }
    if (auto cache = absolute_env_path("XDG_CACHE_HOME")) return *cache;
    auto home = home_directory();
    if (!home) return std::unexpected(kNoHomeDirectory);
    return *home / ".cache";
}

std::optional<std::filesystem::path> executable_directory() {
    std::error_code error;
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error || !executable.has_parent_path()) return std::nullopt;
    return executable.parent_path();
}

int full_flush(int fd) {
    for (;;) {
#ifdef F_FULLFSYNC
        int rc = ::fcntl(fd, F_FULLFSYNC);
#else
        int rc = ::fsync(fd);
#endif
        if (rc == 0) return 0;
        if (errno != EINTR) return errno;
    }
}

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

std::expected<pid_t, int> spawn_process(const std::filesystem::path& program,
                                        const std::vector<std::string>& arguments,
                                        const SpawnOptions& options) {
    SpawnSetup setup;
    if (int rc = setup.prepare(options)) return std::unexpected(rc);

    std::string program_text = program.string();
    std::vector<std::string> argument_copies(arguments);  // posix_spawn takes char* const*
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 2);
    argv.push_back(program_text.data());
    for (std::string& argument : argument_copies) argv.push_back(argument.data());
    argv.push_back(nullptr);

    ChildEnvironment environment(options.environment_overrides);
    pid_t pid = -1;
    if (int rc = ::posix_spawn(&pid, program_text.c_str(), setup.actions(), setup.attributes(),
                               argv.data(), environment.get())) {
        return std::unexpected(rc);
    }
    return pid;
}

}  // namespace parcelo::platform
