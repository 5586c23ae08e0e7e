#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace parcelo::core {

// HOME when it is set and not empty, otherwise the home directory of the
// current user's account entry; nothing when neither gives one.
std::optional<std::filesystem::path> home_directory();

// ~/.tolvane: pairing key, inboxes and the monitor's status file.
std::optional<std::filesystem::path> tolvane_directory();

// The per-application data directory that holds the print queue files:
// $XDG_DATA_HOME/com.tolvane.desktop, by default ~/.local/share/com.tolvane.desktop.
// The error is a text for the operator.
std::expected<std::filesystem::path, std::string> app_data_directory();

// The user's Downloads folder: $XDG_DOWNLOAD_DIR, else the XDG user-dirs file,
// else ~/Downloads. The folder may not exist; it is never created here.
std::expected<std::filesystem::path, std::string> downloads_directory();

// The user's temporary directory: $TMPDIR when set and not empty, else /tmp.
std::filesystem::path temporary_directory();

}  // namespace parcelo::core
