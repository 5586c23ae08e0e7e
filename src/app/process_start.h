#pragma once

// What the process does before anything else runs.

namespace parcelo::app {

// Opens each closed standard stream on /dev/null for reading and writing, so
// that no later descriptor takes its number by accident, and ignores SIGPIPE,
// so that writing to a peer that has gone fails with an error instead of
// ending the process.
void prepare_process();

}  // namespace parcelo::app
