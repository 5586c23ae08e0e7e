// The watchdog checks every 10 seconds, so each of these tests waits through
// a few real checks; the cases are grouped to keep that to a handful.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app_fixture.h"
#include "monitor_scripts.h"

namespace parcelo::test_support {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using Stream = AppProcess::Stream;

constexpr auto kWithinTwoChecks = std::chrono::seconds(25);

TEST(MonitorSupervision, RestartsAfterAnyEndingUntilARestartFails) {
    AppWorld world(AppWorld::Monitor::Script, monitor_ending_first_with(0));
    PageAddress page;
    auto app = world.start_headless(page);
    ASSERT_NE(page.port, 0) << app->err();
    ASSERT_TRUE(app->wait_for(Stream::Out, "Whatnot monitor started\n"));

    // Ending with status 0 is an unexpected stop like any other.
    ASSERT_TRUE(
        app->wait_for_count(Stream::Out, "Whatnot monitor restarted\n", 1, kWithinTwoChecks));
    // Standard error is read apart from standard output, so its earlier line
    // may be taken in after the notice.
    ASSERT_TRUE(app->wait_for(Stream::Err, "Whatnot monitor stopped unexpectedly; restarting\n"));
    EXPECT_EQ(app->count(Stream::Err, "Whatnot monitor stopped unexpectedly; restarting\n"), 1u);
    ASSERT_TRUE(wait_for_starts(world.root(), 2));

    // Killed from outside: started again, in a new group of its own, with --watch.
    const MonitorStart second = monitor_starts(world.root()).back();
    ASSERT_EQ(::kill(second.pid, SIGKILL), 0);
    ASSERT_TRUE(
        app->wait_for_count(Stream::Out, "Whatnot monitor restarted\n", 2, kWithinTwoChecks));
    ASSERT_TRUE(wait_for_starts(world.root(), 3));
    const MonitorStart third = monitor_starts(world.root()).back();
    EXPECT_NE(third.pid, second.pid);
    EXPECT_EQ(third.process_group, third.pid);
    EXPECT_EQ(third.arguments, "--watch");

    // The executable is gone when it is next needed: the watchdog gives up.
    std::filesystem::remove(world.monitor_path());
    ASSERT_EQ(::kill(third.pid, SIGKILL), 0);
    ASSERT_TRUE(app->wait_for(Stream::Err,
                              "Monitor restart failed: No such file or directory (os error 2)\n",
                              kWithinTwoChecks));

    // Nothing is left to stop at exit, and nothing was started again.
    app->signal(SIGTERM);
    EXPECT_EQ(app->wait_exit(), 0);
    EXPECT_THAT(app->out(), Not(HasSubstr("Whatnot monitor stopped")));
    EXPECT_EQ(monitor_starts(world.root()).size(), 3u);
    EXPECT_EQ(app->count(Stream::Err, "Whatnot monitor stopped unexpectedly; restarting\n"), 3u);
}

TEST(MonitorSupervision, AnotherMonitorHoldingTheLockEndsSupervisionForGood) {
    AppWorld world(AppWorld::Monitor::Script, monitor_ending_with(75));
    PageAddress page;
    auto app = world.start_headless(page);
    ASSERT_NE(page.port, 0) << app->err();
    ASSERT_TRUE(app->wait_for(Stream::Err,
                              "Another Whatnot monitor owns the lock; watchdog stopping\n",
                              kWithinTwoChecks));

    app->signal(SIGTERM);
    EXPECT_EQ(app->wait_exit(), 0);
    EXPECT_EQ(app->count(Stream::Err, "Another Whatnot monitor owns the lock"), 1u);
    EXPECT_THAT(app->err(), Not(HasSubstr("restarting")));
    EXPECT_THAT(app->out(), Not(HasSubstr("Whatnot monitor stopped")));
    EXPECT_EQ(monitor_starts(world.root()).size(), 1u);
}

}  // namespace
}  // namespace parcelo::test_support
