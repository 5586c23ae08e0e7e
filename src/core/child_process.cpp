#include "core/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <string_view>

#include "core/unicode_text.h"

extern char** environ;

namespace parcelo::core {
namespace {

class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() { reset(); }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }
    void reset(int fd = -1) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_ = -1;
};

struct Pipe {
    FileDescriptor read_end;
    FileDescriptor write_end;
};

int open_pipe(Pipe& pipe) {
    int fds[2];
    // Close-on-exec, so that no other child started meanwhile inherits an end
    // and keeps the pipe open after this tool has exited.
    if (::pipe2(fds, O_CLOEXEC) != 0) return errno;
    pipe.read_end.reset(fds[0]);
    pipe.write_end.reset(fds[1]);
    return 0;
}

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

    int prepare(int stdout_fd, int stderr_fd) {
        if (!actions_ok_ || !attributes_ok_) return ENOMEM;
        if (int rc = ::posix_spawn_file_actions_addopen(&actions_, STDIN_FILENO, "/dev/null",
                                                        O_RDONLY, 0)) {
            return rc;
        }
        if (int rc = ::posix_spawn_file_actions_adddup2(&actions_, stdout_fd, STDOUT_FILENO)) {
            return rc;
        }
        if (int rc = ::posix_spawn_file_actions_adddup2(&actions_, stderr_fd, STDERR_FILENO)) {
            return rc;
        }
        // Descriptors opened elsewhere without close-on-exec (a listening
        // socket, a lock file) must not live on in a print tool.
        if (int rc = ::posix_spawn_file_actions_addclosefrom_np(&actions_, STDERR_FILENO + 1)) {
            return rc;
        }
        // The signal thread blocks SIGINT and SIGTERM in every thread, and a
        // blocked mask survives exec; the tool gets a clean mask and the
        // default SIGPIPE action instead.
        sigset_t empty_mask;
        sigemptyset(&empty_mask);
        sigset_t default_signals;
        sigemptyset(&default_signals);
        sigaddset(&default_signals, SIGPIPE);
        if (int rc = ::posix_spawnattr_setsigmask(&attributes_, &empty_mask)) return rc;
        if (int rc = ::posix_spawnattr_setsigdefault(&attributes_, &default_signals)) return rc;
        return ::posix_spawnattr_setflags(&attributes_,
                                          POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    }

    const posix_spawn_file_actions_t* actions() const { return &actions_; }
    const posix_spawnattr_t* attributes() const { return &attributes_; }

private:
    posix_spawn_file_actions_t actions_{};
    posix_spawnattr_t attributes_{};
    bool actions_ok_ = false;
    bool attributes_ok_ = false;
};

// Reads both pipes until each reports end of file. Returns 0 or an error
// number; on error the pipes are abandoned (closing them lets the tool run on
// with SIGPIPE or EPIPE) and the caller still reaps the tool.
int collect_outputs(Pipe& out, Pipe& err, std::string& out_bytes, std::string& err_bytes) {
    std::array<pollfd, 2> fds{{{out.read_end.get(), POLLIN, 0}, {err.read_end.get(), POLLIN, 0}}};
    std::array<std::string*, 2> sinks{&out_bytes, &err_bytes};
    char buffer[65536];
    int open_count = 2;
    while (open_count > 0) {
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        for (std::size_t i = 0; i < fds.size(); ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n < 0) {
                if (errno == EINTR || errno == EAGAIN) continue;
                return errno;
            }
            if (n == 0) {
                fds[i].fd = -1;  // poll ignores negative descriptors
                --open_count;
                continue;
            }
            sinks[i]->append(buffer, static_cast<std::size_t>(n));
        }
    }
    return 0;
}

// The process's environment with each override in place of the variable of
// its name. Holds the texts the returned pointers point into.
class ToolEnvironment {
public:
    explicit ToolEnvironment(const std::vector<std::string>& overrides) : texts_(overrides) {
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

int wait_for_exit(pid_t pid, int& status) {
    for (;;) {
        if (::waitpid(pid, &status, 0) == pid) return 0;
        if (errno != EINTR) return errno;
    }
}

}  // namespace

std::expected<ToolOutput, int> run_tool(const std::filesystem::path& program,
                                        const std::vector<std::string>& arguments,
                                        const std::vector<std::string>& environment_overrides) {
    Pipe out;
    Pipe err;
    if (int rc = open_pipe(out)) return std::unexpected(rc);
    if (int rc = open_pipe(err)) return std::unexpected(rc);

    SpawnSetup setup;
    if (int rc = setup.prepare(out.write_end.get(), err.write_end.get())) return std::unexpected(rc);

    std::vector<char*> argv;
    argv.reserve(arguments.size() + 2);
    std::string program_text = program.string();
    argv.push_back(program_text.data());
    std::vector<std::string> argument_copies(arguments);  // posix_spawn takes char* const*
    for (std::string& argument : argument_copies) argv.push_back(argument.data());
    argv.push_back(nullptr);

    ToolEnvironment environment(environment_overrides);
    pid_t pid = -1;
    if (int rc = ::posix_spawn(&pid, program_text.c_str(), setup.actions(), setup.attributes(),
                               argv.data(), environment.get())) {
        return std::unexpected(rc);
    }
    // Only the tool holds the write ends now, so end of file means it is done
    // writing (or has passed them on to its own children).
    out.write_end.reset();
    err.write_end.reset();

    std::string out_bytes;
    std::string err_bytes;
    int read_error = collect_outputs(out, err, out_bytes, err_bytes);
    out.read_end.reset();
    err.read_end.reset();

    int status = 0;
    if (int rc = wait_for_exit(pid, status)) return std::unexpected(rc);
    if (read_error != 0) return std::unexpected(read_error);

    ToolOutput output;
    if (WIFEXITED(status)) {
        output.exit_code = WEXITSTATUS(status);
        output.succeeded = output.exit_code == 0;
    } else if (WIFSIGNALED(status)) {
        output.signal_number = WTERMSIG(status);
    }
    output.standard_output = decode_utf8_lossy(out_bytes);
    output.standard_error = decode_utf8_lossy(err_bytes);
    return output;
}

}  // namespace parcelo::core
