/*
 * Tightens the data folders first and then the entries directly inside them, with one helper doing
 * both. The helper's answer decides whether a folder is listed at all; for the entries it is
 * ignored, so one failure does not stop the rest.
 */
#include "app/private_data.h"

#include <cerrno>
#include <filesystem>
#include <optional>
#include <vector>

#include "core/console.h"
#include "core/paths.h"
#include "core/private_files.h"
#include "core/system_error.h"

namespace parcelo::app {
namespace {

// Answers whether `path` is a folder of this user's to look into.
bool make_private(const std::filesystem::path& path) {
    auto before = core::make_owner_only(path);
    if (!before) {
        switch (before.error()) {
            // A path that does not exist is no problem to report, so this case stays silent.
            case ENOENT:
                return false;
            case ELOOP:
                // Whatever a link points at is not Parcelo's to change.
                core::print_error("Left " + path.string() +
                                  " as it is: it is a symbolic link, not Parcelo's own file");
                return false;
            case EPERM:
                core::print_error("Left " + path.string() +
                                  " as it is: it belongs to another user");
                return false;
            default:
                core::print_error("Could not make " + path.string() +
                                  " private: " + core::system_error_text(before.error()));
                return false;
        }
    }
    // The value is the mode from before the change: 0644 & 077 is 044 and prints a line, while
    // 0600 gives 0 and prints none.
    if ((*before & 077) != 0) {
        core::print_error("Made " + path.string() + " private to its owner");
    }
    return true;
}

}  // namespace

void make_data_private() {
    std::vector<std::filesystem::path> folders;
    if (auto tolvane = core::tolvane_directory()) folders.push_back(*tolvane);
    if (auto app_data = core::app_data_directory()) folders.push_back(*app_data);
    for (const auto& folder : folders) {
        // Skipping here keeps the entries behind a symbolic link or in another user's folder
        // untouched.
        if (!make_private(folder)) continue;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
            make_private(entry.path());
        }
    }
}

}  // namespace parcelo::app
