/*
 * Picks a companion program's path by testing two places relative to the given executable
 * directory; the two public functions differ only in the program name they pass on.
 */
#include "app/monitor_location.h"

#include <system_error>

#include "core/monitor_contract.h"
#include "core/order_feed_contract.h"

namespace parcelo::app {
namespace {

std::filesystem::path private_program_path(const std::filesystem::path& executable_directory,
                                           std::string_view name) {
    const std::filesystem::path beside = executable_directory / name;
    // Folds ".." as text, without asking the disk: /usr/bin/../libexec becomes /usr/libexec.
    const std::filesystem::path installed =
        (executable_directory / PARCELO_PRIVATE_PROGRAM_DIR / name).lexically_normal();
    std::error_code error;
    // With the error_code overloads a failed lookup counts as absent instead of throwing.
    if (!std::filesystem::exists(beside, error) && std::filesystem::exists(installed, error)) {
        return installed;
    }
    return beside;
}

}  // namespace

std::filesystem::path monitor_program_path(const std::filesystem::path& executable_directory) {
    return private_program_path(executable_directory, monitor::kMonitorExecutableName);
}

std::filesystem::path order_feed_program_path(const std::filesystem::path& executable_directory) {
    return private_program_path(executable_directory, orders::kOrderFeedExecutableName);
}

}  // namespace parcelo::app
