#include "app/console.h"

#include <cstdio>

namespace parcelo::app {
namespace {

void print_line(std::FILE* stream, std::string_view line) {
    // One locked write per line keeps lines from different threads whole.
    flockfile(stream);
    std::fwrite(line.data(), 1, line.size(), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
    funlockfile(stream);
}

}  // namespace

void print_notice(std::string_view line) { print_line(stdout, line); }
void print_error(std::string_view line) { print_line(stderr, line); }

}  // namespace parcelo::app
