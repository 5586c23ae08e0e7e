#include "printing/performance_log.h"

#include <algorithm>

#include "core/console.h"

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
    line.append(std::to_string(millis / 1000)).append(".").append(fraction).append("s");
    return line;
}

void log_stage_time(std::string_view stage, std::chrono::steady_clock::time_point since) {
    core::print_error(performance_line(stage, std::chrono::steady_clock::now() - since));
}

}  // namespace parcelo::printing
