#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace parcelo::core {

// ~/.tolvane: pairing key, inboxes and the monitor's status file.
std::optional<std::filesystem::path> tolvane_directory();

// The per-application data directory that holds the print queue files: the
// platform's application data directory for the bundle identifier. The error
// is a text for the operator.
std::expected<std::filesystem::path, std::string> app_data_directory();

}  // namespace parcelo::core
