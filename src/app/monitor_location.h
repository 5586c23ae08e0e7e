#pragma once

// Where the Whatnot monitor is found, from the directory of the running
// parcelo executable.

#include <filesystem>

namespace parcelo::app {

// The monitor beside the executable (a build tree, a copied folder), or else
// in the private program directory of an installation (/usr/libexec/parcelo
// for /usr/bin/parcelo), found relative to the executable so that a package
// unpacked anywhere works as well. When neither exists the answer is the
// place beside the executable, which the missing-monitor message then names.
std::filesystem::path monitor_program_path(const std::filesystem::path& executable_directory);

// The order feed, found the same way.
std::filesystem::path order_feed_program_path(const std::filesystem::path& executable_directory);

}  // namespace parcelo::app
