/*
 * Replaces a file by filling and flushing a temporary one, renaming it over the target and, on
 * request, flushing the directory; it also reads files up to a byte limit. write_file_durably
 * chains the step functions and stops at the first failure, which carries the step and its error
 * number. Each step first asks the process-wide injector, which a mutex guards, whether to fail.
 * The temporary file must be on the target's file system, since rename does not work across file
 * systems.
 */
#include "core/durable_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "core/system_error.h"
#include "platform/platform.h"

namespace parcelo::core {
namespace {

std::mutex injector_mutex;      // guards injector
DurableFaultInjector injector;  // empty outside fault-injection tests

// The injector runs with the mutex held, so it must not start a durable write or install another
// injector itself: the mutex is not recursive. It is given the temporary path for Create, Write
// and Flush, the target for Rename and the folder for DirectoryFlush.
int injected_fault(DurableStep step, const std::filesystem::path& path) {
    std::lock_guard lock(injector_mutex);
    return injector ? injector(step, path) : 0;
}

std::unexpected<DurableWriteError> failure(DurableStep step, int error_number) {
    return std::unexpected(DurableWriteError{step, error_number});
}

}  // namespace

const char* durable_step_name(DurableStep step) {
    switch (step) {
        case DurableStep::Create:
            return "create";
        case DurableStep::Write:
            return "write";
        case DurableStep::Flush:
            return "flush";
        case DurableStep::Rename:
            return "rename";
        case DurableStep::DirectoryFlush:
            return "directory flush";
    }
    return "unknown";
}

std::string DurableWriteError::text() const { return system_error_text(error_number); }

int write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        // After a short write only the rest is offered again: if 4 of 10 bytes were taken, the
        // next pass writes the remaining 6.
        bytes.remove_prefix(static_cast<size_t>(written));
    }
    return 0;
}

std::expected<void, DurableWriteError> write_temporary_file(const std::filesystem::path& temporary,
                                                            std::string_view bytes, mode_t mode,
                                                            bool exclusive) {
    if (int fault = injected_fault(DurableStep::Create, temporary)) {
        return failure(DurableStep::Create, fault);
    }
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (exclusive ? O_EXCL : O_TRUNC);
    platform::FileDescriptor fd(::open(temporary.c_str(), flags, mode));
    // Nothing is unlinked here: with O_EXCL the failure can mean that the file was already there
    // and belongs to another writer.
    if (!fd.is_open()) return failure(DurableStep::Create, errno);

    // From here on the file is this write's own: whatever fails removes it.
    // The mode is set outright: open's passes through the file-creation
    // mask, and a file reused by truncation keeps whatever mode it had.
    int error = ::fchmod(fd.get(), mode) == 0 ? 0 : errno;
    // The error is kept in a local because closing and unlinking can overwrite errno.
    if (error != 0) {
        fd.reset();
        ::unlink(temporary.c_str());
        return failure(DurableStep::Create, error);
    }
    // An injected fault skips the write but takes the same cleanup path as a real error.
    error = injected_fault(DurableStep::Write, temporary);
    if (error == 0) error = write_all(fd.get(), bytes);
    if (error != 0) {
        fd.reset();
        ::unlink(temporary.c_str());
        return failure(DurableStep::Write, error);
    }
    error = injected_fault(DurableStep::Flush, temporary);
    if (error == 0) error = platform::full_flush(fd.get());
    fd.reset();
    if (error != 0) {
        ::unlink(temporary.c_str());
        return failure(DurableStep::Flush, error);
    }
    return {};
}

std::expected<void, DurableWriteError> rename_file(const std::filesystem::path& from,
                                                   const std::filesystem::path& to) {
    if (int fault = injected_fault(DurableStep::Rename, to)) {
        return failure(DurableStep::Rename, fault);
    }
    if (::rename(from.c_str(), to.c_str()) != 0) return failure(DurableStep::Rename, errno);
    return {};
}

std::expected<void, DurableWriteError> flush_directory(const std::filesystem::path& directory) {
    if (int fault = injected_fault(DurableStep::DirectoryFlush, directory)) {
        return failure(DurableStep::DirectoryFlush, fault);
    }
    platform::FileDescriptor fd(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.is_open()) return failure(DurableStep::DirectoryFlush, errno);
    if (int error = platform::full_flush(fd.get()); error != 0) {
        return failure(DurableStep::DirectoryFlush, error);
    }
    return {};
}

std::expected<void, DurableWriteError> write_file_durably(const std::filesystem::path& target,
                                                          const std::filesystem::path& temporary,
                                                          std::string_view bytes,
                                                          const DurableWriteOptions& options) {
    if (auto written = write_temporary_file(temporary, bytes, options.mode, options.exclusive);
        !written) {
        return written;
    }
    if (auto renamed = rename_file(temporary, target); !renamed) {
        ::unlink(temporary.c_str());
        return renamed;
    }
    // The target already has its new contents here, so a failure below puts only the rename's
    // durability in doubt; nothing is rolled back.
    if (options.flush_directory) {
        auto parent = target.parent_path();
        // A bare file name has an empty parent path, which open would refuse, so the current
        // directory stands in.
        return flush_directory(parent.empty() ? std::filesystem::path(".") : parent);
    }
    return {};
}

std::expected<bool, int> remove_leftover_file(const std::filesystem::path& path) {
    if (::unlink(path.c_str()) == 0) return true;
    // A file that is already absent is an ordinary answer, not an error.
    if (errno == ENOENT) return false;
    return std::unexpected(errno);
}

std::expected<std::string, int> read_whole_file(const std::filesystem::path& path,
                                                std::size_t byte_limit) {
    platform::FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.is_open()) return std::unexpected(errno);
    return read_all(fd.get(), byte_limit);
}

std::expected<std::string, int> read_all(int fd, std::size_t byte_limit) {
    std::string contents;
    char buffer[65536];
    // One byte past the limit is enough to know the file is too large, so an
    // oversized file costs no more than that to turn down.
    while (contents.size() <= byte_limit) {
        const std::size_t room = byte_limit - contents.size();
        // With a limit of 10, the first read asks for 11 bytes. A 10-byte file then leaves room 0,
        // and the next read of 1 byte finds the end; an 11-byte file ends the loop with EFBIG.
        // Comparing room before adding one keeps the sum from overflowing when the limit is the
        // largest size_t.
        const std::size_t wanted = room < sizeof buffer ? room + 1 : sizeof buffer;
        ssize_t n = ::read(fd, buffer, wanted);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(errno);
        }
        if (n == 0) return contents;
        contents.append(buffer, static_cast<size_t>(n));
    }
    return std::unexpected(EFBIG);
}

ScopedDurableFaultInjector::ScopedDurableFaultInjector(DurableFaultInjector new_injector) {
    std::lock_guard lock(injector_mutex);
    injector = std::move(new_injector);
}

// Leaves no injector installed rather than bringing back an earlier one, so these objects must not
// be nested.
ScopedDurableFaultInjector::~ScopedDurableFaultInjector() {
    std::lock_guard lock(injector_mutex);
    injector = nullptr;
}

}  // namespace parcelo::core
