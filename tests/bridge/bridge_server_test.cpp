/*
 * Drives the order bridge with raw request bytes over local connections and checks the replies,
 * the order inboxes and the files behind them. A harness runs the server and exposes its port,
 * pairing key, state and count of order announcements. Tests of the protocol and of order intake
 * mostly share a fixture, while those that need their own time limits, connection limit or restart
 * build a harness themselves. Orders enter through a post, stay pending while drained, and move to
 * the acknowledged ledger once acknowledged; repeats are recognised from both lists.
 */
#include "bridge/bridge_server.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "bridge_test_support.h"

namespace parcelo::bridge {
namespace {

using namespace testing;
using core::DurableStep;

// The id is 32 letters from a to p, the form Chrome gives its extensions. The refused rows in the
// request table change one thing about this value at a time.
const std::string kOrigin = "chrome-extension://abcdefghijklmnopabcdefghijklmnop";
// Holds a single order, so a first post adds one and a repeat of it adds none.
const std::string kRealBatch = batch_json(OrderKind::Real, {"12345678"});

// GoogleTest builds a new fixture object for each test, so each one gets its own harness and the
// counts below start from that test's own requests.
class BridgeServerTest : public ::testing::Test {
  protected:
    Reply send(std::string_view request) { return exchange(bridge_.port(), request); }

    BridgeHarness bridge_;
};

TEST_F(BridgeServerTest, AnswersEveryRequestAsTheTableSays) {
    const std::string key = bridge_.key();
    const std::string key_header = "X-TVN-Pairing-Key: " + key + "\r\n";
    // The headers must bring their own line endings, because only the request line and the closing
    // blank line get theirs here. Without headers the result is the request line followed by two
    // line endings, which is a complete head.
    auto head = [](std::string line, std::string headers = "") {
        return line + "\r\n" + headers + "\r\n";
    };
    auto with_origin = [&](std::string origin) { return "Origin: " + origin + "\r\n"; };
    // The byte c3 opens a two-byte UTF-8 sequence, but 28 is a plain parenthesis and cannot
    // continue it. The key is right, so only the encoding can cause the refusal.
    std::string not_utf8 = head("POST /pairing HTTP/1.1", key_header + "X-Name: \xc3\x28\r\n");
    // Spaces after the JSON bring the body to exactly 48000 bytes, the largest length accepted;
    // they do not change what the batch says.
    std::string long_batch = std::string(48000 - kRealBatch.size(), ' ');

    struct Case {
        const char* name;
        // Sent byte for byte, so a row can hold line endings, header spellings and lengths that a
        // proper client would never produce.
        std::string request;
        const char* status;
        const char* message;
    };
    // Rows that break several rules at once fix the order of the checks: origin, then route, then
    // key, then length. A web page with the right key on an unknown path gets 403, an unknown path
    // without a key gets 404, and an order post lacking both key and length gets 401. A length of
    // 18446744073709551616 is one more than 64 bits hold and counts as missing. A 40000-byte body
    // is allowed by itself, but 20000 bytes of padding in the head push the whole request over its
    // total.
    const Case cases[] = {
        // Origin rule, before the route and the key.
        {"no origin", head("POST /pairing HTTP/1.1", key_header), "200 OK", "Pairing verified"},
        {"extension origin", head("OPTIONS /real-orders HTTP/1.1", with_origin(kOrigin)), "200 OK",
         "Preflight accepted"},
        {"origin name in any case, value trimmed",
         head("OPTIONS /pairing HTTP/1.1", " oRiGiN :  " + kOrigin + " \t\r\n"), "200 OK",
         "Preflight accepted"},
        {"only the first origin counts",
         head("OPTIONS /pairing HTTP/1.1", with_origin(kOrigin) + with_origin("https://x.test")),
         "200 OK", "Preflight accepted"},
        {"trailing slash", head("OPTIONS /real-orders HTTP/1.1", with_origin(kOrigin + "/")),
         "403 Forbidden", "Browser origin not allowed"},
        {"upper-case id",
         head("OPTIONS /real-orders HTTP/1.1",
              with_origin("chrome-extension://Abcdefghijklmnopabcdefghijklmnop")),
         "403 Forbidden", "Browser origin not allowed"},
        {"q in id",
         head("OPTIONS /real-orders HTTP/1.1",
              with_origin("chrome-extension://qbcdefghijklmnopabcdefghijklmnop")),
         "403 Forbidden", "Browser origin not allowed"},
        {"upper-case scheme",
         head("OPTIONS /real-orders HTTP/1.1",
              with_origin("Chrome-extension://abcdefghijklmnopabcdefghijklmnop")),
         "403 Forbidden", "Browser origin not allowed"},
        {"empty origin", head("OPTIONS /real-orders HTTP/1.1", "Origin:\r\n"), "403 Forbidden",
         "Browser origin not allowed"},
        {"web page, unknown path, right key",
         head("GET /nothing HTTP/1.1", with_origin("https://shop.example") + key_header),
         "403 Forbidden", "Browser origin not allowed"},
        // Route table.
        {"GET", head("GET /real-orders HTTP/1.1", key_header), "404 Not Found",
         "Endpoint unavailable"},
        {"HTTP/1.0", head("POST /real-orders HTTP/1.0", key_header), "404 Not Found",
         "Endpoint unavailable"},
        {"lower-case method", head("post /real-orders HTTP/1.1", key_header), "404 Not Found",
         "Endpoint unavailable"},
        {"trailing slash route", head("POST /real-orders/ HTTP/1.1", key_header), "404 Not Found",
         "Endpoint unavailable"},
        {"query", head("POST /real-orders?x=1 HTTP/1.1", key_header), "404 Not Found",
         "Endpoint unavailable"},
        {"unknown path without key", head("POST /other HTTP/1.1"), "404 Not Found",
         "Endpoint unavailable"},
        {"empty request line", "\r\n\r\n", "404 Not Found", "Endpoint unavailable"},
        {"preflight needs no key", head("OPTIONS /real-orders HTTP/1.1"), "200 OK",
         "Preflight accepted"},
        {"bare line feed after request line", "POST /pairing HTTP/1.1\n" + key_header + "\r\n",
         "200 OK", "Pairing verified"},
        // Pairing key.
        {"wrong key",
         head("POST /pairing HTTP/1.1", "X-TVN-Pairing-Key: " + std::string(64, '0') + "\r\n"),
         "401 Unauthorized", "Pairing required. Enter the desktop pairing key in the extension."},
        {"empty key", head("POST /pairing HTTP/1.1", "X-TVN-Pairing-Key:   \r\n"),
         "401 Unauthorized", "Pairing required. Enter the desktop pairing key in the extension."},
        {"key name lower case, spaces around",
         head("POST /pairing HTTP/1.1", "x-tvn-pairing-key:   " + key + "  \r\n"), "200 OK",
         "Pairing verified"},
        {"key surrounded by Unicode white space",
         head("POST /pairing HTTP/1.1", "X-TVN-Pairing-Key:\xc2\xa0" + key + "\xe3\x80\x80\r\n"),
         "200 OK", "Pairing verified"},
        {"key name upper case", head("POST /pairing HTTP/1.1", "X-TVN-PAIRING-KEY:" + key + "\r\n"),
         "200 OK", "Pairing verified"},
        {"first key header wrong",
         head("POST /pairing HTTP/1.1", "X-TVN-Pairing-Key: x\r\n" + key_header),
         "401 Unauthorized", "Pairing required. Enter the desktop pairing key in the extension."},
        {"first key header right",
         head("POST /pairing HTTP/1.1", key_header + "X-TVN-Pairing-Key: x\r\n"), "200 OK",
         "Pairing verified"},
        {"order route without key or length", head("POST /real-orders HTTP/1.1"),
         "401 Unauthorized", "Pairing required. Enter the desktop pairing key in the extension."},
        // Content-Length.
        {"no length", head("POST /real-orders HTTP/1.1", key_header), "411 Length Required",
         "Content-Length required"},
        {"minus one", head("POST /real-orders HTTP/1.1", key_header + "Content-Length: -1\r\n"),
         "411 Length Required", "Content-Length required"},
        {"above 64 bits",
         head("POST /real-orders HTTP/1.1",
              key_header + "Content-Length: 18446744073709551616\r\n"),
         "411 Length Required", "Content-Length required"},
        {"48001 refused before any body",
         head("POST /real-orders HTTP/1.1", key_header + "Content-Length: 48001\r\n"),
         "413 Payload Too Large", "Request too large"},
        {"48000 is read", post("/real-orders", key, kRealBatch + long_batch), "200 OK",
         "Orders durably accepted; awaiting desktop acknowledgement"},
        {"plus sign, bytes after the body ignored",
         head("POST /simulated-orders HTTP/1.1",
              key_header + "content-LENGTH : +" +
                  std::to_string(batch_json(OrderKind::Simulated, {}).size()) + "\r\n") +
             batch_json(OrderKind::Simulated, {}) + "garbage}}",
         "200 OK", "Orders durably accepted; awaiting desktop acknowledgement"},
        {"unreadable length passed over",
         head("POST /real-orders HTTP/1.1", key_header + "Content-Length: abc\r\nContent-Length: " +
                                                std::to_string(kRealBatch.size()) + "\r\n") +
             kRealBatch,
         "200 OK", "Orders durably accepted; awaiting desktop acknowledgement"},
        {"zero length", head("POST /real-orders HTTP/1.1", key_header + "Content-Length: 0\r\n"),
         "400 Bad Request", "Invalid JSON"},
        // Head and body.
        {"head not UTF-8", not_utf8, "400 Bad Request", "Invalid headers"},
        {"head too long", "POST /pairing HTTP/1.1\r\nX: " + std::string(56192, 'a'),
         "413 Payload Too Large", "Request too large"},
        {"two bare line feeds never end a head",
         "POST /pairing HTTP/1.1\n\n" + std::string(56200, 'a'), "413 Payload Too Large",
         "Request too large"},
        {"head and body above the total",
         post("/real-orders", key, std::string(40000, ' '),
              "X-Pad: " + std::string(20000, 'p') + "\r\n"),
         "413 Payload Too Large", "Request too large"},
        // Batches.
        {"not a batch", post("/real-orders", key, "{\"format\":\"tvn-real-orders-v1\"}"),
         "400 Bad Request", "Invalid JSON"},
        {"time with exponent",
         post(
             "/real-orders", key,
             R"({"format":"tvn-real-orders-v1","orders":[{"orderId":"12345678","buyer":"A","item":"I","type":"sale","createdAt":1.7e12}]})"),
         "400 Bad Request", "Invalid JSON"},
        {"simulated batch on the real route",
         post("/real-orders", key, batch_json(OrderKind::Simulated, {"SIM-1234"})),
         "400 Bad Request", "Simulation batches only (max 100)"},
        {"real id on the simulated route",
         post(
             "/simulated-orders", key,
             R"({"format":"tvn-simulated-orders-v1","orders":[{"orderId":"12345678","buyer":"A","item":"I","type":"sale"}]})"),
         "400 Bad Request", "Invalid simulated record"},
        {"record refusal on the real route",
         post("/real-orders", key, batch_json(OrderKind::Real, {"1234567"})), "400 Bad Request",
         "Invalid simulated record"},
    };
    // All rows go to one server in turn, so orders accepted by an earlier row are still held when
    // a later one runs. Two rows post the same real order, and the second succeeds without adding
    // anything.
    for (const Case& c : cases) {
        Reply reply = send(c.request);
        EXPECT_EQ(reply.status, c.status) << c.name;
        EXPECT_EQ(reply.message(), c.message) << c.name;
        // A reply without the ok member counts as false. The string_view makes this a comparison
        // of text; two plain char pointers would be compared by address.
        EXPECT_EQ(reply.json.value("ok", false), std::string_view(c.status) == "200 OK") << c.name;
    }
    // Only the valid batches reached the inbox.
    EXPECT_EQ(bridge_.state().inbox(OrderKind::Real).pending.size(), 1u);
    // The one simulated batch that was accepted had no orders in it, so success there must leave
    // this inbox empty.
    EXPECT_EQ(bridge_.state().inbox(OrderKind::Simulated).pending.size(), 0u);
}

TEST_F(BridgeServerTest, ResponseHeadIsExact) {
    Reply reply = send("OPTIONS /pairing HTTP/1.1\r\n\r\n");
    // Compared as one string, which also fixes the order of headers and JSON members. The length
    // counts the body's bytes: 55 here, and 64 for the refusal below, whose message is eight
    // characters longer and whose false is one longer than true.
    EXPECT_EQ(reply.raw,
              "HTTP/1.1 200 OK\r\n"
              "Content-Type: application/json; charset=utf-8\r\n"
              "Content-Length: 55\r\n"
              "Cache-Control: no-store\r\n"
              "Access-Control-Allow-Origin: *\r\n"
              "Access-Control-Allow-Methods: POST, OPTIONS\r\n"
              "Access-Control-Allow-Headers: Content-Type, X-TVN-Pairing-Key\r\n"
              "Connection: close\r\n"
              "\r\n"
              R"({"ok":true,"message":"Preflight accepted","accepted":0})");

    // A web page's script must not be able to read the refusal: it would
    // learn that Parcelo runs here.
    reply = send("OPTIONS /pairing HTTP/1.1\r\nOrigin: https://shop.example\r\n\r\n");
    // The three Access-Control lines are gone. Without Access-Control-Allow-Origin a browser
    // withholds the reply from the page's script.
    EXPECT_EQ(reply.raw,
              "HTTP/1.1 403 Forbidden\r\n"
              "Content-Type: application/json; charset=utf-8\r\n"
              "Content-Length: 64\r\n"
              "Cache-Control: no-store\r\n"
              "Connection: close\r\n"
              "\r\n"
              R"({"ok":false,"message":"Browser origin not allowed","accepted":0})");
}

TEST_F(BridgeServerTest, PiecesAndSilenceAreHandledPerReceive) {
    const std::string request = post("/real-orders", bridge_.key(), kRealBatch);
    // Index of the four bytes that close the head, so the body starts at head_end + 4. The cuts
    // below are measured from here.
    const std::size_t head_end = request.find("\r\n\r\n");
    {
        // The end of the head split across receives, the body in two more.
        Connection connection(bridge_.port());
        // The first piece stops between the two closing line endings. The next three bytes are the
        // second line ending and the first byte of the body, so the server has to find the end of
        // the head across receives and keep the body byte that came with it.
        for (auto piece : {request.substr(0, head_end + 2), request.substr(head_end + 2, 3),
                           request.substr(head_end + 5, 10), request.substr(head_end + 15)}) {
            connection.send(piece);
            // The pause gives the server time to take each piece by itself; sent back to back,
            // they could arrive joined and the split would go untested.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        Reply reply = connection.read_reply();
        EXPECT_EQ(reply.status, "200 OK");
        EXPECT_EQ(reply.accepted(), 1u);
    }
    struct Case {
        const char* name;
        std::string sent;
        bool close_sending;  // otherwise the client goes silent
        const char* status;  // nullptr: closed without an answer
    };
    // What counts is whether the head was complete. With an unfinished head the connection closes
    // without a word, whereas a finished head with a partial body earns a 400. Closing and going
    // silent must lead to the same result.
    const Case cases[] = {
        {"head cut short, peer closes", request.substr(0, head_end), true, nullptr},
        {"head cut short, peer silent", request.substr(0, head_end + 2), false, nullptr},
        {"head of bare line feeds, peer silent", "POST /pairing HTTP/1.1\n\n", false, nullptr},
        {"nothing sent", "", false, nullptr},
        {"half the body, peer closes", request.substr(0, head_end + 4 + kRealBatch.size() / 2),
         true, "400 Bad Request"},
        {"half the body, peer silent", request.substr(0, head_end + 4 + kRealBatch.size() / 2),
         false, "400 Bad Request"},
    };
    for (const Case& c : cases) {
        Connection connection(bridge_.port());
        connection.send(c.sent);
        // Ends only the client's sending side, so a reply can still be read. The other rows leave
        // it open, and the server has to give up waiting by itself.
        if (c.close_sending) connection.finish_sending();
        Reply reply = connection.read_reply();
        if (c.status == nullptr) {
            EXPECT_FALSE(reply.answered()) << c.name << ": " << reply.raw;
        } else {
            EXPECT_EQ(reply.status, c.status) << c.name;
            EXPECT_EQ(reply.message(), "Incomplete request") << c.name;
        }
    }
    // None of this kept the next client out.
    EXPECT_EQ(send("OPTIONS /pairing HTTP/1.1\r\n\r\n").status, "200 OK");
}

// Limits long enough that a server serving one connection at a time would
// keep every test client below waiting past its answer limit.
BridgeLimits patient_limits() {
    // Thirty seconds is far above the five that the test clients wait, so a reply or a close seen
    // in that time cannot be the result of one of these limits running out.
    return {.receive = std::chrono::seconds(30),
            .send = std::chrono::seconds(30),
            .request = std::chrono::seconds(30)};
}

// The longest a test client waits for the server. It has to stay well below the patient limits, or
// a server held up by another client could still pass.
constexpr auto kAnswerLimit = std::chrono::seconds(5);

TEST(BridgeConnections, SilentAndSlowClientsHoldNobody) {
    BridgeHarness bridge(patient_limits());
    const std::string key = bridge.key();
    const std::string request = post("/real-orders", key, kRealBatch);
    // What an idle preconnected browser socket does, a client stuck halfway
    // through its head, and one stuck halfway through its body.
    Connection silent(bridge.port());
    Connection half_head(bridge.port());
    // Twenty bytes end inside the request line, so the server cannot even know the route yet.
    half_head.send(request.substr(0, 20));
    Connection half_body(bridge.port());
    // Complete but for the last ten bytes of the body; these are sent further down to finish the
    // request.
    half_body.send(request.substr(0, request.size() - 10));

    // The ids 20000000 to 20000002 are all new, so each post must add exactly one order while the
    // three stuck clients remain connected.
    for (int i = 0; i < 3; ++i) {
        Connection client(bridge.port(), kAnswerLimit);
        client.send(
            post("/real-orders", key, batch_json(OrderKind::Real, {std::to_string(20000000 + i)})));
        Reply reply = client.read_reply();
        EXPECT_EQ(reply.status, "200 OK") << "request " << i << ": " << reply.raw;
        EXPECT_EQ(reply.accepted(), 1u);
    }
    // The stuck requests are still open, and finish normally when they go on.
    EXPECT_FALSE(silent.server_acted_within(std::chrono::milliseconds(0)));
    half_body.send(request.substr(request.size() - 10));
    Reply finished = half_body.read_reply();
    EXPECT_EQ(finished.status, "200 OK") << finished.raw;
    EXPECT_EQ(finished.accepted(), 1u);
    // Three orders from the loop and the one from the request that was finished late.
    EXPECT_EQ(bridge.state().inbox(OrderKind::Real).pending.size(), 4u);
}

TEST(BridgeConnections, EachRequestHasOneDeadlineForHeadAndBody) {
    // A byte every 100 ms never leaves a receive waiting for its full second,
    // yet the request as a whole runs out after a second and a half.
    BridgeHarness bridge({.receive = std::chrono::milliseconds(1000),
                          .send = std::chrono::milliseconds(1000),
                          .request = std::chrono::milliseconds(1500)});
    // At one byte per 100 ms, the 1500 ms are used up after about fifteen bytes, before even the
    // 22-byte request line is through.
    const auto interval = std::chrono::milliseconds(100);
    const std::string pairing =
        "POST /pairing HTTP/1.1\r\nX-TVN-Pairing-Key: " + bridge.key() + "\r\n\r\n";
    {
        Connection client(bridge.port(), kAnswerLimit);
        // The return value is the number of bytes that went out before the server ended the
        // connection, so less than the full size means that it was cut off.
        const std::size_t sent = client.trickle(pairing, interval);
        EXPECT_LT(sent, pairing.size()) << "the head trickled in to the end";
        EXPECT_FALSE(client.read_reply().answered()) << "a head cut short gets no answer";
    }
    {
        const std::string request = post("/real-orders", bridge.key(), kRealBatch);
        // Unlike the index in the earlier test, this one includes the four closing bytes and so
        // marks the first byte of the body.
        const std::size_t head_end = request.find("\r\n\r\n") + 4;
        Connection client(bridge.port(), kAnswerLimit);
        // The head goes out in one piece, so the deadline falls within the body. That is why this
        // half expects a 400 where the first half expects no answer.
        client.send(request.substr(0, head_end));
        const std::size_t sent = client.trickle(request.substr(head_end), interval);
        EXPECT_LT(sent, kRealBatch.size()) << "the body trickled in to the end";
        Reply reply = client.read_reply();
        EXPECT_EQ(reply.status, "400 Bad Request") << reply.raw;
        EXPECT_EQ(reply.message(), "Incomplete request");
    }
    // Neither cut-off request may leave a trace, although the first carried the right key and the
    // second part of a valid batch.
    EXPECT_FALSE(chrome_pairing_verified(bridge.state()));
    EXPECT_EQ(bridge.state().inbox(OrderKind::Real).pending.size(), 0u);
}

TEST(BridgeConnections, BeyondTheLimitTheConnectionIdleLongestIsClosed) {
    BridgeLimits limits = patient_limits();
    // Three connections fill the server, so the fourth and the fifth each force one out.
    limits.open_connections = 3;
    BridgeHarness bridge(limits);
    const std::string preflight = "OPTIONS /real-orders HTTP/1.1\r\n\r\n";
    // The gaps give the connections clearly different idle times and let the server notice one
    // event before the next. Without them the choice of which to close would depend on timing.
    auto settle = [] { std::this_thread::sleep_for(std::chrono::milliseconds(50)); };
    Connection first(bridge.port(), kAnswerLimit);
    settle();
    Connection second(bridge.port(), kAnswerLimit);
    settle();
    Connection third(bridge.port(), kAnswerLimit);
    settle();
    second.send("OPTIONS /real");  // progress: now the third has been idle longer
    settle();

    Connection fourth(bridge.port(), kAnswerLimit);
    // Closed means that the server acted and yet sent no reply. Checking only for a missing reply
    // would not tell a closed connection from one still waiting.
    auto closed_silently = [](Connection& connection) {
        return connection.server_acted_within(kAnswerLimit) && !connection.read_reply().answered();
    };
    EXPECT_TRUE(closed_silently(first));
    // The newcomer must not be the one dropped to make room, even though it has sent nothing
    // either.
    EXPECT_FALSE(fourth.server_acted_within(std::chrono::milliseconds(100)));

    // The second, third and fourth are open now. The third was last active when it connected,
    // before the second sent its partial line, so the third is the one to go.
    Connection fifth(bridge.port(), kAnswerLimit);
    EXPECT_TRUE(closed_silently(third)) << "idle longer than the second";
    fifth.send(preflight);
    EXPECT_EQ(fifth.read_reply().status, "200 OK");

    // Completes the request line begun before the limit was reached, which shows that the bytes
    // already received were kept along with the connection.
    second.send("-orders HTTP/1.1\r\n\r\n");
    EXPECT_EQ(second.read_reply().status, "200 OK") << "the one making progress was kept";
}

TEST(BridgeConnections, OutOfDescriptorsTheListenerRestsAndRecoversByItself) {
    BridgeHarness bridge;
    // Kept so that the limit can be put back at the end; it applies to the whole process and would
    // affect later tests.
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    std::size_t open_now = 0;
    // Each entry is one open descriptor of this process, including the one the iterator uses to
    // read the folder.
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++open_now;
    rlimit lowered = saved;
    // Only the soft limit is lowered. The hard limit stays, so the process may raise the soft one
    // again, and sixteen above the count keeps the filling loop short.
    lowered.rlim_cur = open_now + 16;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
    // Every descriptor the process may have is taken, but one for the client:
    // the bridge has none left for the connection.
    std::vector<int> fillers;
    // Opens until the limit makes open fail; the negative result ends the loop and is not stored.
    for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) fillers.push_back(fd);
    ::close(fillers.back());
    // The closed number must leave the list, because the client's socket is likely to get the same
    // number and would otherwise be closed along with the fillers.
    fillers.pop_back();
    {
        // The kernel completes a connection while it waits in the listener's queue, so the client
        // can connect and send although the server has no descriptor to accept it with.
        Connection client(bridge.port());
        client.send("OPTIONS /pairing HTTP/1.1\r\n\r\n");
        // Gives the server time to run into the failure, so that the measurement covers only how
        // it behaves afterwards.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        // A listener that is tried again at once spins a core; one that rests
        // wakes a few times a second.
        const auto before = bridge.server_cpu_time();
        std::this_thread::sleep_for(std::chrono::seconds(1));
        // Less than 100 ms of processor time in one second of waiting means under a tenth of a
        // core.
        EXPECT_LT(bridge.server_cpu_time() - before, std::chrono::milliseconds(100));

        // Nothing tells the server that descriptors are free again. It must find out by trying,
        // and then answer the request that has been waiting in the queue.
        for (int fd : fillers) ::close(fd);
        fillers.clear();
        EXPECT_EQ(client.read_reply().status, "200 OK");
    }
    ::setrlimit(RLIMIT_NOFILE, &saved);
    EXPECT_EQ(exchange(bridge.port(), "OPTIONS /pairing HTTP/1.1\r\n\r\n").status, "200 OK");
}

// The flag follows the first right key and nothing else: a wrong key before it does not set it,
// and a wrong key after it is refused without clearing it.
TEST_F(BridgeServerTest, PairingSetsTheFlagForGood) {
    EXPECT_FALSE(chrome_pairing_verified(bridge_.state()));
    EXPECT_EQ(send("POST /pairing HTTP/1.1\r\nX-TVN-Pairing-Key: nope\r\n\r\n").status,
              "401 Unauthorized");
    EXPECT_FALSE(chrome_pairing_verified(bridge_.state()));
    EXPECT_EQ(
        send("POST /pairing HTTP/1.1\r\nX-TVN-Pairing-Key: " + bridge_.key() + "\r\n\r\n").status,
        "200 OK");
    EXPECT_TRUE(chrome_pairing_verified(bridge_.state()));
    EXPECT_EQ(send("POST /pairing HTTP/1.1\r\nX-TVN-Pairing-Key: nope\r\n\r\n").status,
              "401 Unauthorized");
    EXPECT_TRUE(chrome_pairing_verified(bridge_.state()));
    // The key handed out is exactly the file's content, so a trailing newline in the file would
    // fail here.
    EXPECT_EQ(get_pairing_key(bridge_.state()), file_contents(bridge_.data_file("pairing-key")));
}

TEST_F(BridgeServerTest, AcceptedOrdersAreOnDiskAndAnnouncedOnce) {
    const std::string key = bridge_.key();
    // One id appears twice in the batch; the repeat is dropped without an error, leaving two
    // accepted out of three.
    Reply reply = send(post("/real-orders", key,
                            batch_json(OrderKind::Real, {"11111111", "22222222", "11111111"})));
    EXPECT_EQ(reply.status, "200 OK");
    EXPECT_EQ(reply.accepted(), 2u);
    // Announced before the answer went out, so already counted here.
    EXPECT_EQ(bridge_.events(), 1);
    const std::string drained = drain_orders(bridge_.state(), OrderKind::Real);
    // The drained text is the same JSON array that the file holds under pending, so memory and
    // disk must agree down to the order of members.
    EXPECT_EQ(file_contents(bridge_.data_file("real-inbox.json")),
              R"({"pending":)" + drained + R"(,"acknowledged":[]})");
    EXPECT_EQ(drain_orders(bridge_.state(), OrderKind::Real), drained) << "a drain removes nothing";

    EXPECT_EQ(send(post("/real-orders", key, batch_json(OrderKind::Real, {"22222222"}))).accepted(),
              0u);
    EXPECT_EQ(bridge_.events(), 1) << "nothing added, nothing announced";
    EXPECT_EQ(send(post("/simulated-orders", key, batch_json(OrderKind::Simulated, {"SIM-1234"})))
                  .accepted(),
              1u);
    EXPECT_EQ(bridge_.events(), 1) << "simulated orders are never announced";

    // Moves the order from pending to the ledger. The post that follows brings it again and must
    // count as a duplicate although it is no longer pending.
    EXPECT_EQ(acknowledge_orders(bridge_.state(), OrderKind::Real, {"11111111"}).value(), 1u);
    EXPECT_EQ(send(post("/real-orders", key, batch_json(OrderKind::Real, {"11111111"}))).accepted(),
              0u);

    // A failed announcement is only reported; the orders stand.
    bridge_.fail_notifications_with("window gone");
    ::testing::internal::CaptureStderr();
    reply = send(post("/real-orders", key, batch_json(OrderKind::Real, {"33333333"})));
    // The announcement comes before the answer, so once the reply has been read the message is
    // already in the captured output.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "Order notification failed; polling will recover: window gone\n");
    EXPECT_EQ(reply.status, "200 OK");
    EXPECT_EQ(reply.accepted(), 1u);
    // The orders 22222222 and 33333333 are left, since 11111111 was acknowledged and not taken in
    // again.
    EXPECT_EQ(bridge_.state().inbox(OrderKind::Real).pending.size(), 2u);
}

TEST_F(BridgeServerTest, RefusedIntakeLeavesInboxAndFileAsTheyWere) {
    const std::string key = bridge_.key();
    ASSERT_EQ(send(post("/real-orders", key, batch_json(OrderKind::Real, {"11111111"}))).status,
              "200 OK");
    const std::string file_before = file_contents(bridge_.data_file("real-inbox.json"));
    {
        // The callback's result is used as the error number of the step. Only the flush fails, as
        // if the disk were full, and the other steps get 0 and proceed. The fault ends with this
        // scope.
        core::ScopedDurableFaultInjector faults([](DurableStep step, const std::filesystem::path&) {
            return step == DurableStep::Flush ? ENOSPC : 0;
        });
        Reply reply = send(post("/real-orders", key, batch_json(OrderKind::Real, {"22222222"})));
        EXPECT_EQ(reply.status, "507 Insufficient Storage");
        EXPECT_EQ(reply.message(),
                  "Could not persist orders: No space left on device (os error 28)");
        EXPECT_FALSE(reply.json.value("ok", true));
    }
    EXPECT_EQ(file_contents(bridge_.data_file("real-inbox.json")), file_before);
    // Still the one announcement from the first post: orders that could not be stored must not be
    // announced.
    EXPECT_EQ(bridge_.events(), 1);

    // 1 pending + 4 x 100 leaves room for 99: a batch of 100 new orders is refused whole.
    auto batch_of = [](int first, int count) {
        // Ids are consecutive from 50000000 + first, so calls with separate ranges bring only new
        // orders and a repeated range brings only duplicates.
        std::vector<std::string> ids;
        for (int i = 0; i < count; ++i) ids.push_back(std::to_string(50000000 + first + i));
        return batch_json(OrderKind::Real, ids);
    };
    for (int batch = 0; batch < 5; ++batch) {
        Reply reply = send(post("/real-orders", key, batch_of(batch * 100, 100)));
        // The first four batches raise the pending count from 1 to 401. The fifth would make it
        // 501, one above the 500 that fit.
        ASSERT_EQ(reply.status, batch < 4 ? "200 OK" : "507 Insufficient Storage");
        if (batch == 4) {
            EXPECT_EQ(reply.message(), "Pending order inbox full. No orders discarded.");
        }
    }
    EXPECT_EQ(bridge_.state().inbox(OrderKind::Real).pending.size(), 401u);
    // These are 99 of the ids from the batch just refused. That all of them count as new shows
    // that nothing of that batch was kept, and they fill the inbox to exactly 500.
    ASSERT_EQ(send(post("/real-orders", key, batch_of(400, 99))).accepted(), 99u);
    const std::string full_file = file_contents(bridge_.data_file("real-inbox.json"));
    // This id was in the post whose flush failed. Had it stayed in memory, it would count as a
    // duplicate now and be accepted instead of refused.
    Reply full = send(post("/real-orders", key, batch_json(OrderKind::Real, {"22222222"})));
    EXPECT_EQ(full.status, "507 Insufficient Storage");
    EXPECT_EQ(full.message(), "Pending order inbox full. No orders discarded.");
    EXPECT_EQ(file_contents(bridge_.data_file("real-inbox.json")), full_file);
    // Duplicates only are still accepted when full.
    Reply duplicates = send(post("/real-orders", key, batch_of(0, 3)));
    EXPECT_EQ(duplicates.status, "200 OK");
    EXPECT_EQ(duplicates.accepted(), 0u);
    EXPECT_EQ(bridge_.state().inbox(OrderKind::Real).pending.size(), 500u);
}

TEST_F(BridgeServerTest, OrdersAreAlwaysHeldWhileThePageDrainsAndAcknowledges) {
    const std::string key = bridge_.key();
    // Shared by both threads, hence atomic. The page thread looks at it only between rounds, so a
    // round it has begun is carried through.
    std::atomic<bool> posting{true};
    std::vector<std::string> acknowledged;
    std::thread page([&] {
        while (posting) {
            // Drain and acknowledge are separate calls, and a post may land between them. Only the
            // ids seen in this drain are acknowledged, so an order that arrives in between stays
            // pending for a later round.
            auto drained = nlohmann::json::parse(drain_orders(bridge_.state(), OrderKind::Real));
            std::vector<std::string> ids;
            for (const auto& record : drained) ids.push_back(record["orderId"]);
            auto removed = acknowledge_orders(bridge_.state(), OrderKind::Real, ids);
            // A failed assertion here returns from the lambda only; the posting loop goes on and
            // the thread can still be joined.
            ASSERT_TRUE(removed) << removed.error();
            EXPECT_EQ(*removed, ids.size()) << "only this thread removes orders";
            acknowledged.insert(acknowledged.end(), ids.begin(), ids.end());
        }
    });
    std::vector<std::string> posted;
    // Eight batches of 50 make 400 orders, which fit in the inbox of 500 even if the page thread
    // acknowledges none of them in time.
    for (int batch = 0; batch < 8; ++batch) {
        std::vector<std::string> ids;
        for (int i = 0; i < 50; ++i) ids.push_back(std::to_string(70000000 + batch * 50 + i));
        Reply reply = send(post("/real-orders", key, batch_json(OrderKind::Real, ids)));
        ASSERT_EQ(reply.status, "200 OK") << reply.message();
        posted.insert(posted.end(), ids.begin(), ids.end());
    }
    posting = false;
    // Joining must come before the checks: it makes the list filled by the page thread readable
    // here and ensures that the inbox no longer changes. Orders from the last posts may still be
    // pending.
    page.join();

    // Every order posted is pending or acknowledged, exactly once, in memory and on disk alike.
    Inbox inbox = bridge_.state().inbox(OrderKind::Real);
    // Joins both lists, so an order that was lost, or one held in both places, makes the result
    // differ from what was posted.
    std::vector<std::string> held = inbox.acknowledged;
    for (const TestOrder& order : inbox.pending) held.push_back(order.orderId);
    // The two sides were filled in different orders, so they are sorted first; sorting keeps
    // repeats, which would still show up as a difference.
    std::sort(held.begin(), held.end());
    std::sort(posted.begin(), posted.end());
    EXPECT_EQ(held, posted);
    std::sort(acknowledged.begin(), acknowledged.end());
    // The ledger must hold exactly the ids the page thread acknowledged, not merely as many.
    std::vector<std::string> ledger = inbox.acknowledged;
    std::sort(ledger.begin(), ledger.end());
    EXPECT_EQ(ledger, acknowledged);
    EXPECT_EQ(file_contents(bridge_.data_file("real-inbox.json")), write_inbox(inbox));
}

TEST(BridgeRestart, PendingOrdersLedgerAndKeySurvive) {
    BridgeHarness bridge;
    const std::string key = bridge.key();
    ASSERT_EQ(exchange(bridge.port(), post("/real-orders", key,
                                           batch_json(OrderKind::Real, {"11111111", "22222222"})))
                  .status,
              "200 OK");
    ASSERT_EQ(exchange(bridge.port(), post("/simulated-orders", key,
                                           batch_json(OrderKind::Simulated, {"SIM-0001"})))
                  .status,
              "200 OK");
    // Leaves one real order pending and one in the ledger, so the restart has to bring back both
    // lists.
    ASSERT_TRUE(acknowledge_orders(bridge.state(), OrderKind::Real, {"11111111"}));
    // Sets the flag before the restart; otherwise finding it unset afterwards would prove nothing.
    ASSERT_EQ(
        exchange(bridge.port(), "POST /pairing HTTP/1.1\r\nX-TVN-Pairing-Key: " + key + "\r\n\r\n")
            .status,
        "200 OK");
    // Taken before the stop as the text to compare with; draining removes nothing, so it does not
    // disturb what is to be restored.
    const std::string real_before = drain_orders(bridge.state(), OrderKind::Real);
    const std::string simulated_before = drain_orders(bridge.state(), OrderKind::Simulated);

    bridge.stop();
    bridge.start();
    EXPECT_EQ(bridge.key(), key);
    EXPECT_FALSE(chrome_pairing_verified(bridge.state())) << "pairing is per run";
    EXPECT_EQ(drain_orders(bridge.state(), OrderKind::Real), real_before);
    EXPECT_EQ(drain_orders(bridge.state(), OrderKind::Simulated), simulated_before);
    Reply again =
        exchange(bridge.port(),
                 post("/real-orders", key, batch_json(OrderKind::Real, {"11111111", "22222222"})));
    EXPECT_EQ(again.status, "200 OK");
    // Both ids are repeats, one known from the restored ledger and the other still pending.
    EXPECT_EQ(again.accepted(), 0u) << "acknowledged before the restart, so a duplicate now";
}

TEST(BridgeListener, ReportsATakenPort) {
    // Port 0 lets the system pick a free port, so the test does not depend on a fixed one being
    // unused.
    auto first = open_bridge_listener(0);
    ASSERT_TRUE(first) << first.error();
    sockaddr_in address{};
    socklen_t length = sizeof address;
    ::getsockname(*first, reinterpret_cast<sockaddr*>(&address), &length);
    // The address holds the port in network byte order, so it is converted before being used as a
    // number and in the expected message.
    const std::uint16_t port = ntohs(address.sin_port);
    // The first listener is still open and holds the port, which is what makes this attempt fail.
    // It must stay open until the message has been checked.
    auto second = open_bridge_listener(port);
    ASSERT_FALSE(second);
    EXPECT_EQ(
        second.error(),
        "Parcelo order bridge could not start on 127.0.0.1:" + std::to_string(port) +
            ": Address already in use (os error 98). Refusing to run without order delivery.");
    ::close(*first);
}

}  // namespace
}  // namespace parcelo::bridge
