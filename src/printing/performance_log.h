#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace parcelo::printing {

// Marks the application's own timing lines on standard error.
inline constexpr std::string_view kPerformanceTag = "[Parcelo Performance]";

// "<tag> <stage>: <seconds with three decimals>s".
std::string performance_line(std::string_view stage, std::chrono::steady_clock::duration elapsed);

// Writes the line for `stage`, measured from `since`, to standard error.
void log_stage_time(std::string_view stage, std::chrono::steady_clock::time_point since);

}  // namespace parcelo::printing
