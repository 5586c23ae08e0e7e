#pragma once

// The process's one-line messages: notices on standard output, warnings and
// errors on standard error. Each line is flushed at once, so that whoever
// reads the streams (a terminal, a test, a log collector) sees it as it
// happens, even from a process that is about to be killed.

#include <string_view>

namespace parcelo::core {

void print_notice(std::string_view line);
void print_error(std::string_view line);

}  // namespace parcelo::core
