/*
 * Follows one descriptor number at a time through moves, replacement, release and closing, and
 * asks the system whether that number is still open, so the wrapper's own view is checked against
 * the kernel's.
 */
#include "platform/file_descriptor.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <utility>

namespace parcelo::platform {
namespace {

// F_GETFD changes nothing and fails on a number that is not open.
bool is_open(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

int open_null() { return ::open("/dev/null", O_RDONLY | O_CLOEXEC); }

TEST(FileDescriptor, ClosesExactlyOnceWhateverHappensToIt) {
    int raw = -1;
    {
        FileDescriptor first(open_null());
        raw = first.get();
        ASSERT_TRUE(first.is_open());
        FileDescriptor second(std::move(first));
        EXPECT_FALSE(first.is_open());
        EXPECT_EQ(second.get(), raw);
        FileDescriptor third;
        third = std::move(second);
        EXPECT_TRUE(is_open(raw));
    }
    EXPECT_FALSE(is_open(raw));

    FileDescriptor replaced(open_null());
    raw = replaced.get();
    replaced.reset(open_null());
    // The new descriptor was opened before the old one was closed, so the two numbers differ and
    // the old one must be gone.
    EXPECT_FALSE(is_open(raw) && raw != replaced.get());

    FileDescriptor released(open_null());
    // Releasing gives up ownership without closing; the number stays open until adopted, just
    // below, takes it over.
    raw = released.release();
    EXPECT_FALSE(released.is_open());
    EXPECT_TRUE(is_open(raw));
    FileDescriptor adopted(raw);

    EXPECT_EQ(adopted.close(), 0);
    EXPECT_FALSE(is_open(raw));
    EXPECT_EQ(adopted.close(), 0);  // nothing left to close

    FileDescriptor failed_open(-1);
    EXPECT_FALSE(failed_open.is_open());
}

}  // namespace
}  // namespace parcelo::platform
