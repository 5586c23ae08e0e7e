/*
 * Sends the standard streams to files, prints through the console functions and compares the bytes
 * that arrive. The printing sits in inner blocks, so the real streams are back before the results
 * are checked and reported.
 */
#include "core/console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "core/durable_file.h"
#include "test_support/temp_dir.h"

namespace parcelo::core {
namespace {

// Points a standard stream's descriptor at a file while it lives.
class Redirected {
  public:
    // dup keeps the original stream open under a second number, so the destructor can put it back.
    Redirected(int fd, const std::filesystem::path& file) : fd_(fd), saved_(::dup(fd)) {
        const int target = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ::dup2(target, fd_);
        ::close(target);
    }
    ~Redirected() {
        ::dup2(saved_, fd_);
        ::close(saved_);
    }
    // A copy would restore the stream and close saved_ a second time.
    Redirected(const Redirected&) = delete;
    Redirected& operator=(const Redirected&) = delete;

  private:
    int fd_;
    int saved_;
};

TEST(Console, NoticesGoToStandardOutputAndErrorsToStandardErrorEachAsOneLine) {
    test_support::TempDir dir;
    {
        Redirected out(STDOUT_FILENO, dir.path() / "out");
        Redirected err(STDERR_FILENO, dir.path() / "err");
        print_notice("Whatnot monitor started");
        print_error("Could not restore a.json after a failed save: disk full");
        // An empty message still gives a line end.
        print_error("");
    }
    EXPECT_EQ(read_whole_file(dir.path() / "out").value(), "Whatnot monitor started\n");
    EXPECT_EQ(read_whole_file(dir.path() / "err").value(),
              "Could not restore a.json after a failed save: disk full\n\n");
}

TEST(Console, LinesFromManyThreadsStayWhole) {
    test_support::TempDir dir;
    const std::string line(300, 'x');
    constexpr int kThreads = 4;
    constexpr int kLines = 200;
    {
        Redirected err(STDERR_FILENO, dir.path() / "err");
        std::vector<std::thread> threads;
        for (int i = 0; i < kThreads; ++i) {
            threads.emplace_back([&] {
                for (int n = 0; n < kLines; ++n) print_error(line);
            });
        }
        // The threads must finish before err goes out of scope, or late lines would reach the real
        // stream.
        for (auto& thread : threads) thread.join();
    }
    // All 800 lines are alike, so thread order doesn't matter, but a line broken into by another
    // would misplace a line end.
    std::string expected;
    for (int n = 0; n < kThreads * kLines; ++n) expected += line + "\n";
    EXPECT_EQ(read_whole_file(dir.path() / "err").value(), expected);
}

}  // namespace
}  // namespace parcelo::core
