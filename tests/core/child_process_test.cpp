/*
 * Runs real programs through run_tool and checks both what the caller gets back and what the child
 * is given. The outcome has two levels: a tool that can't be started yields an error number, while
 * one that did start yields a result, even if it then failed or was killed. Small shell scripts
 * play the tool where output or exit matters, and system programs report on the input,
 * environment, descriptors and signals they received.
 */
#include "core/child_process.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "test_support/scoped_env.h"
#include "test_support/temp_dir.h"

namespace parcelo::core {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

class RunToolTest : public ::testing::Test {
  protected:
    // A shell script as the tool: the runner itself never uses a shell.
    std::filesystem::path script(const std::string& body) {
        // The counter gives each script its own name, so one test can make several in the same
        // directory.
        auto path = dir_.path() / ("tool" + std::to_string(++count_));
        // The unnamed stream closes at the end of this statement. Linux refuses to execute a file
        // that is still open for writing.
        std::ofstream(path) << "#!/bin/sh\n" << body;
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
        return path;
    }

    test_support::TempDir dir_;
    int count_ = 0;
};

TEST_F(RunToolTest, PassesTheExactArgumentVectorWithoutAShell) {
    auto tool = script("for a in \"$0\" \"$@\"; do printf '[%s]\\n' \"$a\"; done\n");
    const auto marker = dir_.path() / "marker";
    // A shell could run the touch command, expand the star and lose the empty argument. The exact
    // output and the missing marker file show that none of this happens.
    auto run =
        run_tool(tool, {"-d", "two words", "", "$(touch " + marker.string() + ")", "*", "--"});
    ASSERT_TRUE(run.has_value());
    EXPECT_TRUE(run->succeeded);
    EXPECT_EQ(run->standard_output, "[" + tool.string() + "]\n[-d]\n[two words]\n[]\n[$(touch " +
                                        marker.string() + ")]\n[*]\n[--]\n");
    EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST_F(RunToolTest, ExitStatusAndSignalsAreFailures) {
    struct Case {
        std::string body;
        bool succeeded;
        int exit_code;
        int signal_number;
    };
    // A tool that exits has signal number 0, and one killed by a signal has exit code -1, so the
    // two can be told apart. $$ is the script's own process id.
    const std::vector<Case> cases = {
        {"exit 0\n", true, 0, 0},
        {"exit 1\n", false, 1, 0},
        {"exit 255\n", false, 255, 0},
        {"kill -TERM $$\n", false, -1, SIGTERM},
        {"kill -KILL $$\n", false, -1, SIGKILL},
    };
    for (const auto& c : cases) {
        auto run = run_tool(script(c.body), {});
        ASSERT_TRUE(run.has_value()) << c.body;
        EXPECT_EQ(run->succeeded, c.succeeded) << c.body;
        EXPECT_EQ(run->exit_code, c.exit_code) << c.body;
        EXPECT_EQ(run->signal_number, c.signal_number) << c.body;
    }
}

TEST_F(RunToolTest, ToolsThatCannotStartReportTheErrorNumber) {
    auto not_executable = dir_.path() / "plain";
    std::ofstream(not_executable) << "#!/bin/sh\nexit 0\n";
    std::filesystem::permissions(not_executable, std::filesystem::perms::owner_read);
    struct Case {
        std::filesystem::path program;
        int error_number;
    };
    // A missing file gives ENOENT; a file without execute permission and a directory both give
    // EACCES.
    for (const auto& c : {Case{dir_.path() / "missing", ENOENT}, Case{not_executable, EACCES},
                          Case{dir_.path(), EACCES}}) {
        auto run = run_tool(c.program, {});
        ASSERT_FALSE(run.has_value()) << c.program;
        EXPECT_EQ(run.error(), c.error_number) << c.program;
    }
}

TEST_F(RunToolTest, CollectsLargeOutputOnBothStreamsWithoutStalling) {
    // Far beyond a pipe's buffer on each stream, written alternately, so a
    // runner that drained one pipe before the other would wait forever.
    auto tool = script(
        "i=0\n"
        "while [ $i -lt 64 ]; do\n"
        "  head -c 65536 /dev/zero | tr '\\0' o\n"
        "  head -c 65536 /dev/zero | tr '\\0' e >&2\n"
        "  i=$((i+1))\n"
        "done\n");
    auto run = run_tool(tool, {});
    ASSERT_TRUE(run.has_value());
    EXPECT_TRUE(run->succeeded);
    // 64 rounds of 65536 bytes make 4 MiB on each stream, and neither may lose bytes or mix with
    // the other.
    EXPECT_EQ(run->standard_output, std::string(64 * 65536, 'o'));
    EXPECT_EQ(run->standard_error, std::string(64 * 65536, 'e'));
}

TEST_F(RunToolTest, DecodesOutputLossily) {
    auto tool = script("printf 'ok \\303\\251 \\377 \\342\\202 end'\nprintf '\\300\\257' >&2\n");
    auto run = run_tool(tool, {});
    ASSERT_TRUE(run.has_value());
    // The character cut short, \342\202, becomes one replacement mark, but \300\257 becomes two:
    // \300 can't begin a character and \257 can't stand alone.
    EXPECT_EQ(run->standard_output, "ok \u00e9 \uFFFD \uFFFD end");
    EXPECT_EQ(run->standard_error, "\uFFFD\uFFFD");
}

TEST_F(RunToolTest, TheToolGetsEmptyInputOurEnvironmentAndNothingElseOfOurs) {
    test_support::ScopedEnv marker("PARCELO_TOOL_TEST", "inherited");
    // Deliberately without close-on-exec, and numbered well away from the
    // descriptors the shell opens for itself.
    int opened = ::open("/dev/null", O_RDONLY);
    int stray = ::fcntl(opened, F_DUPFD, 50);
    ::close(opened);
    ASSERT_GE(stray, 50);

    // The signal thread blocks these in every thread; the tool must not inherit that.
    sigset_t blocked, previous;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGTERM);
    sigaddset(&blocked, SIGINT);
    pthread_sigmask(SIG_BLOCK, &blocked, &previous);

    auto input = run_tool("/usr/bin/wc", {"-c"});
    auto environment = run_tool("/usr/bin/env", {});
    auto descriptors = run_tool("/bin/ls", {"/proc/self/fd"});
    auto mask = run_tool("/bin/grep", {"^SigBlk:", "/proc/self/status"});
    // Restored before the ASSERT below, since a failed one leaves the test at once and the signals
    // would stay blocked in this thread.
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    ::close(stray);

    ASSERT_TRUE(input && environment && descriptors && mask);
    EXPECT_EQ(input->standard_output, "0\n");
    EXPECT_THAT(environment->standard_output, HasSubstr("\nPARCELO_TOOL_TEST=inherited\n"));
    // 0, 1 and 2, and the one ls opened to read the folder.
    EXPECT_EQ(descriptors->standard_output, "0\n1\n2\n3\n");
    // The mask is in hexadecimal with one bit for each signal, so all zeros mean that none is
    // blocked.
    EXPECT_EQ(mask->standard_output, "SigBlk:\t0000000000000000\n");
}

}  // namespace
}  // namespace parcelo::core
