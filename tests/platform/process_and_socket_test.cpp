// What the seam promises about the descriptors it makes and the children it
// starts, checked from the outside with the system's own view of them.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "test_support/scoped_env.h"
#include "test_support/temp_dir.h"

namespace parcelo::platform {
namespace {

bool close_on_exec(const FileDescriptor& fd) { return ::fcntl(fd.get(), F_GETFD) & FD_CLOEXEC; }
bool nonblocking(const FileDescriptor& fd) { return ::fcntl(fd.get(), F_GETFL) & O_NONBLOCK; }

// Runs `program` with `options`, its standard output collected.
std::string output_of(const std::filesystem::path& program,
                      const std::vector<std::string>& arguments, SpawnOptions options,
                      pid_t* started = nullptr) {
    auto pipe = open_pipe();
    EXPECT_TRUE(pipe);
    if (!pipe) return {};
    options.standard_output = pipe->write_end.get();
    auto pid = spawn_process(program, arguments, options);
    EXPECT_TRUE(pid) << program;
    if (!pid) return {};
    if (started != nullptr) *started = *pid;
    pipe->write_end.reset();
    std::string output;
    char buffer[4096];
    for (ssize_t n; (n = ::read(pipe->read_end.get(), buffer, sizeof buffer)) > 0;) {
        output.append(buffer, static_cast<std::size_t>(n));
    }
    int status = 0;
    ::waitpid(*pid, &status, 0);
    return output;
}

TEST(Spawn, TheChildStartsCleanInAGroupOfItsOwn) {
    // What a running application has: SIGPIPE ignored, the shutdown signals
    // blocked, and a descriptor some library opened without close-on-exec.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction previous_pipe {};
    ::sigaction(SIGPIPE, &ignore, &previous_pipe);
    sigset_t blocked, previous_mask;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGINT);
    sigaddset(&blocked, SIGTERM);
    ::pthread_sigmask(SIG_BLOCK, &blocked, &previous_mask);
    // Two, so that a walk over descriptor numbers has to go past its first
    // block of them.
    FileDescriptor stray(::fcntl(STDIN_FILENO, F_DUPFD, 50));
    FileDescriptor far_stray(::fcntl(STDIN_FILENO, F_DUPFD, 700));
    ASSERT_TRUE(stray.is_open() && far_stray.is_open());
    test_support::ScopedEnv removed("PARCELO_SPAWN_REMOVED", "inherited");
    test_support::ScopedEnv kept("PARCELO_SPAWN_KEPT", "inherited");

    SpawnOptions options;
    options.own_process_group = true;
    options.empty_standard_input = true;
    options.environment_overrides = {"PARCELO_SPAWN_TEST=given"};
    // A name removes that variable only, not others that start with it.
    options.environment_removals = {"PARCELO_SPAWN_REMOVED", "PARCELO_SPAWN"};
    pid_t pid = -1;
    const std::string group =
        output_of("/usr/bin/cut", {"-d", " ", "-f5", "/proc/self/stat"}, options, &pid);
    const std::string signals =
        output_of("/bin/grep", {"-E", "^Sig(Blk|Ign):", "/proc/self/status"}, options);
    const std::string descriptors = output_of("/bin/ls", {"/proc/self/fd"}, options);
    const std::string input = output_of("/usr/bin/wc", {"-c"}, options);
    const std::string environment =
        output_of("/usr/bin/printenv",
                  {"PARCELO_SPAWN_TEST", "PARCELO_SPAWN_REMOVED", "PARCELO_SPAWN_KEPT"}, options);

    ::pthread_sigmask(SIG_SETMASK, &previous_mask, nullptr);
    ::sigaction(SIGPIPE, &previous_pipe, nullptr);

    EXPECT_EQ(group, std::to_string(pid) + "\n");
    // Whatever else the test's own parent ignores, these three are not.
    ASSERT_TRUE(signals.starts_with("SigBlk:\t0000000000000000\nSigIgn:\t")) << signals;
    const unsigned long long ignored =
        std::stoull(signals.substr(signals.rfind('\t') + 1), nullptr, 16);
    for (int number : {SIGPIPE, SIGINT, SIGTERM}) {
        EXPECT_EQ(ignored & (1ULL << (number - 1)), 0u) << "signal " << number << " ignored";
    }
    // 0, 1 and 2, and the one ls opened to read the folder.
    EXPECT_EQ(descriptors, "0\n1\n2\n3\n");
    EXPECT_EQ(input, "0\n");
    EXPECT_EQ(environment, "given\ninherited\n");
}

TEST(Spawn, AProgramThatCannotStartIsAnError) {
    test_support::TempDir dir;
    auto missing = spawn_process(dir.path() / "absent", {});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), ENOENT);
}

TEST(Sockets, EveryDescriptorIsCloseOnExecAndNonBlockingOnlyWhenAsked) {
    auto pipe = open_pipe();
    ASSERT_TRUE(pipe);
    EXPECT_TRUE(close_on_exec(pipe->read_end) && close_on_exec(pipe->write_end));

    auto pair = open_socket_pair();
    ASSERT_TRUE(pair);
    EXPECT_TRUE(close_on_exec(pair->first) && close_on_exec(pair->second));

    test_support::TempDir dir;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = (dir.path() / "s").string();
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    auto* raw = reinterpret_cast<const sockaddr*>(&address);

    // Some systems hand an accepted connection the listener's own flag; the
    // mode asked for wins whatever the listener's.
    for (IoMode listener_mode : {IoMode::Blocking, IoMode::NonBlocking}) {
        auto listener = open_socket(AF_UNIX, SOCK_STREAM, 0, listener_mode);
        ASSERT_TRUE(listener);
        EXPECT_TRUE(close_on_exec(*listener));
        EXPECT_EQ(nonblocking(*listener), listener_mode == IoMode::NonBlocking);
        std::filesystem::remove(path);
        ASSERT_EQ(::bind(listener->get(), raw, sizeof address), 0);
        ASSERT_EQ(::listen(listener->get(), 4), 0);

        for (IoMode mode : {IoMode::Blocking, IoMode::NonBlocking}) {
            auto client = open_socket(AF_UNIX, SOCK_STREAM, 0, mode);
            ASSERT_TRUE(client);
            EXPECT_TRUE(close_on_exec(*client));
            EXPECT_EQ(nonblocking(*client), mode == IoMode::NonBlocking);
            ::connect(client->get(), raw, sizeof address);
            auto accepted = accept_connection(listener->get(), mode);
            ASSERT_TRUE(accepted);
            EXPECT_TRUE(close_on_exec(*accepted));
            EXPECT_EQ(nonblocking(*accepted), mode == IoMode::NonBlocking);
            EXPECT_EQ(peer_user_id(accepted->get()), ::getuid());
            EXPECT_EQ(peer_user_id(client->get()), ::getuid());
        }
    }
}

TEST(Sockets, SendingToAPeerThatHasGoneFailsWithoutASignal) {
    struct sigaction fatal {};
    fatal.sa_handler = SIG_DFL;
    struct sigaction previous {};
    ::sigaction(SIGPIPE, &fatal, &previous);
    auto pair = open_socket_pair();
    ASSERT_TRUE(pair);
    pair->second.reset();
    const char byte = 1;
    errno = 0;
    EXPECT_EQ(send_without_sigpipe(pair->first.get(), &byte, 1), -1);
    EXPECT_EQ(errno, EPIPE);
    ::sigaction(SIGPIPE, &previous, nullptr);
}

TEST(Randomness, FillsEveryByteAskedFor) {
    // More than one call of the system's source serves; each part must be
    // filled, the last one too.
    std::vector<unsigned char> first(1000), second(1000);
    ASSERT_EQ(fill_random_bytes(first), 0);
    ASSERT_EQ(fill_random_bytes(second), 0);
    EXPECT_NE(first, second);
    const std::vector<unsigned char> unfilled(24);
    for (const auto* bytes : {&first, &second}) {
        EXPECT_FALSE(std::equal(unfilled.begin(), unfilled.end(), bytes->end() - 24));
    }
    EXPECT_EQ(fill_random_bytes({}), 0);
}

TEST(PlatformFiles, FullFlushAndTheExecutablesDirectory) {
    test_support::TempDir dir;
    FileDescriptor file(::open((dir.path() / "f").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    ASSERT_TRUE(file.is_open());
    EXPECT_EQ(full_flush(file.get()), 0);
    EXPECT_EQ(full_flush(-1), EBADF);

    auto directory = executable_directory();
    ASSERT_TRUE(directory);
    EXPECT_TRUE(std::filesystem::exists(*directory / "platform_tests"));
}

}  // namespace
}  // namespace parcelo::platform
