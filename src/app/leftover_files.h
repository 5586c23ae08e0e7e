#pragma once

// Start-up housekeeping for the stores' temporary files. A save that fails
// removes its own temporary file, but a crash in the middle of one cannot,
// and the queue store creates its temporary files exclusively: one left
// behind would fail every later save.

namespace parcelo::app {

// Removes the temporary files of the queue store and of both inboxes, with
// one line on standard error for each file removed or that could not be.
// Only for the copy that holds the single-instance guard, or without the
// guard the bridge port, before anything can save: then no other copy can be
// in the middle of a save.
void remove_leftover_temporary_files();

}  // namespace parcelo::app
