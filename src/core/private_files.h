#pragma once

// Parcelo's own folders and files hold buyers' names, items and order ids,
// and the pairing key: no other user of the machine may read them. Folders
// are made 0700 and files 0600 whatever the file-creation mask, and what an
// earlier version made more open is tightened at start.

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <string>

namespace parcelo::core {

inline constexpr mode_t kPrivateDirectoryMode = 0700;
inline constexpr mode_t kPrivateFileMode = 0600;

// Creates `directory` with any missing parents, each new one 0700 whatever
// the file-creation mask and followed by a flush of its parent, so that the
// folder survives a power cut with the files saved in it. Folders that exist
// are left as they are. Returns 0 or an error number.
int create_private_directories(const std::filesystem::path& directory);

// ~/.tolvane, made private where it is missing, for the programs that Parcelo
// supervises: its path, or the text such a program complains with.
std::expected<std::filesystem::path, std::string> open_tolvane_directory();

// Takes group and other access away from the file or folder at `path`, which
// this process's user must own. A symbolic link at `path` is never followed.
// Answers the mode the entry had before, whether or not it changed; the error
// is an error number: ENOENT when nothing is there, ELOOP for a symbolic link,
// EPERM when another user owns it.
std::expected<mode_t, int> make_owner_only(const std::filesystem::path& path);

}  // namespace parcelo::core
