#include "core/console.h"

#include <cstdio>
#include <string>

namespace parcelo::core {
namespace {

void print_line(std::FILE* stream, std::string_view line) {
    // The line and its end go out in one write: standard error is unbuffered,
    // and another process sharing it (the monitor, a tool) must not see half
    // a line. The stream lock keeps lines from this process's threads whole.
    std::string whole;
    whole.reserve(line.size() + 1);
    whole.append(line).push_back('\n');
    flockfile(stream);
    std::fwrite(whole.data(), 1, whole.size(), stream);
    std::fflush(stream);
    funlockfile(stream);
}

}  // namespace

void print_notice(std::string_view line) { print_line(stdout, line); }
void print_error(std::string_view line) { print_line(stderr, line); }

}  // namespace parcelo::core
