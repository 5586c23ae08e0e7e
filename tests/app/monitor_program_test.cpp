// The parcelo-whatnot-monitor program on its own, with its own home and a
// loopback endpoint in place of Whatnot.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "app_fixture.h"

namespace parcelo::test_support {
namespace {

using Json = nlohmann::json;

// A listening socket on an ephemeral loopback port, closed on request.
class LoopbackListener {
  public:
    LoopbackListener() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(fd_, 16);
        socklen_t length = sizeof address;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
    }
    ~LoopbackListener() { close(); }
    void close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    int port() const { return port_; }

  private:
    int fd_ = -1;
    int port_ = 0;
};

class MonitorProgram : public ::testing::Test {
  protected:
    std::map<std::string, std::string> environment(int port) {
        return {{"HOME", home_.path().string()},
                {"PARCELO_WHATNOT_ENDPOINT", "127.0.0.1:" + std::to_string(port)},
                {"PARCELO_WHATNOT_CHECK_SECONDS", "1"}};
    }
    std::filesystem::path status_file() const {
        return home_.path() / ".tolvane" / "whatnot-connection-status.json";
    }
    // Waits for a status document that satisfies `wanted`.
    std::optional<Json> wait_for_status(const std::function<bool(const Json&)>& wanted) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            Json status = Json::parse(read_file(status_file()), nullptr, false);
            if (status.is_object() && wanted(status)) return status;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return std::nullopt;
    }

    TempDir home_;
};

TEST_F(MonitorProgram, StatusFollowsTheEndpointAsItComesAndGoes) {
    LoopbackListener whatnot;
    AppProcess monitor(built_program("parcelo-whatnot-monitor"), {"--watch"},
                       environment(whatnot.port()));

    auto up = wait_for_status([](const Json& s) { return s["connected"] == true; });
    ASSERT_TRUE(up) << monitor.err();
    EXPECT_EQ((*up)["lastSuccess"], (*up)["lastCheck"]);
    EXPECT_NEAR((*up)["lastCheck"].get<double>(), static_cast<double>(std::time(nullptr)), 30);

    whatnot.close();
    auto down = wait_for_status([](const Json& s) { return s["connected"] == false; });
    ASSERT_TRUE(down) << monitor.err();
    EXPECT_GE((*down)["lastSuccess"].get<std::int64_t>(), (*up)["lastSuccess"].get<std::int64_t>());
    EXPECT_LE((*down)["lastSuccess"].get<std::int64_t>(), (*down)["lastCheck"].get<std::int64_t>());

    monitor.signal(SIGTERM);
    EXPECT_EQ(monitor.wait_exit(), 128 + SIGTERM);
}

TEST_F(MonitorProgram, ASecondMonitorEndsWithStatus75) {
    LoopbackListener whatnot;
    AppProcess first(built_program("parcelo-whatnot-monitor"), {"--watch"},
                     environment(whatnot.port()));
    ASSERT_TRUE(wait_for_status([](const Json&) { return true; })) << first.err();

    AppProcess second(built_program("parcelo-whatnot-monitor"), {"--watch"},
                      environment(whatnot.port()));
    EXPECT_EQ(second.wait_exit(), 75);
    EXPECT_FALSE(first.wait_exit(std::chrono::milliseconds(0)));
}

// Name resolution belongs to the check's bound: with a name server that never
// answers, the check still ends within it and reports "not connected" instead
// of leaving the page to call the monitor delayed. The monitor runs in a
// mount namespace of its own whose resolv.conf names such a server.
TEST_F(MonitorProgram, AnUnansweringNameServerStillGivesAnAnswerWithinTheCheck) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root for a mount namespace and port 53";
    int silent = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(53);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr*>(&address), sizeof address), 0)
        << "port 53 on the loopback address is taken";
    const auto resolv = home_.path() / "resolv.conf";
    // Without a bound of its own, one lookup would take half a minute.
    write_file(resolv, "nameserver 127.0.0.1\noptions timeout:30 attempts:1\n");

    auto settings = environment(1);
    settings["PARCELO_WHATNOT_ENDPOINT"] = "whatnot-check.test:443";
    AppProcess monitor(
        "/usr/bin/unshare",
        {"--mount", "/bin/sh", "-c", "mount --bind \"$0\" /etc/resolv.conf && exec \"$1\" --watch",
         resolv.string(), built_program("parcelo-whatnot-monitor").string()},
        settings);
    auto status = wait_for_status([](const Json& s) { return s["connected"] == false; });
    EXPECT_TRUE(status) << monitor.err();
    monitor.signal(SIGTERM);
    monitor.wait_exit();
    ::close(silent);
}

}  // namespace
}  // namespace parcelo::test_support
