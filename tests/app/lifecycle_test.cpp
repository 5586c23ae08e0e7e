#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>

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

TEST(Lifecycle, ASecondCopyHandsOverWhateverItWasGiven) {
    AppWorld first_world;
    PageAddress page;
    auto first = first_world.start_headless(page);
    ASSERT_NE(page.port, 0) << first->err();

    // Arguments are the running copy's business, and it ignores them.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--frobnicate"}, {"--headless", "--page-port", "none"}}) {
        AppWorld second_world;
        auto second = second_world.start(arguments);
        EXPECT_EQ(second->wait_exit(), 0) << arguments.front();
        EXPECT_EQ(second->err(), "") << arguments.front();
    }
    EXPECT_EQ(invoke(page, "chrome_pairing_verified").body, false);

    // Asking for the version starts nothing, so it is answered, not handed over.
    AppWorld version_world;
    auto version = version_world.start({"--version"});
    EXPECT_EQ(version->wait_exit(), 0);
    EXPECT_THAT(version->out(), HasSubstr(std::string("parcelo ") + PARCELO_VERSION));

    // Only the copy that would run complains about its arguments.
    first->signal(SIGTERM);
    ASSERT_EQ(first->wait_exit(), 0);
    AppWorld lone_world;
    auto lone = lone_world.start({"--frobnicate"});
    EXPECT_EQ(lone->wait_exit(), 2);
    EXPECT_THAT(lone->err(), HasSubstr("Usage: parcelo"));
}

TEST(Lifecycle, CopiesStartedTogetherLeaveExactlyOneRunning) {
    constexpr int kRounds = 5;
    constexpr int kCopies = 4;
    for (int round = 0; round < kRounds; ++round) {
        std::vector<std::unique_ptr<AppWorld>> worlds;
        std::vector<std::unique_ptr<AppProcess>> copies;
        for (int i = 0; i < kCopies; ++i) worlds.push_back(std::make_unique<AppWorld>());
        for (auto& world : worlds) copies.push_back(world->start());
        int running = 0;
        for (auto& copy : copies) {
            if (copy->line_starting("Parcelo page: ", 10s)) {
                ++running;
            } else {
                EXPECT_EQ(copy->wait_exit(), 0) << "round " << round << ": " << copy->err();
            }
        }
        EXPECT_EQ(running, 1) << "round " << round;
        for (auto& copy : copies) copy->signal(SIGTERM);
        for (auto& copy : copies) EXPECT_TRUE(copy->wait_exit());
    }
}

// The socket lives in a directory everyone can write to. A program of another
// user listening there gets nothing, and this copy runs on its own.
TEST(Lifecycle, ASocketHeldByAnotherUserIsNotHandedAnything) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to listen as another user";
    ::unlink(kSocketPath);
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t squatter = ::fork();
    ASSERT_GE(squatter, 0);
    if (squatter == 0) {
        ::close(ready[0]);
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(1);
        int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, kSocketPath);
        if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener, 16) != 0) {
            ::_exit(1);
        }
        (void)!::write(ready[1], "r", 1);
        for (;;) {
            int connection = ::accept(listener, nullptr, nullptr);
            char buffer[4096];
            while (connection >= 0 && ::read(connection, buffer, sizeof buffer) > 0) {
            }
            if (connection >= 0) ::close(connection);
        }
    }
    ::close(ready[1]);
    char byte = 0;
    const bool listening = ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);

    if (listening) {
        AppWorld world;
        PageAddress page;
        auto app = world.start_headless(page);
        EXPECT_NE(page.port, 0) << app->err();
        EXPECT_TRUE(app->wait_for(
            Stream::Err, "Running without the single-instance guard: " + std::string(kSocketPath) +
                             " is held by another user (uid 65534)\n"))
            << app->err();
    }
    ::kill(squatter, SIGKILL);
    ::waitpid(squatter, nullptr, 0);
    ::unlink(kSocketPath);
    ASSERT_TRUE(listening) << "the other user's listener did not start";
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
        std::filesystem::path(queue).concat(".tmp"),
        std::filesystem::path(queue).concat(".bak.tmp")};
    for (const auto& leftover : leftovers) write_file(leftover, "half writ");

    PageAddress page;
    auto app = world.start_headless(page);
    ASSERT_NE(page.port, 0) << app->err();
    for (const auto& leftover : leftovers) {
        EXPECT_FALSE(std::filesystem::exists(leftover)) << leftover;
        const std::string line =
            "Removed temporary file left by an earlier run: " + leftover.string() + "\n";
        // Standard error is read on its own, perhaps behind the page line.
        EXPECT_TRUE(app->wait_for(Stream::Err, line)) << app->err();
        EXPECT_EQ(app->count(Stream::Err, line), 1u);
    }
    // Saves go through again, the first one creating the queue and the next
    // one its backup.
    for (int revision : {0, 1}) {
        const auto saved =
            invoke(page, "native_queue_save",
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

// A monitor that has moved into another process group is still stopped, and
// the exit does not wait for it without end.
TEST(Lifecycle, TheExitStopsAMonitorThatLeftItsProcessGroup) {
    AppWorld world(
        AppWorld::Monitor::Script,
        "#!/usr/bin/perl\n"
        "use POSIX ();\n"
        "my $root = $ENV{PARCELO_TEST_ROOT};\n"
        "POSIX::setpgid(0, getpgrp(getppid())) or die \"setpgid: $!\";\n"
        "$SIG{TERM} = sub { open(my $f, '>>', \"$root/terms\"); print $f \"term\\n\";"
        " close $f; exit 0 };\n"
        "open(my $s, '>>', \"$root/starts\"); print $s \"$$ \" . getpgrp(0) . \" @ARGV\\n\";"
        " close $s;\n"
        "sleep 1 while 1;\n");
    PageAddress page;
    auto app = world.start_headless(page);
    ASSERT_NE(page.port, 0) << app->err();
    ASSERT_TRUE(wait_for_starts(world.root(), 1)) << app->err();
    const MonitorStart monitor = monitor_starts(world.root()).front();
    ASSERT_NE(monitor.process_group, monitor.pid);

    app->signal(SIGTERM);
    const auto status = app->wait_exit(30s);
    if (!status) ::kill(monitor.pid, SIGKILL);
    EXPECT_EQ(status, 0);
    EXPECT_THAT(app->out(), HasSubstr("Whatnot monitor stopped\n"));
    EXPECT_EQ(read_file(world.root() / "terms"), "term\n");
    EXPECT_NE(::kill(monitor.pid, 0), 0) << "the monitor outlived the application";
}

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
