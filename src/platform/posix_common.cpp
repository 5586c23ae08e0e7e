// The part of the seam that every POSIX system does the same way: built into
// every configuration, beside the file of the system itself (linux.cpp,
// posix.cpp) and its directories.

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/descriptor_closing.h"
#include "platform/platform.h"

#if defined(__APPLE__)
#include <sys/random.h>  // getentropy; POSIX and glibc declare it in <unistd.h>
#endif

extern char** environ;

namespace parcelo::platform {
namespace {

// strerror_r comes in two forms: GNU's answers the text (in the buffer or a
// static one), POSIX's fills the buffer and answers 0 or an error number.
// Overloading on the result takes whichever the C library declares.
[[maybe_unused]] std::string strerror_result(const char* text, const char*) { return text; }
[[maybe_unused]] std::string strerror_result(int result, const char* buffer) {
    return result == 0 ? std::string(buffer) : std::string("Unknown error");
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
        if (int rc = detail::add_close_other_descriptors(actions_)) return rc;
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
// its name and without the removed ones. Holds the texts the returned
// pointers point into.
class ChildEnvironment {
  public:
    explicit ChildEnvironment(const SpawnOptions& options) : texts_(options.environment_overrides) {
        auto replaced = [&](std::string_view entry) {
            const std::string_view name = entry.substr(0, entry.find('='));
            auto named = [&](std::string_view text) {
                return text.starts_with(name) &&
                       (text.size() == name.size() || text[name.size()] == '=');
            };
            return std::ranges::any_of(options.environment_overrides, named) ||
                   std::ranges::any_of(options.environment_removals, named);
        };
        for (char** entry = environ; *entry != nullptr; ++entry) {
            if (!replaced(*entry)) pointers_.push_back(*entry);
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
    char buffer[256] = {};
    return strerror_result(strerror_r(error_number, buffer, sizeof buffer), buffer);
}

std::optional<std::filesystem::path> home_directory() {
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
        return std::filesystem::path(home);
    }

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

int fill_random_bytes(std::span<unsigned char> bytes) {
    // getentropy serves at most 256 bytes a call.
    constexpr std::size_t kMostPerCall = 256;
    for (std::size_t at = 0; at < bytes.size(); at += kMostPerCall) {
        if (::getentropy(bytes.data() + at, std::min(kMostPerCall, bytes.size() - at)) != 0) {
            return errno;
        }
    }
    return 0;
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

    ChildEnvironment environment(options);
    pid_t pid = -1;
    if (int rc = ::posix_spawn(&pid, program_text.c_str(), setup.actions(), setup.attributes(),
                               argv.data(), environment.get())) {
        return std::unexpected(rc);
    }
    return pid;
}

}  // namespace parcelo::platform
