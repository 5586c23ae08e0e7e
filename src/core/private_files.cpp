#include "core/private_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "core/durable_file.h"
#include "core/paths.h"
#include "core/system_error.h"
#include "platform/file_descriptor.h"

namespace parcelo::core {

int create_private_directories(const std::filesystem::path& directory) {
    std::error_code error;
    if (std::filesystem::is_directory(directory, error)) return 0;
    // Only a parent that is missing altogether is made; one that is there
    // but no folder lets mkdir below give its own answer (ENOTDIR).
    const auto parent = directory.parent_path();
    if (!parent.empty() && parent != directory &&
        !std::filesystem::exists(std::filesystem::symlink_status(parent, error))) {
        if (int failed = create_private_directories(parent)) return failed;
    }
    if (::mkdir(directory.c_str(), kPrivateDirectoryMode) != 0) {
        if (errno != EEXIST) return errno;
        // Made meanwhile by someone else: left as it is, like any other. A
        // file (or a dangling link) of that name is no folder to make things
        // in, and mkdir's own answer says so.
        return std::filesystem::is_directory(directory, error) ? 0 : EEXIST;
    }
    // mkdir's mode passes through the file-creation mask; a mask that takes
    // the owner's own bits would leave a folder nobody can use.
    if (::chmod(directory.c_str(), kPrivateDirectoryMode) != 0) return errno;
    // The new folder's entry is in its parent: until the parent is flushed a
    // power cut can take the folder, and every file saved durably in it since.
    if (auto flushed = flush_directory(parent.empty() ? std::filesystem::path(".") : parent);
        !flushed) {
        return flushed.error().error_number;
    }
    return 0;
}

std::expected<mode_t, int> make_owner_only(const std::filesystem::path& path) {
    // O_NOFOLLOW fails on a link at `path` itself; O_NONBLOCK keeps a FIFO
    // put there from holding the open up.
    platform::FileDescriptor fd(
        ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd.is_open()) return std::unexpected(errno);
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0) return std::unexpected(errno);
    if (status.st_uid != ::geteuid()) return std::unexpected(EPERM);
    const mode_t before = status.st_mode & 07777;
    if ((before & 077) != 0 && ::fchmod(fd.get(), before & ~mode_t{077}) != 0) {
        return std::unexpected(errno);
    }
    return before;
}

std::expected<std::filesystem::path, std::string> open_tolvane_directory() {
    auto directory = tolvane_directory();
    if (!directory) return std::unexpected(std::string("HOME directory unavailable"));
    if (int failed = create_private_directories(*directory)) {
        return std::unexpected("Could not create " + directory->string() + ": " +
                               system_error_text(failed));
    }
    return *directory;
}

}  // namespace parcelo::core
