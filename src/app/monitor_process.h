#pragma once

// Starting the Whatnot monitor as a child: the one invocation every start
// and restart uses.

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <string_view>

namespace parcelo::app {

// Starts `program` with the single argument `argument`, the environment,
// working directory and standard streams of this process, in a new process
// group of its own. No other descriptor of this process reaches the child.
// The error is an error number.
std::expected<pid_t, int> spawn_monitor(const std::filesystem::path& program,
                                        std::string_view argument = "--watch");

}  // namespace parcelo::app
