#include "core/child_process.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <optional>
#include <string_view>

#include "core/unicode_text.h"
#include "platform/platform.h"

namespace parcelo::core {
namespace {

using Clock = std::chrono::steady_clock;

// Reads both pipes until each reports end of file, or until `deadline` (if
// any) has passed: then ETIMEDOUT. Returns 0 or an error number; on error
// the pipes are abandoned (closing them lets the tool run on with SIGPIPE or
// EPIPE) and the caller still reaps the tool.
int collect_outputs(platform::Pipe& out, platform::Pipe& err, std::string& out_bytes,
                    std::string& err_bytes, std::optional<Clock::time_point> deadline) {
    std::array<pollfd, 2> fds{{{out.read_end.get(), POLLIN, 0}, {err.read_end.get(), POLLIN, 0}}};
    std::array<std::string*, 2> sinks{&out_bytes, &err_bytes};
    char buffer[65536];
    int open_count = 2;
    while (open_count > 0) {
        int wait_ms = -1;
        if (deadline) {
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
            if (left <= 0) return ETIMEDOUT;
            wait_ms = static_cast<int>(std::min<long long>(left, 60'000));
        }
        if (::poll(fds.data(), fds.size(), wait_ms) < 0) {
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

int wait_for_exit(pid_t pid, int& status) {
    for (;;) {
        if (::waitpid(pid, &status, 0) == pid) return 0;
        if (errno != EINTR) return errno;
    }
}

}  // namespace

std::expected<ToolOutput, int> run_tool(const std::filesystem::path& program,
                                        const std::vector<std::string>& arguments,
                                        const std::vector<std::string>& environment_overrides,
                                        std::chrono::milliseconds time_limit) {
    const bool limited = time_limit > kNoTimeLimit;
    std::optional<Clock::time_point> deadline;
    if (limited) deadline = Clock::now() + time_limit;
    auto out = platform::open_pipe();
    if (!out) return std::unexpected(out.error());
    auto err = platform::open_pipe();
    if (!err) return std::unexpected(err.error());

    platform::SpawnOptions options;
    options.empty_standard_input = true;
    options.standard_output = out->write_end.get();
    options.standard_error = err->write_end.get();
    options.environment_overrides = environment_overrides;
    // Its own group, so that a kill at the limit reaches whatever it started.
    options.own_process_group = limited;
    auto pid = platform::spawn_process(program, arguments, options);
    if (!pid) return std::unexpected(pid.error());
    // Only the tool holds the write ends now, so end of file means it is done
    // writing (or has passed them on to its own children).
    out->write_end.reset();
    err->write_end.reset();

    std::string out_bytes;
    std::string err_bytes;
    int read_error = collect_outputs(*out, *err, out_bytes, err_bytes, deadline);
    out->read_end.reset();
    err->read_end.reset();
    const bool timed_out = read_error == ETIMEDOUT;
    // The group's id is the tool's: it is not reaped yet, so the id is
    // still its own.
    if (timed_out) ::kill(-*pid, SIGKILL);

    int status = 0;
    if (int rc = wait_for_exit(*pid, status)) return std::unexpected(rc);
    if (read_error != 0 && !timed_out) return std::unexpected(read_error);

    ToolOutput output;
    output.timed_out = timed_out;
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
