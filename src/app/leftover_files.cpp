/*
 * Gathers the temporary file paths of the bridge inboxes and the print queue into one list, then
 * tries to remove each one and reports the outcome on standard error.
 */
#include "app/leftover_files.h"

#include <filesystem>
#include <string>
#include <vector>

#include "bridge/bridge.h"
#include "core/console.h"
#include "core/durable_file.h"
#include "core/system_error.h"
#include "printing/queue_store.h"

namespace parcelo::app {

void remove_leftover_temporary_files() {
    std::vector<std::filesystem::path> files = bridge::inbox_temporary_files();
    // Without a data directory there is no queue file either; the queue's
    // commands report that themselves.
    if (auto queue_files = printing::queue_temporary_files()) {
        files.insert(files.end(), queue_files->begin(), queue_files->end());
    }
    for (const auto& file : files) {
        // The result has three cases: an error is printed and the loop moves on to the next file,
        // true is reported as a removal, and false prints nothing.
        auto removed = core::remove_leftover_file(file);
        if (!removed) {
            core::print_error("Could not remove temporary file left by an earlier run: " +
                              file.string() + ": " + core::system_error_text(removed.error()));
        } else if (*removed) {
            core::print_error("Removed temporary file left by an earlier run: " + file.string());
        }
    }
}

}  // namespace parcelo::app
