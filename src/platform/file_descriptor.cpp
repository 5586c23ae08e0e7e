/*
 * Passes descriptors between owners by leaving -1 behind, so a descriptor given up is not closed
 * again by its former holder.
 */
#include "platform/file_descriptor.h"

#include <unistd.h>

#include <cerrno>
#include <utility>

namespace parcelo::platform {

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
}

int FileDescriptor::release() noexcept { return std::exchange(fd_, -1); }

void FileDescriptor::reset(int fd) noexcept {
    const int previous = std::exchange(fd_, fd < 0 ? -1 : fd);
    if (previous >= 0) ::close(previous);
}

int FileDescriptor::close() noexcept {
    // Released before closing, so a failed close still leaves the object empty.
    const int previous = release();
    if (previous < 0) return 0;
    return ::close(previous) == 0 ? 0 : errno;
}

}  // namespace parcelo::platform
