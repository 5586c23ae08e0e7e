#include "printing/performance_log.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace parcelo::printing {

std::string performance_line(std::string_view stage, std::chrono::steady_clock::duration elapsed) {
    // Whole milliseconds, rounded, written with integers: a locale set by the
    // window toolkit must not turn the decimal point into a comma.
    using std::chrono::milliseconds;
    const long long millis =
        std::chrono::round<milliseconds>(std::max(elapsed, decltype(elapsed)::zero())).count();
    std::string fraction = std::to_string(millis % 1000);
    fraction.insert(0, 3 - fraction.size(), '0');

    std::string line;
    line.append(kPerformanceTag).append(" ").append(stage).append(": ");
    line.append(std::to_string(millis / 1000)).append(".").append(fraction).append("s\n");
    return line;
}

void log_stage_time(std::string_view stage, std::chrono::steady_clock::time_point since) {
    const std::string line = performance_line(stage, std::chrono::steady_clock::now() - since);
    // One write for the whole line, so that lines from other threads do not
    // interleave with it.
    std::string_view rest = line;
    while (!rest.empty()) {
        ssize_t written = ::write(STDERR_FILENO, rest.data(), rest.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;  // nowhere to report a lost timing line
        rest.remove_prefix(static_cast<std::size_t>(written));
    }
}

}  // namespace parcelo::printing
