#pragma once

#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <limits>
#include <span>
#include <string>
#include <string_view>

namespace parcelo::core {

// The steps of a durable write, in the order they happen.
enum class DurableStep { Create, Write, Flush, Rename, DirectoryFlush };

const char* durable_step_name(DurableStep step);

struct DurableWriteError {
    DurableStep step;
    int error_number;
    // The system error text for error_number.
    std::string text() const;
};

struct DurableWriteOptions {
    // Exactly these bits, whatever the file-creation mask: the stores keep
    // orders and keys, which only their owner may read.
    mode_t mode = 0600;
    // Fail when the temporary file already exists instead of truncating it.
    bool exclusive = false;
    // Flush the target's directory after the rename, so that the rename
    // itself survives a power cut and not only the file's contents.
    bool flush_directory = false;
};

// Creates `temporary` with exactly the permission bits `mode`, writes all of
// `bytes` (short writes continued, EINTR retried), flushes it to permanent
// storage and closes it. A failure after the creation removes the file.
std::expected<void, DurableWriteError> write_temporary_file(const std::filesystem::path& temporary,
                                                            std::string_view bytes, mode_t mode,
                                                            bool exclusive);

// Atomically renames `from` over `to`.
std::expected<void, DurableWriteError> rename_file(const std::filesystem::path& from,
                                                   const std::filesystem::path& to);

// Opens the directory read-only and flushes it to permanent storage.
std::expected<void, DurableWriteError> flush_directory(const std::filesystem::path& directory);

// The whole durable replacement of `target`: write_temporary_file, then
// rename_file, then (if asked) flush_directory. The file at `target` is at
// every moment either its previous or its new complete contents, and no
// failure leaves `temporary` behind.
std::expected<void, DurableWriteError> write_file_durably(const std::filesystem::path& target,
                                                          const std::filesystem::path& temporary,
                                                          std::string_view bytes,
                                                          const DurableWriteOptions& options);

// Writes all of `bytes` to `fd`, continuing after short writes and retrying
// interrupted ones. Returns 0 or an error number.
int write_all(int fd, std::string_view bytes);
inline int write_all(int fd, std::span<const std::uint8_t> bytes) {
    return write_all(fd,
                     std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// Removes a file that an earlier run left behind. Answers whether there was
// one; the error is an error number.
std::expected<bool, int> remove_leftover_file(const std::filesystem::path& path);

inline constexpr std::size_t kNoByteLimit = std::numeric_limits<std::size_t>::max();

// Reads the rest of an open file, at most `byte_limit` bytes, as
// read_whole_file does.
std::expected<std::string, int> read_all(
    int fd, std::size_t byte_limit = std::numeric_limits<std::size_t>::max());

// Reads a whole file of at most `byte_limit` bytes, reading no more than one
// byte past the limit. The error is an error number: ENOENT when the file is
// absent, EFBIG when it holds more than `byte_limit` bytes.
std::expected<std::string, int> read_whole_file(const std::filesystem::path& path,
                                                std::size_t byte_limit = kNoByteLimit);

// Test seam, in the manner of an I/O environment: while an injector is
// installed it is asked before every step of every durable write, and a
// non-zero answer fails that step with that error number, exactly as if the
// system call had. Only one injector is installed at a time.
using DurableFaultInjector = std::function<int(DurableStep, const std::filesystem::path&)>;

class ScopedDurableFaultInjector {
  public:
    explicit ScopedDurableFaultInjector(DurableFaultInjector injector);
    ~ScopedDurableFaultInjector();
    ScopedDurableFaultInjector(const ScopedDurableFaultInjector&) = delete;
    ScopedDurableFaultInjector& operator=(const ScopedDurableFaultInjector&) = delete;
};

}  // namespace parcelo::core
