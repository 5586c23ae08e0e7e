/*
 * Starts and stops real copies of the application and checks what they do at both ends of their
 * life. Start-up covers the single-instance guard, held ports, damaged inboxes, leftovers of a
 * crash and file modes; the end covers signals and the monitor process. Each SessionWorld has
 * files of its own but shares one runtime folder, which is how copies from different worlds find
 * each other. For the same reason a test that starts a new copy needs the previous one to have
 * ended. Tests read the output streams and exit status, and often the files on disk.
 */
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

// The runtime folder of the user who runs these tests: each copy started
// here finds the others there, whatever its home.
const std::filesystem::path& shared_runtime_directory() {
    // Static, so the folder is made once and lasts until the test program ends; every world of
    // this program gets the same one.
    static const TempDir runtime;
    ::chmod(runtime.path().c_str(), 0700);
    return runtime.path();
}

std::filesystem::path single_instance_folder() {
    return shared_runtime_directory() / "com.tolvane.desktop";
}

// A world in the same login session as every other one of these tests.
class SessionWorld : public AppWorld {
  public:
    // Without arguments the world has no monitor, so tests about other matters do not start one.
    explicit SessionWorld(Monitor monitor = Monitor::Missing, const std::string& script = "")
        : AppWorld(monitor, script) {
        // Has to be set before start, since a process receives its environment when it is
        // launched.
        environment()["XDG_RUNTIME_DIR"] = shared_runtime_directory().string();
    }
};

std::string socket_path() {
    return (single_instance_folder() / "com_tolvane_desktop_si.sock").string();
}

// True only when somebody listens on the path. A socket file left behind refuses the connection
// and a missing one cannot be found; both give false.
bool can_connect_to_socket(const std::string& path) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path and its terminating zero must fit into sun_path, which has 108 bytes on Linux.
    std::strcpy(address.sun_path, path.c_str());
    const bool connected =
        ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

TEST(Lifecycle, SecondCopyHandsOverAndEndsWithoutTouchingItsFiles) {
    SessionWorld first_world;
    PageAddress page;
    auto first = first_world.start_headless(page);
    ASSERT_NE(page.port, 0) << first->err();

    SessionWorld second_world;
    // Uses start and not start_headless, because this copy is expected to end without announcing a
    // page.
    auto second = second_world.start();
    EXPECT_EQ(second->wait_exit(), 0);
    EXPECT_THAT(second->out(), Not(HasSubstr("Parcelo page:")));
    // The folder was never created, so the copy handed over before it set up any data.
    EXPECT_FALSE(std::filesystem::exists(second_world.tolvane()));

    // The first copy serves on.
    EXPECT_EQ(invoke(page, "chrome_pairing_verified").body, false);
    first->signal(SIGTERM);
    EXPECT_EQ(first->wait_exit(), 0);
}

TEST(Lifecycle, ASecondCopyHandsOverWhateverItWasGiven) {
    SessionWorld first_world;
    PageAddress page;
    auto first = first_world.start_headless(page);
    ASSERT_NE(page.port, 0) << first->err();

    // Arguments are the running copy's business, and it ignores them.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--frobnicate"}, {"--headless", "--page-port", "none"}}) {
        // Each set of arguments gets a fresh world. The second set has a page port that is not a
        // number, and status 0 with empty standard error shows that the copy which hands over does
        // not judge it.
        SessionWorld second_world;
        auto second = second_world.start(arguments);
        EXPECT_EQ(second->wait_exit(), 0) << arguments.front();
        EXPECT_EQ(second->err(), "") << arguments.front();
    }
    EXPECT_EQ(invoke(page, "chrome_pairing_verified").body, false);

    // Asking for the version starts nothing, so it is answered, not handed over.
    SessionWorld version_world;
    auto version = version_world.start({"--version"});
    EXPECT_EQ(version->wait_exit(), 0);
    EXPECT_THAT(version->out(), HasSubstr(std::string("parcelo ") + PARCELO_VERSION));

    // Only the copy that would run complains about its arguments.
    first->signal(SIGTERM);
    ASSERT_EQ(first->wait_exit(), 0);
    SessionWorld lone_world;
    auto lone = lone_world.start({"--frobnicate"});
    // The same argument gave status 0 while another copy was running; alone, the copy has to act
    // on it and ends with 2.
    EXPECT_EQ(lone->wait_exit(), 2);
    EXPECT_THAT(lone->err(), HasSubstr("Usage: parcelo"));
}

TEST(Lifecycle, CopiesStartedTogetherLeaveExactlyOneRunning) {
    // A race may be lost only now and then, so four copies are started together five times.
    constexpr int kRounds = 5;
    constexpr int kCopies = 4;
    for (int round = 0; round < kRounds; ++round) {
        // Declared before the copies, so the processes are destroyed before the worlds they run
        // in.
        std::vector<std::unique_ptr<SessionWorld>> worlds;
        std::vector<std::unique_ptr<AppProcess>> copies;
        for (int i = 0; i < kCopies; ++i) worlds.push_back(std::make_unique<SessionWorld>());
        // All worlds exist already, so nothing slow stands between one start and the next and the
        // copies really compete.
        for (auto& world : worlds) copies.push_back(world->start());
        int running = 0;
        for (auto& copy : copies) {
            // The winner prints its page line. A copy that handed over ends without one, and its
            // status must then be 0.
            if (copy->line_starting("Parcelo page: ", 10s)) {
                ++running;
            } else {
                EXPECT_EQ(copy->wait_exit(), 0) << "round " << round << ": " << copy->err();
            }
        }
        EXPECT_EQ(running, 1) << "round " << round;
        // The winner has to be gone before the next round, or all four new copies would hand over
        // to it. The copies that ended by themselves are signalled as well, and here only the fact
        // of ending is checked.
        for (auto& copy : copies) copy->signal(SIGTERM);
        for (auto& copy : copies) EXPECT_TRUE(copy->wait_exit());
    }
}

// Where the guard once lived, in the /tmp that every user can write to:
// another user's lock file or listener there used to switch the guard off.
// Now they make no difference, and neither does anything else in /tmp.
TEST(Lifecycle, NoOtherUserCanSwitchTheGuardOff) {
    const std::string old_socket = "/tmp/com_tolvane_desktop_si.sock";
    const std::string old_lock = old_socket + ".lock";
    std::filesystem::remove_all(old_lock);
    // A directory at this path cannot be opened for writing as a lock file would be.
    std::filesystem::create_directory(old_lock);  // unusable as a lock file
    pid_t squatter = -1;
    // Only root can become another user. In an ordinary run the listener is left out and the
    // directory above is the only obstacle.
    if (::geteuid() == 0) {
        ::unlink(old_socket.c_str());
        int ready[2];
        // The child writes one byte when it is listening, so the application is not started before
        // the obstacle is in place.
        ASSERT_EQ(::pipe(ready), 0);
        squatter = ::fork();
        ASSERT_GE(squatter, 0);
        if (squatter == 0) {
            ::close(ready[0]);
            // The group is changed first, because after setuid the process no longer has the right
            // to do it.
            if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(1);
            int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::strcpy(address.sun_path, old_socket.c_str());
            // Failing here, the child leaves without writing. The parent has closed its own
            // writing end, so its read then meets the end of the pipe and returns 0 instead of
            // waiting. _exit keeps the child from running the exit handlers of the test program it
            // was forked from.
            if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
                ::listen(listener, 16) != 0) {
                ::_exit(1);
            }
            (void)!::write(ready[1], "r", 1);
            // Accepts and closes connections until it is killed, like a listener that answers
            // nothing useful.
            for (;;) ::close(::accept(listener, nullptr, nullptr));
        }
        ::close(ready[1]);
        char byte = 0;
        // Not fatal, like the checks after it, so that the test goes on to the clean-up at its end
        // and the child is not left running.
        EXPECT_EQ(::read(ready[0], &byte, 1), 1) << "the other user's listener did not start";
        ::close(ready[0]);
    }

    SessionWorld world;
    const auto leftover = world.tolvane() / "real-inbox.tmp";
    write_file(leftover, "half writ");
    PageAddress page;
    auto app = world.start_headless(page);
    EXPECT_NE(page.port, 0) << app->err();
    SessionWorld second_world;
    auto second = second_world.start();
    EXPECT_EQ(second->wait_exit(), 0) << second->err();
    EXPECT_FALSE(std::filesystem::exists(leftover));
    app->signal(SIGTERM);
    EXPECT_EQ(app->wait_exit(), 0);
    // Status 0 of the second copy shows that the guard worked; the missing message shows that the
    // application never fell back to running without it.
    EXPECT_THAT(app->err(), Not(HasSubstr("Running without the single-instance guard")));

    // The child never ends by itself. It is killed, then waited for so that no zombie remains, and
    // its socket file is removed.
    if (squatter > 0) {
        ::kill(squatter, SIGKILL);
        ::waitpid(squatter, nullptr, 0);
        ::unlink(old_socket.c_str());
    }
    std::filesystem::remove_all(old_lock);
}

// Without the guard, the leftovers of a crash are still removed: once the
// bridge port shows that no other copy runs.
TEST(Lifecycle, WithoutTheGuardLeftoversAreRemovedOnceThePortIsHeld) {
    SessionWorld world;
    // Longer than a socket address can be.
    world.environment()["XDG_RUNTIME_DIR"] = "";
    // One folder name of 120 characters already exceeds the 108 bytes of a Linux socket address,
    // however short the path of the world is.
    world.environment()["XDG_CACHE_HOME"] = (world.root() / std::string(120, 'c')).string();
    const auto leftover = world.tolvane() / "simulated-inbox.tmp";
    write_file(leftover, "half writ");
    PageAddress page;
    auto app = world.start_headless(page);
    ASSERT_NE(page.port, 0) << app->err();
    EXPECT_THAT(app->err(), HasSubstr("Running without the single-instance guard: the socket "
                                      "path is too long"));
    EXPECT_FALSE(std::filesystem::exists(leftover));
    // Standard error is collected separately from the page line, so the message is waited for and
    // not expected at once.
    EXPECT_TRUE(app->wait_for(
        Stream::Err, "Removed temporary file left by an earlier run: " + leftover.string() + "\n"))
        << app->err();
    app->signal(SIGTERM);
    EXPECT_EQ(app->wait_exit(), 0);
}

// Makes the leftover by hand: bind creates the file and close does not remove it. Any earlier file
// has to go first, because bind fails on a path that exists.
TEST(Lifecycle, StaleSocketFileIsReplaced) {
    // A copy that crashed leaves its socket file, with nobody listening.
    std::filesystem::create_directories(single_instance_folder());
    ::unlink(socket_path().c_str());
    int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, socket_path().c_str());
    ASSERT_EQ(::bind(stale, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(stale);
    // Confirms the starting point: the file refuses connections, so the success at the end can
    // only come from the new copy's listener.
    ASSERT_FALSE(can_connect_to_socket(socket_path()));

    SessionWorld world;
    PageAddress page;
    auto app = world.start_headless(page);
    ASSERT_NE(page.port, 0) << app->err();
    // The same path now leads to a listener, without anyone having removed the old file by hand.
    EXPECT_TRUE(can_connect_to_socket(socket_path()));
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
    // Listening is what makes the port unavailable: on Linux, two sockets with SO_REUSEADDR may be
    // bound to one address as long as neither of them listens.
    ASSERT_EQ(::listen(holder, 1), 0);

    // The world has a monitor, so the missing start message below says something: start-up stopped
    // before the monitor was launched.
    SessionWorld world(AppWorld::Monitor::Real);
    auto app = world.start();
    // The holder is closed only after this wait, or the application could still get the port.
    auto status = app->wait_exit();
    ::close(holder);
    ASSERT_TRUE(status);
    EXPECT_NE(*status, 0);
    // 98 is the Linux number of the error for an address in use.
    EXPECT_THAT(app->err(), HasSubstr("Parcelo order bridge could not start on 127.0.0.1:17841: "
                                      "Address already in use (os error 98). Refusing to run "
                                      "without order delivery."));
    EXPECT_THAT(app->out(), Not(HasSubstr("Parcelo page:")));
    EXPECT_THAT(app->out(), Not(HasSubstr("Whatnot monitor started")));
}

// The page's settings live in the browser's storage for the page's address:
// a restart must not move the page to another one.
TEST(Lifecycle, TheHeadlessPageKeepsItsAddressAcrossStarts) {
    SessionWorld world;
    // Two runs in one world, each ended before the next begins, have to get the same port.
    for (int start = 0; start < 2; ++start) {
        PageAddress page;
        auto app = world.start_headless(page);
        EXPECT_EQ(page.port, 17842) << app->err();
        app->signal(SIGTERM);
        EXPECT_EQ(app->wait_exit(), 0);
    }

    // From here another socket holds the page's port. The application must give up with a message
    // and not move to a free port, where the browser would find none of the settings.
    int holder = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int reuse = 1;
    ::setsockopt(holder, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(17842);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(holder, 1), 0);
    auto app = world.start();
    auto status = app->wait_exit();
    ::close(holder);
    ASSERT_TRUE(status);
    EXPECT_NE(*status, 0);
    EXPECT_THAT(app->err(),
                HasSubstr("Parcelo page server could not start on 127.0.0.1:17842: Address already "
                          "in use (os error 98). The page's settings are kept for this address; "
                          "stop the program that holds the port, or choose another with "
                          "--page-port"));
}

// Orders, the queue and the key are for their owner's eyes only, however
// open the mask, and files an earlier version left open are closed at start;
// what is not Parcelo's own (a link's target) is left as it is.
TEST(Lifecycle, DataIsReadableByItsOwnerAloneWhateverTheMask) {
    // Prepares an earlier version's files: an inbox and folder readable by others, and a link that
    // leads out of the folder. The target of the link is made 0644 too, so a change made through
    // the link would be seen.
    SessionWorld world;
    const auto inbox = world.tolvane() / "real-inbox.json";
    write_file(inbox, R"({"pending":[],"acknowledged":[]})");
    const auto outside = world.root() / "outside.json";
    write_file(outside, "not Parcelo's");
    std::filesystem::create_symlink(outside, world.tolvane() / "linked.json");
    ::chmod(world.tolvane().c_str(), 0755);
    ::chmod(inbox.c_str(), 0644);
    ::chmod(outside.c_str(), 0644);

    // The application inherits the mask at its start, so with 0 nothing is taken away from the
    // modes it asks for. The old mask is put back right afterwards for the files of the test
    // program itself.
    const mode_t mask = ::umask(0);
    PageAddress page;
    auto app = world.start_headless(page);
    ::umask(mask);
    ASSERT_NE(page.port, 0) << app->err();
    // Acknowledges nothing, and is here for its side effect: simulated-inbox.json has to exist
    // when the modes are compared.
    EXPECT_EQ(
        invoke(page, "acknowledge_simulated_orders", {{"ids", nlohmann::json::array()}}).status,
        200);
    EXPECT_EQ(invoke(page, "native_queue_save",
                     {{"jobs", nlohmann::json::array()}, {"expectedRevision", 0}})
                  .status,
              200);
    // The first save raised the revision from 0 to 1, so this one must name 1. It also brings the
    // backup file into being, whose mode is checked below.
    EXPECT_EQ(invoke(page, "native_queue_save",
                     {{"jobs", nlohmann::json::array()}, {"expectedRevision", 1}})
                  .status,
              200);

    // lstat reads a link itself and not its target, and the mask 07777 drops the file type from
    // the mode. For a missing file the zeroed struct gives 0, which matches none of the expected
    // modes.
    auto mode_of = [](const std::filesystem::path& path) {
        struct stat status {};
        ::lstat(path.c_str(), &status);
        return status.st_mode & 07777;
    };
    const auto app_data = world.root() / "data" / "com.tolvane.desktop";
    const std::pair<std::filesystem::path, mode_t> expected[] = {
        {world.tolvane(), 0700},
        {inbox, 0600},
        {world.tolvane() / "pairing-key", 0600},
        {world.tolvane() / "simulated-inbox.json", 0600},
        {app_data, 0700},
        {app_data / "print-queue-v1.json", 0600},
        {app_data / "print-queue-v1.json.bak", 0600},
        {outside, 0644},
    };
    for (const auto& [path, mode] : expected) {
        // The message adds the mode in octal, as a plain comparison failure would print 0600 as
        // 384.
        EXPECT_EQ(mode_of(path), mode) << path << ": " << std::oct << mode_of(path);
    }
    // The folder and the inbox existed with open modes before the start, so the application
    // reports closing both.
    EXPECT_TRUE(
        app->wait_for(Stream::Err, "Made " + world.tolvane().string() + " private to its owner\n"));
    EXPECT_TRUE(app->wait_for(Stream::Err, "Made " + inbox.string() + " private to its owner\n"));
}

TEST(Lifecycle, RunsWithoutAMissingMonitor) {
    // Missing is also the default, but it is spelled out because this test depends on it.
    SessionWorld world(AppWorld::Monitor::Missing);
    PageAddress page;
    auto app = world.start_headless(page);
    ASSERT_NE(page.port, 0) << app->err();
    EXPECT_TRUE(app->wait_for(
        Stream::Err, "Whatnot adapter not found: " + world.monitor_path().string() + "\n"));
    app->signal(SIGTERM);
    EXPECT_EQ(app->wait_exit(), 0);
    // Neither a start nor a stop may be reported for a monitor that was never there.
    EXPECT_THAT(app->out(), Not(HasSubstr("Whatnot monitor")));
}

TEST(Lifecycle, TemporaryFilesLeftByACrashAreRemovedBeforeTheFirstSave) {
    SessionWorld world;
    const auto queue = world.root() / "data" / "com.tolvane.desktop" / "print-queue-v1.json";
    // concat adds to the file name without a separator and changes the path it is called on, so
    // copies of queue are used. They end in print-queue-v1.json.tmp and
    // print-queue-v1.json.bak.tmp.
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
        // Once and not more: a leftover must not be reported by two separate passes.
        EXPECT_EQ(app->count(Stream::Err, line), 1u);
    }
    // Saves go through again, the first one creating the queue and the next
    // one its backup.
    for (int revision : {0, 1}) {
        const auto saved =
            invoke(page, "native_queue_save",
                   {{"jobs", nlohmann::json::array()}, {"expectedRevision", revision}});
        EXPECT_EQ(saved.status, 200) << saved.body.dump();
        // Each save answers with the new revision: 0 leads to 1, and 1 leads to 2.
        EXPECT_EQ(saved.body, revision + 1);
    }
}

class TerminationSignal : public ::testing::TestWithParam<int> {};

// Runs once for each signal, with a script as monitor that records its start and the TERM it
// receives.
TEST_P(TerminationSignal, StopsTheMonitorGroupAndEndsWithStatusZero) {
    SessionWorld world(AppWorld::Monitor::Script, watching_monitor());
    PageAddress page;
    auto app = world.start_headless(page);
    ASSERT_NE(page.port, 0) << app->err();
    ASSERT_TRUE(app->wait_for(Stream::Out, "Whatnot monitor started\n"));
    // The start message alone does not show that the script is running. Its own record does, and
    // it holds the process numbers used below.
    ASSERT_TRUE(wait_for_starts(world.root(), 1));
    const MonitorStart monitor = monitor_starts(world.root()).front();
    // The monitor leads a group of its own, so a signal to that group reaches its children and not
    // the application.
    EXPECT_EQ(monitor.process_group, monitor.pid);
    EXPECT_EQ(monitor.arguments, "--watch");

    app->signal(GetParam());
    EXPECT_EQ(app->wait_exit(), 0);
    EXPECT_THAT(app->err(), HasSubstr("Parcelo received signal " + std::to_string(GetParam()) +
                                      "; shutting down\n"));
    EXPECT_THAT(app->out(), HasSubstr("Whatnot monitor stopped\n"));
    // One line only, so the monitor got TERM a single time.
    EXPECT_EQ(read_file(world.root() / "terms"), "term\n");
    // Signal 0 only asks whether the process exists. A zombie would still count, so the monitor
    // must have been reaped as well.
    EXPECT_NE(::kill(monitor.pid, 0), 0) << "the monitor outlived the application";
}

INSTANTIATE_TEST_SUITE_P(SigtermAndSigint, TerminationSignal, ::testing::Values(SIGTERM, SIGINT));

// A monitor that has moved into another process group is still stopped, and
// the exit does not wait for it without end.
TEST(Lifecycle, TheExitStopsAMonitorThatLeftItsProcessGroup) {
    // The script joins the group of its parent before it writes its record, so by the time the
    // test reads that record the move is done. No group with the monitor's own number is left
    // then, and a signal sent only to such a group would miss it.
    SessionWorld world(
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
    // Makes sure the move worked, without which the test would only repeat the ordinary case.
    ASSERT_NE(monitor.process_group, monitor.pid);

    app->signal(SIGTERM);
    // The limit turns an exit that never comes into an empty status, which is not equal to 0 and
    // fails the test.
    const auto status = app->wait_exit(30s);
    // If the application hangs, the monitor is killed here so that it does not stay behind after
    // the test.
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
// Names a failing case by its file instead of the raw bytes of the struct.
void PrintTo(const InboxCase& c, std::ostream* out) { *out << c.file; }

class InvalidInbox : public ::testing::TestWithParam<InboxCase> {};

TEST_P(InvalidInbox, StopsStartUpAndLeavesTheFileUntouched) {
    SessionWorld world;
    const auto inbox = world.tolvane() / GetParam().file;
    // Cut off inside the first order, after a buyer has been read, so the file holds data that a
    // fresh empty inbox would overwrite.
    const std::string damaged = R"({"pending":[{"orderId":"12345678","buyer":"Ann")";
    write_file(inbox, damaged);

    auto app = world.start();
    auto status = app->wait_exit();
    ASSERT_TRUE(status);
    EXPECT_NE(*status, 0);
    EXPECT_THAT(app->err(), HasSubstr(GetParam().message));
    EXPECT_THAT(app->out(), Not(HasSubstr("Parcelo page:")));
    // Compared byte for byte: the damaged file must be neither repaired, replaced nor emptied, so
    // the orders in it can still be rescued by hand.
    EXPECT_EQ(read_file(inbox), damaged);

    // Without the file the application starts with an empty inbox.
    std::filesystem::remove(inbox);
    PageAddress page;
    // The same world starts once the file is gone, which shows that the damage alone had stopped
    // it.
    auto again = world.start_headless(page);
    ASSERT_NE(page.port, 0) << again->err();
}

// The two inboxes have different messages, so a case also fails if the wrong inbox is blamed.
INSTANTIATE_TEST_SUITE_P(
    SimulatedAndReal, InvalidInbox,
    ::testing::Values(InboxCase{"simulated-inbox.json",
                                "Saved inbox is invalid; refusing to lose orders"},
                      InboxCase{"real-inbox.json", "Real inbox invalid; refusing to lose orders"}));

}  // namespace
}  // namespace parcelo::test_support
