#pragma once

// How the spawned child's other descriptors get closed: the one step that
// linux.cpp and posix.cpp each do their own way for the spawn code that every
// POSIX system shares (posix_common.cpp). Used inside the seam only;
// callers above it see platform.h alone.

#include <spawn.h>

namespace parcelo::platform::detail {

// Adds to `actions` what closes, in the child, every descriptor above
// standard error, close-on-exec or not. Runs after the actions that set up
// the child's standard streams. Returns 0 or an error number.
int add_close_other_descriptors(posix_spawn_file_actions_t& actions);

}  // namespace parcelo::platform::detail
