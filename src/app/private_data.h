#pragma once

// Start-up tightening of Parcelo's data folders. Earlier versions made them
// and their files with the default modes, which let any user of the machine
// read buyers' names, items and order ids.

namespace parcelo::app {

// Takes group and other access away from ~/.tolvane and the application data
// directory, and from every file and folder directly inside them. Only this
// user's own entries are changed and no symbolic link is followed; one line
// on standard error for each entry made private and each left open.
void make_data_private();

}  // namespace parcelo::app
