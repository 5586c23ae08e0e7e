// parcelo-whatnot-monitor --watch: checks the connection to Whatnot every 15
// seconds and rewrites ~/.tolvane/whatnot-connection-status.json after each
// check. One monitor runs per user; a second one ends with status 75. It runs
// until it is signalled (the application sends SIGTERM to its process group).

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <string>
#include <string_view>
#include <thread>

#include "core/console.h"
#include "core/monitor_contract.h"
#include "core/private_files.h"
#include "core/system_error.h"
#include "monitor/connection_check.h"
#include "monitor/status_file.h"

namespace {

using namespace parcelo;

// The statuses with which main() ends itself. 64 stands for a wrong command line or an unusable
// endpoint and 1 for a directory or lock file that could not be used, so neither is mistaken for
// the status that reports another running monitor.
constexpr int kUsageStatus = 64;
constexpr int kFailureStatus = 1;
constexpr auto kCheckPeriod = std::chrono::seconds(15);
constexpr auto kConnectTimeout = std::chrono::seconds(5);
constexpr const char* kLockFileName = "whatnot-monitor.lock";

void complain(std::string_view text) {
    core::print_error(std::string(monitor::kMonitorExecutableName) + ": " + std::string(text));
}

// The test suite shortens the period through PARCELO_WHATNOT_CHECK_SECONDS;
// nothing else sets it.
std::chrono::seconds check_period() {
    // Only a whole decimal number from 1 to 3600 is taken. An empty text leaves end at its start,
    // "5s" stops before the s, and a number too large for long comes back as LONG_MAX and fails
    // the upper bound; each of these falls through to 15 seconds.
    if (const char* text = std::getenv("PARCELO_WHATNOT_CHECK_SECONDS")) {
        char* end = nullptr;
        const long seconds = std::strtol(text, &end, 10);
        if (end != text && *end == '\0' && seconds > 0 && seconds <= 3600) {
            return std::chrono::seconds(seconds);
        }
    }
    return kCheckPeriod;
}

std::int64_t now_in_seconds() { return static_cast<std::int64_t>(std::time(nullptr)); }

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 || argv[1] != monitor::kWatchArgument) {
        complain("usage: " + std::string(monitor::kMonitorExecutableName) + " " +
                 std::string(monitor::kWatchArgument));
        return kUsageStatus;
    }
    const char* endpoint_text = std::getenv("PARCELO_WHATNOT_ENDPOINT");
    // A variable that is set but empty counts as unset and selects the default. The null test has
    // to come first, because the pointer is dereferenced right after it.
    auto endpoint =
        monitor::parse_endpoint(endpoint_text && *endpoint_text ? std::string_view(endpoint_text)
                                                                : monitor::kDefaultEndpoint);
    if (!endpoint) {
        complain("PARCELO_WHATNOT_ENDPOINT: " + endpoint.error());
        return kUsageStatus;
    }

    auto directory = core::open_tolvane_directory();
    if (!directory) {
        complain(directory.error());
        return kFailureStatus;
    }

    // Held until the process ends; the system releases it however we end.
    const std::string lock_path = (*directory / kLockFileName).string();
    const int lock = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock < 0) {
        complain("Could not open " + lock_path + ": " + core::last_system_error_text());
        return kFailureStatus;
    }
    // LOCK_NB makes flock() return at once instead of waiting. EWOULDBLOCK alone means that
    // another process holds the lock; any other error is an ordinary failure.
    if (::flock(lock, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) {
            complain("another monitor is already running");
            return monitor::kAnotherMonitorStatus;
        }
        complain("Could not lock " + lock_path + ": " + core::last_system_error_text());
        return kFailureStatus;
    }

    const std::filesystem::path status_file = *directory / monitor::kStatusFileName;
    const auto period = check_period();
    monitor::ConnectionStatus status;
    // Taken over before the first write, since that write replaces the file: a failed first check
    // would otherwise put 0 over the earlier success.
    status.last_success = monitor::read_last_success(status_file);
    for (;;) {
        status.connected = monitor::can_connect(*endpoint, kConnectTimeout);
        status.last_check = now_in_seconds();
        // A success at 1000 sets both times to 1000; a failure at 1015 moves only last_check and
        // leaves last_success at 1000.
        if (status.connected) status.last_success = status.last_check;
        // A failed write is reported but does not end the loop; the next check writes the whole
        // status again.
        if (auto written = monitor::write_status(status_file, status); !written) {
            complain("Could not write the connection status: " + written.error());
        }
        // The pause starts after the check, so a check that uses up its 5 seconds puts about 20
        // seconds between two status writes.
        std::this_thread::sleep_for(period);
    }
}
