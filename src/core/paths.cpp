/*
 * Builds a path under the home directory, or nullopt without one, and passes on the platform's
 * data directory or its error.
 */
#include "core/paths.h"

#include "core/bundle_identifier.h"
#include "platform/platform.h"

namespace parcelo::core {

std::optional<std::filesystem::path> tolvane_directory() {
    auto home = platform::home_directory();
    if (!home) return std::nullopt;
    return *home / ".tolvane";
}

std::expected<std::filesystem::path, std::string> app_data_directory() {
    return platform::application_data_directory(kBundleIdentifier);
}

}  // namespace parcelo::core
