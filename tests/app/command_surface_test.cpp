#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "app_fixture.h"

namespace parcelo::test_support {
namespace {

using ::testing::HasSubstr;
using Json = nlohmann::json;

// Kept as one compact text because tests compare the inbox file with it byte for byte. Its members
// are not in alphabetical order, which also lets a test notice an answer that was sorted.
constexpr const char* kOneRealOrder =
    R"({"pending":[{"orderId":"12345678","buyer":"Ann","item":"Card","type":"sale","createdAt":null}],"acknowledged":[]})";

// GoogleTest builds a new fixture for each test, so an order acknowledged in one test is pending
// again in the next.
class HeadlessCommands : public ::testing::Test {
  protected:
    void SetUp() override {
        // Written before the start, so that the order is already there when the application comes
        // up.
        write_file(inbox(), kOneRealOrder);
        app_ = world_.start_headless(page_);
        // A port still at 0 means that no page address was obtained. The fatal failure here makes
        // GoogleTest skip the test body, which could not reach any server.
        ASSERT_NE(page_.port, 0) << app_->err();
    }
    std::filesystem::path inbox() const { return world_.tolvane() / "real-inbox.json"; }

    AppWorld world_;
    PageAddress page_;
    // Declared last and so destroyed first, while the world whose folders the process works in
    // still exists.
    std::unique_ptr<AppProcess> app_;
};

TEST_F(HeadlessCommands, BadArgumentsFailNamingArgumentAndCommandAndChangeNothing) {
    // The braces around 12345678 make a one-element array, so the last case has the right
    // container with the wrong element type, while the case before it has a bare string and no
    // array.
    const std::pair<Json, const char*> cases[] = {
        {Json::object(), "Command acknowledge_real_orders is missing its required argument ids"},
        {Json{{"ids", nullptr}},
         "Command acknowledge_real_orders needs argument ids as an array of strings"},
        {Json{{"ids", "12345678"}},
         "Command acknowledge_real_orders needs argument ids as an array of strings"},
        {Json{{"ids", {12345678}}},
         "Command acknowledge_real_orders needs argument ids as an array of strings"},
    };
    for (const auto& [arguments, failure] : cases) {
        const Invoked answer = invoke(page_, "acknowledge_real_orders", arguments);
        EXPECT_EQ(answer.status, 400) << arguments;
        EXPECT_EQ(answer.body, Json({{"error", failure}})) << arguments;
    }
    // The file and the running application are checked separately: the text on disk is the same,
    // and draining still yields the one order.
    EXPECT_EQ(read_file(inbox()), kOneRealOrder);
    EXPECT_EQ(invoke(page_, "drain_real_orders").body.size(), 1u);

    const Invoked unknown = invoke(page_, "delete_everything");
    EXPECT_EQ(unknown.status, 400);
    EXPECT_EQ(unknown.body, Json({{"error", "Unknown command delete_everything"}}));
}

TEST_F(HeadlessCommands, ByteOutsideZeroTo255FailsBeforeAnythingIsSaved) {
    // The first array has two valid bytes before 256, so a check that stopped early or saved as it
    // went would show up here.
    for (const Json& bytes : {Json{37, 80, 256}, Json{-1}, Json{"%PDF"}}) {
        const Invoked answer = invoke(page_, "save_label_pdf",
                                      Json{{"pdfBytes", bytes}, {"suggestedName", "label.pdf"}});
        EXPECT_EQ(answer.status, 400) << bytes;
        EXPECT_EQ(answer.body,
                  Json({{"error",
                         "Command save_label_pdf needs argument pdfBytes as an array of integers "
                         "from 0 to 255"}}))
            << bytes;
    }
    // The path combines the Downloads folder of the test's home with the suggested name from the
    // refused calls.
    EXPECT_FALSE(std::filesystem::exists(world_.home() / "Downloads" / "label.pdf"));
}

TEST_F(HeadlessCommands, ExtraMembersAreIgnored) {
    const Invoked answer = invoke(page_, "acknowledge_real_orders",
                                  Json{{"ids", {"12345678"}}, {"timing", {{"renderMs", 12}}}});
    EXPECT_EQ(answer.status, 200);
    // The answer is the number of orders acknowledged, here the single one in the inbox.
    EXPECT_EQ(answer.body, 1);
    // since is an extra member as well, and the order acknowledged above is no longer pending.
    EXPECT_EQ(invoke(page_, "drain_real_orders", Json{{"since", 0}}).body, Json::array());
}

// Answers reach the page as their owner wrote them: order records and the
// queue load keep their members' order instead of coming back sorted by name.
TEST_F(HeadlessCommands, AnswersKeepTheirMembersInTheirOwnOrder) {
    // The raw text is compared, because nlohmann::json keeps object members sorted by name and
    // parsing the answer would hide their order.
    EXPECT_EQ(
        invoke(page_, "drain_real_orders").text,
        R"([{"orderId":"12345678","buyer":"Ann","item":"Card","type":"sale","createdAt":null}])");
    EXPECT_EQ(invoke(page_, "native_queue_load").text,
              R"({"exists":false,"revision":0,"jobs":[],"backupExists":false})");
}

// Only requests that carry the run's token and name 127.0.0.1 and the port
// reach a command; refused ones run nothing.
TEST_F(HeadlessCommands, RequestsWithoutTokenOrForAnotherHostAreRefused) {
    const Json acknowledge{{"ids", {"12345678"}}};
    struct Case {
        const char* name;
        httplib::Headers headers;
        // Says whether invoke adds the page's own token. The wrong-token cases turn it off and
        // bring a header of their own.
        bool with_token;
    };
    // The last two cases carry the right token, so only the Host header can be the reason for
    // their refusal. localhost is refused too, although it commonly resolves to the same machine.
    const Case cases[] = {
        {"no token", {}, false},
        {"wrong token", {{"X-Parcelo-Token", std::string(64, 'a')}}, false},
        {"token of another length", {{"X-Parcelo-Token", "a"}}, false},
        {"host by name", {{"Host", "localhost:" + std::to_string(page_.port)}}, true},
        {"rebound host", {{"Host", "shop.example:" + std::to_string(page_.port)}}, true},
    };
    for (const Case& c : cases) {
        const Invoked answer =
            invoke(page_, "acknowledge_real_orders", acknowledge, c.headers, c.with_token);
        EXPECT_EQ(answer.status, 403) << c.name;
    }
    // Each refused call was a valid acknowledgement of the pending order, so any of them reaching
    // the command would have changed this file.
    EXPECT_EQ(read_file(inbox()), kOneRealOrder);

    // A client without invoke's headers: the event stream is tried with no token and with a wrong
    // one in the query, and the page itself with a foreign Host.
    httplib::Client client("127.0.0.1", page_.port);
    EXPECT_EQ(client.Get("/__parcelo/events")->status, 403);
    EXPECT_EQ(client.Get("/__parcelo/events?token=0")->status, 403);
    EXPECT_EQ(client.Get("/", {{"Host", "shop.example"}})->status, 403);
}

// The whole answer to `request` sent on a connection of its own, read until
// the server closes it; empty when it answered nothing within 20 seconds.
std::string raw_exchange(int port, const std::string& request) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Bounds each recv. A server that waited for the missing body would otherwise hang the test;
    // with the limit, recv fails after 20 seconds and the loop ends.
    timeval limit{.tv_sec = 20, .tv_usec = 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string answer;
    // MSG_NOSIGNAL turns a write to a closed connection into an error return instead of a SIGPIPE
    // that would end the test program.
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
            static_cast<ssize_t>(request.size())) {
        char buffer[4096];
        // recv gives 0 when the server closes and -1 on the timeout or an error. Either ends the
        // loop, and what had arrived by then is kept.
        for (ssize_t got; (got = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
            answer.append(buffer, got);
    }
    ::close(fd);
    return answer;
}

// Refusals are given on the head alone: a body the server will not take is
// never waited for, never read, and ends the connection.
TEST_F(HeadlessCommands, RefusalsComeBeforeAnyOfTheBodyIsRead) {
    const std::string host = "Host: 127.0.0.1:" + std::to_string(page_.port) + "\r\n";
    const std::string token = "X-Parcelo-Token: " + page_.token + "\r\n";
    const std::string invoke_line = "POST /__parcelo/invoke/get_pairing_key HTTP/1.1\r\n";
    struct Case {
        const char* name;
        std::string head;
        const char* status_line;
    };
    // The cases also fix the order of the checks: 300000000 bytes without a token give 403 and not
    // 413, so token and host come before the length. With both correct, 60000000 bytes are already
    // too many for a command.
    const Case cases[] = {
        {"300 MB without a token", invoke_line + host + "Content-Length: 300000000\r\n",
         "HTTP/1.1 403 Forbidden"},
        {"300 MB for another host",
         invoke_line + "Host: shop.example\r\n" + token + "Content-Length: 300000000\r\n",
         "HTTP/1.1 403 Forbidden"},
        {"events without a token",
         "POST /__parcelo/events HTTP/1.1\r\n" + host + "Content-Length: 300000000\r\n",
         "HTTP/1.1 403 Forbidden"},
        {"more than any command needs", invoke_line + host + token + "Content-Length: 60000000\r\n",
         "HTTP/1.1 413 Payload Too Large"},
        {"chunked", invoke_line + host + token + "Transfer-Encoding: chunked\r\n",
         "HTTP/1.1 411 Length Required"},
        {"no length", invoke_line + host + token, "HTTP/1.1 411 Length Required"},
        {"a body for a page file",
         "PUT /index.html HTTP/1.1\r\n" + host + token + "Content-Length: 300000000\r\n",
         "HTTP/1.1 405 Method Not Allowed"},
    };
    for (const Case& c : cases) {
        // Only the head and its closing blank line are sent. None of the announced body follows,
        // so a timely answer cannot have depended on it.
        const std::string answer = raw_exchange(page_.port, c.head + "\r\n");
        EXPECT_THAT(answer, ::testing::StartsWith(c.status_line)) << c.name;
        EXPECT_THAT(answer, HasSubstr("Connection: close")) << c.name;
    }
    // The server still answers ordinary calls after all the refusals; false is right because
    // nothing has paired in this world.
    EXPECT_EQ(invoke(page_, "chrome_pairing_verified").body, false);
}

// The peak resident memory of process `pid`, in KiB.
long peak_memory_kib(pid_t pid) {
    // The line looks like "VmHWM:   12345 kB". Adding 6 skips the label, and stol skips the blanks
    // and stops before the unit, giving 12345. The value is a high-water mark, so memory that was
    // taken and freed again still shows. Without such a line the result is -1.
    const std::string status = read_file("/proc/" + std::to_string(pid) + "/status");
    const std::size_t at = status.find("VmHWM:");
    return at == std::string::npos ? -1 : std::stol(status.substr(at + 6));
}

// A request without the token that goes on to send all it announced: the
// refusal ends the connection, and none of the body is taken in.
TEST_F(HeadlessCommands, ARefusedRequestsBodyIsNeverTakenIn) {
    // 200 MiB, four times the growth of 50 MiB allowed below, so a body held in memory would stand
    // out clearly.
    constexpr std::size_t kAnnounced = 200 * 1024 * 1024;
    const long before = peak_memory_kib(app_->pid());
    ASSERT_GT(before, 0);

    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(page_.port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    const std::string head = "POST /__parcelo/invoke/get_pairing_key HTTP/1.1\r\nHost: 127.0.0.1:" +
                             std::to_string(page_.port) +
                             "\r\nContent-Length: " + std::to_string(kAnnounced) + "\r\n\r\n";
    ASSERT_EQ(::send(fd, head.data(), head.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(head.size()));
    // Sent until the server has closed the connection or has taken it all.
    const std::string chunk(1024 * 1024, 'x');
    std::size_t sent = 0;
    while (sent < kAnnounced) {
        const ssize_t n = ::send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL);
        // Once the server has closed, send fails and returns -1; that is the expected way out of
        // the loop.
        if (n <= 0) break;
        // send may take less than a whole chunk. The sum also holds bytes that only reached socket
        // buffers, so the test asks for less than the full amount and not for zero.
        sent += static_cast<std::size_t>(n);
    }
    ::close(fd);

    EXPECT_LT(sent, kAnnounced) << "the server went on reading the refused body";
    // Both figures are in KiB, so 50 * 1024 stands for 50 MiB.
    EXPECT_LT(peak_memory_kib(app_->pid()) - before, 50 * 1024);
    EXPECT_EQ(invoke(page_, "chrome_pairing_verified").body, false);
}

TEST_F(HeadlessCommands, ServesThePageWithTheShimAndItsFilesUnchanged) {
    httplib::Client client("127.0.0.1", page_.port);
    // The page takes its token from the query. The body must hold both the injected script and the
    // title of the page.
    auto page = client.Get("/?token=" + page_.token);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");
    EXPECT_THAT(page->body, HasSubstr("Object.defineProperty(window, 'parcelo'"));
    EXPECT_THAT(page->body, HasSubstr("<title>Parcelo</title>"));

    // Asked for without a token, unlike the page above, and compared with the source tree byte for
    // byte.
    auto header = client.Get("/parcelo-header.png");
    ASSERT_TRUE(header);
    EXPECT_EQ(header->status, 200);
    EXPECT_EQ(header->get_header_value("Content-Type"), "image/png");
    EXPECT_EQ(header->body,
              read_file(std::filesystem::path(PARCELO_SOURCE_DIR) / "assets/parcelo-header.png"));

    EXPECT_EQ(client.Get("/no-such-file.js")->status, 404);
}

}  // namespace
}  // namespace parcelo::test_support
