// The application laid out as a package installs it, parcelo in bin/ and its
// monitor in libexec/parcelo/, wherever that tree is unpacked.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include "app_fixture.h"
#include "monitor_scripts.h"

namespace parcelo::test_support {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using Stream = AppProcess::Stream;

TEST(InstalledLayout, StartsAndStopsTheMonitorFromThePrivateProgramDirectory) {
    AppWorld world(AppWorld::Monitor::Missing);
    const auto monitor = world.root() / "libexec/parcelo/parcelo-whatnot-monitor";
    write_file(monitor, watching_monitor());
    ::chmod(monitor.c_str(), 0755);

    PageAddress page;
    auto app = world.start_headless(page);
    ASSERT_NE(page.port, 0) << app->err();
    ASSERT_TRUE(app->wait_for(Stream::Out, "Whatnot monitor started\n")) << app->err();
    ASSERT_TRUE(wait_for_starts(world.root(), 1));
    EXPECT_EQ(monitor_starts(world.root()).front().arguments, "--watch");

    app->signal(SIGTERM);
    EXPECT_EQ(app->wait_exit(), 0);
    EXPECT_THAT(app->out(), HasSubstr("Whatnot monitor stopped\n"));
    EXPECT_THAT(app->err(), Not(HasSubstr("Whatnot adapter not found")));
}

}  // namespace
}  // namespace parcelo::test_support
