#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>

#include "app_fixture.h"
#include "monitor_scripts.h"

namespace parcelo::test_support {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using Stream = AppProcess::Stream;

constexpr const char* kSocketPath = "/tmp/com_tolvane_desktop_si.sock";

bool can_connect_to_socket(const char* path) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, path);
    const bool connected =
        ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

TEST(Lifecycle, SecondCopyHandsOverAndEndsWithoutTouchingItsFiles) {
    AppWorld first_world;
    PageAddress page;
    auto first = first_world.start_headless(page);
    ASSERT_NE(page.port, 0) << first->err();

    AppWorld second_world;
    auto second = second_world.start();
    EXPECT_EQ(second->wait_exit(), 0);
    EXPECT_THAT(second->out(), Not(HasSubstr("Parcelo page:")));
    EXPECT_FALSE(std::filesystem::exists(second_world.tolvane()));

    // The first copy serves on.
    EXPECT_EQ(invoke(page, "chrome_pairing_verified").body, false);
    first->signal(SIGTERM);
    EXPECT_EQ(first->wait_exit(), 0);
}

TEST(Lifecycle, StaleSocketFileIsReplaced) {
    // A copy that crashed leaves its socket file, with nobody listening.
    ::unlink(kSocketPath);
    int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, kSocketPath);
    ASSERT_EQ(::bind(stale, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(stale);
    ASSERT_FALSE(can_connect_to_socket(kSocketPath));

    AppWorld world;
    PageAddress page;
    auto app = world.start_headless(page);
    ASSERT_NE(page.port, 0) << app->err();
    EXPECT_TRUE(can_connect_to_socket(kSocketPath));
}

TEST(Lifecycle, BridgePortHeldByAnotherProgramStopsStartUp) {
    int holder = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Earlier tests' connections may linger in TIME_WAIT on the port.
    const int reuse = 1;
    ::setsockopt(holder, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(17841);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(holder, 1), 0);

    AppWorld world(AppWorld::Monitor::Real);
    auto app = world.start();
    auto status = app->wait_exit();
    ::close(holder);
    ASSERT_TRUE(status);
    EXPECT_NE(*status, 0);
    EXPECT_THAT(app->err(), HasSubstr("Parcelo order bridge could not start on 127.0.0.1:17841: "
                                      "Address already in use (os error 98). Refusing to run "
                                      "without order delivery."));
    EXPECT_THAT(app->out(), Not(HasSubstr("Parcelo page:")));
    EXPECT_THAT(app->out(), Not(HasSubstr("Whatnot monitor started")));
}

TEST(Lifecycle, RunsWithoutAMissingMonitor) {
    AppWorld world(AppWorld::Monitor::Missing);
    PageAddress page;
    auto app = world.start_headless(page);
    ASSERT_NE(page.port, 0) << app->err();
    EXPECT_TRUE(app->wait_for(
        Stream::Err, "Whatnot adapter not found: " + world.monitor_path().string() + "\n"));
    app->signal(SIGTERM);
    EXPECT_EQ(app->wait_exit(), 0);
    EXPECT_THAT(app->out(), Not(HasSubstr("Whatnot monitor")));
}

TEST(Lifecycle, TemporaryFilesLeftByACrashAreRemovedBeforeTheFirstSave) {
    AppWorld world;
    const auto queue = world.root() / "data" / "com.tolvane.desktop" / "print-queue-v1.json";
    const std::vector<std::filesystem::path> leftovers = {
        world.tolvane() / "simulated-inbox.tmp", world.tolvane() / "real-inbox.tmp",
        std::filesystem::path(queue).concat(".tmp"), std::filesystem::path(queue).concat(".bak.tmp")};
    for (const auto& leftover : leftovers) write_file(leftover, "half writ");

    PageAddress page;
    auto app = world.start_headless(page);
    ASSERT_NE(page.port, 0) << app->err();
    for (const auto& leftover : leftovers) {
        EXPECT_FALSE(std::filesystem::exists(leftover)) << leftover;
        EXPECT_EQ(app->count(Stream::Err, "Removed temporary file left by an earlier run: " +
                                              leftover.string() + "\n"),
                  1u);
    }
    // Saves go through again, the first one creating the queue and the next
    // one its backup.
    for (int revision : {0, 1}) {
        const auto saved = invoke(page, "native_queue_save",
                                  {{"jobs", nlohmann::json::array()}, {"expectedRevision", revision}});
        EXPECT_EQ(saved.status, 200) << saved.body.dump();
        EXPECT_EQ(saved.body, revision + 1);
    }
}

class TerminationSignal : public ::testing::TestWithParam<int> {};

TEST_P(TerminationSignal, StopsTheMonitorGroupAndEndsWithStatusZero) {
    AppWorld world(AppWorld::Monitor::Script, watching_monitor());
    PageAddress page;
    auto app = world.start_headless(page);
    ASSERT_NE(page.port, 0) << app->err();
    ASSERT_TRUE(app->wait_for(Stream::Out, "Whatnot monitor started\n"));
    ASSERT_TRUE(wait_for_starts(world.root(), 1));
    const MonitorStart monitor = monitor_starts(world.root()).front();
    EXPECT_EQ(monitor.process_group, monitor.pid);
    EXPECT_EQ(monitor.arguments, "--watch");

    app->signal(GetParam());
    EXPECT_EQ(app->wait_exit(), 0);
    EXPECT_THAT(app->err(), HasSubstr("Parcelo received signal " + std::to_string(GetParam()) +
                                      "; shutting down\n"));
    EXPECT_THAT(app->out(), HasSubstr("Whatnot monitor stopped\n"));
    EXPECT_EQ(read_file(world.root() / "terms"), "term\n");
    EXPECT_NE(::kill(monitor.pid, 0), 0) << "the monitor outlived the application";
}

INSTANTIATE_TEST_SUITE_P(SigtermAndSigint, TerminationSignal, ::testing::Values(SIGTERM, SIGINT));

struct InboxCase {
    const char* file;
    const char* message;
};
void PrintTo(const InboxCase& c, std::ostream* out) { *out << c.file; }

class InvalidInbox : public ::testing::TestWithParam<InboxCase> {};

TEST_P(InvalidInbox, StopsStartUpAndLeavesTheFileUntouched) {
    AppWorld world;
    const auto inbox = world.tolvane() / GetParam().file;
    const std::string damaged = R"({"pending":[{"orderId":"12345678","buyer":"Ann")";
    write_file(inbox, damaged);

    auto app = world.start();
    auto status = app->wait_exit();
    ASSERT_TRUE(status);
    EXPECT_NE(*status, 0);
    EXPECT_THAT(app->err(), HasSubstr(GetParam().message));
    EXPECT_THAT(app->out(), Not(HasSubstr("Parcelo page:")));
    EXPECT_EQ(read_file(inbox), damaged);

    // Without the file the application starts with an empty inbox.
    std::filesystem::remove(inbox);
    PageAddress page;
    auto again = world.start_headless(page);
    ASSERT_NE(page.port, 0) << again->err();
}

INSTANTIATE_TEST_SUITE_P(
    SimulatedAndReal, InvalidInbox,
    ::testing::Values(InboxCase{"simulated-inbox.json",
                                "Saved inbox is invalid; refusing to lose orders"},
                      InboxCase{"real-inbox.json", "Real inbox invalid; refusing to lose orders"}));

}  // namespace
}  // namespace parcelo::test_support
