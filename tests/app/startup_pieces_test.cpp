/*
 * Checks small pieces used at startup and by the connection monitor: reading the options, the
 * single-instance socket, the status command, endpoint parsing and the status file. Most cases are
 * table driven, with a row giving the input and either the expected value or a refusal. Tests that
 * touch the disk work in a temporary folder, reached by a direct path or through environment
 * variables set for the test's scope. The status command and the status writer are tested apart,
 * though both use the file name whatnot-connection-status.json.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <vector>

#include "app/command_table.h"
#include "app/connection_status.h"
#include "app/options.h"
#include "app/single_instance.h"
#include "core/durable_file.h"
#include "monitor/connection_check.h"
#include "monitor/status_file.h"
#include "test_support/scoped_env.h"
#include "test_support/temp_dir.h"

namespace parcelo {
namespace {

using test_support::ScopedEnv;
using test_support::TempDir;

// The rows fix two rules that are easy to break: a page port is valid only together with
// --headless, in either order, and the number must be whole and fit 16 bits. So 0 is accepted,
// while 65536 and 41x are refused.
TEST(Options, ReadsTheCommandLine) {
    struct Case {
        std::vector<const char*> arguments;
        bool ok;
        bool headless;
        // Empty means the option was not given, which has to stay distinct from an explicit port
        // 0.
        std::optional<std::uint16_t> port;
        bool version = false;
    };
    const Case cases[] = {
        {{}, true, false, std::nullopt},
        {{"--headless"}, true, true, std::nullopt},
        {{"--headless", "--page-port", "4100"}, true, true, 4100},
        {{"--page-port", "0", "--headless"}, true, true, 0},
        {{"--headless", "--page-port"}, false, false, std::nullopt},
        {{"--headless", "--page-port", "65536"}, false, false, std::nullopt},
        {{"--headless", "--page-port", "41x"}, false, false, std::nullopt},
        {{"--page-port", "4100"}, false, false, std::nullopt},
        {{"--fullscreen"}, false, false, std::nullopt},
        {{"--version"}, true, false, std::nullopt, true},
    };
    for (const Case& c : cases) {
        auto options = app::parse_options(c.arguments);
        ASSERT_EQ(options.has_value(), c.ok) << (c.arguments.empty() ? "" : c.arguments[0]);
        // A refused row has no options to look into, so the dereferences below must be skipped.
        if (!c.ok) continue;
        EXPECT_EQ(options->headless, c.headless);
        EXPECT_EQ(options->page_port, c.port);
        EXPECT_EQ(options->show_version, c.version);
    }
}

TEST(SingleInstance, SocketPathAndHandoverMessage) {
    EXPECT_EQ(app::single_instance_socket_path("/run/user/1000/com.tolvane.desktop",
                                               "com.tolvane.desktop"),
              "/run/user/1000/com.tolvane.desktop/com_tolvane_desktop_si.sock");
    // Dashes and dots both become underscores, and the folder is used as given, so a-b.c yields
    // a_b_c_si.sock.
    EXPECT_EQ(app::single_instance_socket_path("/r", "a-b.c"), "/r/a_b_c_si.sock");

    const app::SecondCopy copy{"/home/seller/shows", {"/opt/parcelo/parcelo", "--headless", ""}};
    const std::string message = app::encode_second_copy(copy);
    // The length is passed because the text holds NUL bytes and would otherwise end after the
    // folder. It adds up as 18 for the folder, 2 NULs, 20 for the program, 1 NUL, 10 for the flag
    // and 1 NUL, making 52. The empty last argument adds no bytes of its own: the closing NUL is
    // what tells it apart from no argument.
    EXPECT_EQ(message, std::string("/home/seller/shows\0\0/opt/parcelo/parcelo\0--headless\0", 52));
    const app::SecondCopy decoded = app::decode_second_copy(message);
    EXPECT_EQ(decoded.working_directory, copy.working_directory);
    EXPECT_EQ(decoded.arguments, copy.arguments);
}

TEST(SingleInstance, TheSocketFolderIsPrivateEvenInASharedCache) {
    test_support::TempDir dir;
    test_support::ScopedEnv runtime("XDG_RUNTIME_DIR", nullptr);
    test_support::ScopedEnv cache("XDG_CACHE_HOME", (dir.path() / "cache").c_str());
    // With no runtime directory to use, the folder is expected under the cache directory, named
    // after the unchanged identifier.
    const auto expected = dir.path() / "cache" / "com.tolvane.desktop";
    EXPECT_EQ(app::single_instance_folder("com.tolvane.desktop").value(), expected);
    struct stat status {};
    ASSERT_EQ(::stat(expected.c_str(), &status), 0);
    // The mask drops the file type bits that st_mode also carries, leaving the permissions to
    // compare.
    EXPECT_EQ(status.st_mode & 0777, 0700u);

    // One that others could write to is taken back; a link in its place is refused.
    ::chmod(expected.c_str(), 0777);
    EXPECT_EQ(app::single_instance_folder("com.tolvane.desktop").value(), expected);
    ASSERT_EQ(::stat(expected.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    // The link points at a real directory, so the refusal comes from the link itself and not from
    // a missing target.
    std::filesystem::create_directory(dir.path() / "elsewhere");
    std::filesystem::create_directory_symlink(dir.path() / "elsewhere",
                                              dir.path() / "cache" / "a.b");
    EXPECT_EQ(app::single_instance_folder("a.b").error(),
              "cannot keep " + (dir.path() / "cache" / "a.b").string() +
                  " private: Too many levels of symbolic links (os error 40)");
}

// The status command passes the monitor's file through, whatever JSON it is.
TEST(ConnectionStatus, ReadsTheMonitorsFileAsItIs) {
    TempDir home;
    ScopedEnv home_variable("HOME", home.path().c_str());
    const auto file = home.path() / ".tolvane" / "whatnot-connection-status.json";
    std::filesystem::create_directories(file.parent_path());
    app::CommandContext context;
    // Dispatches anew on each call, so the answer reflects whatever is at the path at that moment.
    auto status = [&] {
        return app::dispatch_command(context, "get_whatnot_connection_status", nullptr);
    };

    auto absent = status();
    ASSERT_FALSE(absent);
    EXPECT_EQ(absent.error(),
              "Connection status unavailable: No such file or directory (os error 2)");

    struct Case {
        const char* text;
        const char* answer;  // nullptr: the failure starts with `failure`
        const char* failure;
    };
    // Valid JSON of any shape must come back byte for byte, with its spaces and final newline.
    // Cut-off JSON and bytes that are not UTF-8 fail with different prefixes: the first counts as
    // invalid content, the second as an unreadable file.
    const Case cases[] = {
        {R"({"lastCheck":1765700000,"connected":true,"lastSuccess":1765700000,"probe":"tcp"})",
         R"({"lastCheck":1765700000,"connected":true,"lastSuccess":1765700000,"probe":"tcp"})",
         nullptr},
        {"{ \"connected\": false }\n", "{ \"connected\": false }\n", nullptr},
        {"[1,2,3]", "[1,2,3]", nullptr},
        {"42", "42", nullptr},
        {"{\"lastCheck\":", nullptr, "Invalid connection status: "},
        {"\xff\xfe{}", nullptr, "Connection status unavailable: "},
    };
    for (const Case& c : cases) {
        // The temporary stream closes at the end of this statement, so the text is on file before
        // the command reads it. Truncating keeps the tail of a longer earlier row from surviving.
        std::ofstream(file, std::ios::binary | std::ios::trunc) << c.text;
        auto answer = status();
        if (c.answer) {
            ASSERT_TRUE(answer) << answer.error();
            EXPECT_EQ(answer->text(), c.answer);
        } else {
            ASSERT_FALSE(answer) << c.text;
            EXPECT_TRUE(answer.error().starts_with(c.failure)) << answer.error();
        }
    }

    // A directory in the file's place exists but cannot be read as a file. The old file has to go
    // first, since a directory cannot be created over it.
    std::filesystem::remove(file);
    std::filesystem::create_directory(file);
    auto unreadable = status();
    ASSERT_FALSE(unreadable);
    EXPECT_TRUE(unreadable.error().starts_with("Connection status unavailable: "))
        << unreadable.error();
}

TEST(MonitorEndpoint, ParsesHostAndPort) {
    struct Case {
        const char* text;
        const char* host;  // nullptr: refused
        const char* port;
    };
    // Brackets around an IPv6 address are stripped from the host, and the port stays text. A
    // missing host or port, port 0, a port above 65535 and trailing letters are all refused.
    const Case cases[] = {
        {"www.whatnot.com:443", "www.whatnot.com", "443"},
        {"127.0.0.1:9", "127.0.0.1", "9"},
        {"[::1]:8443", "::1", "8443"},
        {"www.whatnot.com", nullptr, nullptr},
        {":443", nullptr, nullptr},
        {"host:0", nullptr, nullptr},
        {"host:70000", nullptr, nullptr},
        {"host:44x", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        auto endpoint = monitor::parse_endpoint(c.text);
        ASSERT_EQ(endpoint.has_value(), c.host != nullptr) << c.text;
        if (!c.host) continue;
        EXPECT_EQ(endpoint->host, c.host);
        EXPECT_EQ(endpoint->port, c.port);
    }
}

TEST(MonitorStatusFile, WritesTheMembersThePageReadsAndKeepsLastSuccess) {
    TempDir folder;
    const auto file = folder.path() / "whatnot-connection-status.json";
    EXPECT_EQ(monitor::read_last_success(file), 0);
    // A failed check still carries the older success time: here the check is 100 seconds later
    // than the last success, and both must reach the file unchanged.
    ASSERT_TRUE(monitor::write_status(file, {1765700100, false, 1765700000}));
    std::ifstream in(file);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}),
              R"({"connected":false,"lastCheck":1765700100,"lastSuccess":1765700000})");
    EXPECT_EQ(monitor::read_last_success(file), 1765700000);
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "whatnot-connection-status.tmp"));
}

// The rename is made durable like every other save: its folder is flushed.
TEST(MonitorStatusFile, ItsFolderIsFlushedAfterTheRename) {
    TempDir folder;
    const auto file = folder.path() / "whatnot-connection-status.json";
    // Declared before the injector, whose callback holds a reference to it.
    std::vector<std::filesystem::path> flushed;
    core::ScopedDurableFaultInjector recording(
        [&](core::DurableStep step, const std::filesystem::path& path) {
            if (step == core::DurableStep::DirectoryFlush) {
                EXPECT_TRUE(std::filesystem::exists(file)) << "flushed before the rename";
                flushed.push_back(path);
            }
            // Zero lets the step go ahead, so the injector only records here and fails nothing.
            return 0;
        });
    ASSERT_TRUE(monitor::write_status(file, {1765700100, true, 1765700100}));
    EXPECT_EQ(flushed, std::vector<std::filesystem::path>{folder.path()});
}

}  // namespace
}  // namespace parcelo
