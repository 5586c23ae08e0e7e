#pragma once

// The one owner of an open file descriptor. Every descriptor the program
// opens is held by one of these from the moment it exists, so that no path,
// early return or exception can leak it or close it twice.

namespace parcelo::platform {

class FileDescriptor {
  public:
    FileDescriptor() = default;
    // Takes ownership of `fd`; a negative value holds nothing, so the result
    // of a failed open() can be handed in unchecked.
    explicit FileDescriptor(int fd) noexcept : fd_(fd < 0 ? -1 : fd) {}
    ~FileDescriptor() { reset(); }

    FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.release()) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept;
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return fd_; }
    bool is_open() const { return fd_ >= 0; }

    // Gives the descriptor up without closing it; the caller owns it now.
    int release() noexcept;

    // Closes what is held (ignoring any error) and holds `fd` instead.
    void reset(int fd = -1) noexcept;

    // Closes now and answers 0 or the error number. A failed close of a file
    // that was written can mean its data never reached it, so writers check
    // this instead of leaving the close to the destructor. The descriptor is
    // gone afterwards either way: close() is never retried.
    int close() noexcept;

  private:
    int fd_ = -1;
};

}  // namespace parcelo::platform
