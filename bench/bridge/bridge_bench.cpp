// The order bridge's throughput and memory, each against a baseline measured
// in the same run on the same machine:
//  - durable intake of real-order batches over TCP, against the bare durable
//    write of the same inbox bytes (temporary file, flush, rename, directory flush);
//  - preflights, which touch no disk, against a bare accept-read-write-close loop;
//  - resident size before and after 100,000 requests.
// Exits non-zero when a ratio misses its goal.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bridge/bridge.h"
#include "bridge/bridge_server.h"
#include "bridge/bridge_state.h"
#include "core/durable_file.h"
#include "test_support/scoped_env.h"
#include "test_support/temp_dir.h"

namespace {

using namespace parcelo;
using Clock = std::chrono::steady_clock;

// Asks the kernel which port a listening socket is bound to, in host byte order. Both listeners in
// this benchmark are opened with port argument 0 and their clients connect to whatever number this
// returns.
std::uint16_t port_of(int listener) {
    sockaddr_in address{};
    // In and out: the kernel reads the buffer's size from it, so it must be set before the call.
    socklen_t length = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
}

// One request on a fresh connection; returns the whole answer.
std::string exchange(std::uint16_t port, const std::string& request) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string answer;
    // A failed connection skips the whole block and gives an empty answer, which is the only sign
    // of failure a caller gets.
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        std::string_view rest = request;
        while (!rest.empty()) {
            // One send may take only part of a large request, so the loop drops what went out and
            // offers the rest. MSG_NOSIGNAL turns a connection closed by the peer into an error
            // return; without it SIGPIPE would end the benchmark.
            ssize_t sent = ::send(fd, rest.data(), rest.size(), MSG_NOSIGNAL);
            if (sent <= 0) break;
            rest.remove_prefix(static_cast<std::size_t>(sent));
        }
        char chunk[4096];
        // Reads until the peer closes (0) or the connection fails (-1). The end of an answer is
        // recognised by nothing else, so a server that kept the connection open would block the
        // caller here.
        for (ssize_t n; (n = ::recv(fd, chunk, sizeof chunk, 0)) > 0;)
            answer.append(chunk, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return answer;
}

// Takes the second field of statm, resident pages, and scales it by the page size: with 4096-byte
// pages, 2500 pages give 10000 KiB. Server and client share this process, so the figure covers
// both.
long resident_kib() {
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Builds a body with consecutive ids: first_id 10000000 and count 2 give "10000000" and
// "10000001". The intake loop derives the same ids again to acknowledge them, so the two must stay
// in step.
std::string real_batch(std::size_t first_id, std::size_t count) {
    std::string body = R"({"format":"tvn-real-orders-v1","orders":[)";
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) body += ',';
        body +=
            R"({"orderId":")" + std::to_string(first_id + i) +
            R"(","buyer":"collector_jane_42","item":"Vintage holographic trading card, near mint, lot #)" +
            std::to_string(i) + R"(","type":"sale","createdAt":1717171717171})";
    }
    return body + "]}";
}

// Content-Length is taken from the body as given, so even a deliberately broken JSON body arrives
// as a complete HTTP request.
std::string post(const std::string& path, const std::string& key, const std::string& body) {
    return "POST " + path +
           " HTTP/1.1\r\nHost: 127.0.0.1:17841\r\nOrigin: "
           "chrome-extension://abcdefghijklmnopabcdefghijklmnop\r\n"
           "Content-Type: application/json\r\nX-TVN-Pairing-Key: " +
           key + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

const std::string kPreflight =
    "OPTIONS /real-orders HTTP/1.1\r\nHost: 127.0.0.1:17841\r\n"
    "Origin: chrome-extension://abcdefghijklmnopabcdefghijklmnop\r\n"
    "Access-Control-Request-Method: POST\r\nAccess-Control-Request-Headers: "
    "content-type,x-tvn-pairing-key\r\n\r\n";

// The least a loopback server can do per request: accept, read once, write a
// fixed answer of the bridge's size, close.
class BareServer {
  public:
    explicit BareServer(std::string answer) : answer_(std::move(answer)) {
        listener_ = *bridge::open_bridge_listener(0);
        // Started last, because the loop reads listener_ and answer_ through the captured pointer
        // as soon as it runs.
        thread_ = std::thread([this] {
            char buffer[8192];
            for (;;) {
                int fd = ::accept(listener_, nullptr, nullptr);
                if (fd < 0) return;
                // A single read stands for the whole request, which holds for the short preflight
                // this server is sent.
                ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
                // A first byte of Q ends the loop after this connection is answered. Preflights
                // begin with O, so they can't trigger it.
                bool quit = n > 0 && buffer[0] == 'Q';
                if (n > 0) ::send(fd, answer_.data(), answer_.size(), MSG_NOSIGNAL);
                ::close(fd);
                if (quit) return;
            }
        });
    }
    ~BareServer() {
        // The thread is normally blocked in accept, so a last connection is needed to wake it.
        // Joining comes next, and the listener is closed only when nothing uses it any more.
        exchange(port(), "Q");
        thread_.join();
        ::close(listener_);
    }
    std::uint16_t port() const { return port_of(listener_); }

  private:
    std::string answer_;
    int listener_;
    std::thread thread_;
};

struct Goal {
    const char* name;
    // Measured rate over baseline rate, so higher is better and 1.0 means as fast as the baseline.
    double ratio;
    double minimum;
};

}  // namespace

int main() {
    test_support::TempDir home;
    // Has to be in place before the state is loaded: the inbox file read further down is expected
    // under this temporary home.
    test_support::ScopedEnv home_env("HOME", home.path().c_str());
    auto state = bridge::load_bridge_state();
    if (!state) {
        std::fprintf(stderr, "%s\n", state.error().c_str());
        // Status 2 means the measurement could not be carried out; 1 is kept for a ratio below its
        // goal.
        return 2;
    }
    const std::string key = (*state)->pairing_key();
    int listener = *bridge::open_bridge_listener(0);
    auto server = std::move(*bridge::BridgeServer::create(
        listener, *state, [] { return std::expected<void, std::string>{}; }));
    std::thread serving([&] { server->run(); });
    const std::uint16_t port = port_of(listener);
    std::vector<Goal> goals;

    // Durable intake. Each round posts a batch of new orders (timed), then
    // writes the very bytes the intake left in the inbox file through the bare
    // durable write (timed), then acknowledges the batch (untimed) so that the
    // inbox never fills up.
    const auto inbox_file = home.path() / ".tolvane" / "real-inbox.json";
    // Kept in the inbox's own directory, so that both sides of the comparison write to the same
    // file system.
    const auto baseline_file = home.path() / ".tolvane" / "baseline.json";
    const auto baseline_temporary = home.path() / ".tolvane" / "baseline.tmp";
    std::size_t next_id = 10000000;
    for (std::size_t batch_size : {std::size_t{1}, std::size_t{100}}) {
        // Bounded by time as well as count: how long a flush takes depends on
        // the disk and on what else the machine is writing.
        constexpr int kMaxRounds = 150, kMinRounds = 20;
        const auto phase_end = Clock::now() + std::chrono::milliseconds(1500);
        Clock::duration intake_time{}, baseline_time{};
        int rounds = 0;
        // Runs at least 20 rounds, then goes on until 1.5 seconds have passed or 150 rounds are
        // done. At 5 ms a round it stops at 150, after about 0.75 s; at 100 ms a round time is up
        // after 15, but it still completes 20.
        for (; rounds < kMaxRounds && (rounds < kMinRounds || Clock::now() < phase_end); ++rounds) {
            // Request and ids are built before the clock starts, so only the exchange itself is
            // timed, from connecting until the server closes.
            const std::string request = post("/real-orders", key, real_batch(next_id, batch_size));
            std::vector<std::string> ids;
            for (std::size_t i = 0; i < batch_size; ++i) ids.push_back(std::to_string(next_id + i));
            next_id += batch_size;

            auto start = Clock::now();
            std::string answer = exchange(port, request);
            intake_time += Clock::now() - start;
            // The closing brace is part of the search so that a count of 1 can't match an answer
            // that says 100.
            if (answer.find("\"accepted\":" + std::to_string(batch_size) + "}") ==
                std::string::npos) {
                std::fprintf(stderr, "intake failed: %s\n", answer.c_str());
                return 2;
            }

            // Read outside both timed spans, and before the acknowledgement below changes what the
            // inbox holds.
            const std::string bytes = *core::read_whole_file(inbox_file);
            start = Clock::now();
            if (!core::write_file_durably(baseline_file, baseline_temporary, bytes,
                                          {.flush_directory = true}))
                return 2;
            baseline_time += Clock::now() - start;

            if (!bridge::acknowledge_orders(**state, bridge::OrderKind::Real, ids)) return 2;
        }
        // Both rates share the same number of rounds, so their ratio is baseline time over intake
        // time: 4.5 ms for the bare write against 5 ms for the intake gives 0.90.
        const double intake_rate = rounds / seconds(intake_time);
        const double baseline_rate = rounds / seconds(baseline_time);
        std::printf(
            "durable intake, batches of %3zu: %8.0f batches/s (%8.0f orders/s); bare durable write "
            "of the same bytes: "
            "%8.0f/s; ratio %.2f (goal >= 0.90); %d rounds, %.0f us per batch beyond the bare "
            "write\n",
            batch_size, intake_rate, intake_rate * static_cast<double>(batch_size), baseline_rate,
            intake_rate / baseline_rate, rounds,
            1e6 * seconds(intake_time - baseline_time) / rounds);
        goals.push_back(
            {batch_size == 1 ? "intake of 1" : "intake of 100", intake_rate / baseline_rate, 0.9});
    }

    // Preflights against the bare loop, alternating in blocks so that drift on
    // the machine touches both alike.
    {
        // A real preflight answer, which the bare server then repeats, so both sides send the
        // client the same number of bytes.
        const std::string sample = exchange(port, kPreflight);
        BareServer bare(sample);
        constexpr int kBlocks = 10, kPerBlock = 2000;
        Clock::duration bridge_time{}, bare_time{};
        for (int block = 0; block < kBlocks; ++block) {
            auto start = Clock::now();
            for (int i = 0; i < kPerBlock; ++i) exchange(bare.port(), kPreflight);
            bare_time += Clock::now() - start;
            start = Clock::now();
            for (int i = 0; i < kPerBlock; ++i) exchange(port, kPreflight);
            bridge_time += Clock::now() - start;
        }
        // Each side handles 10 blocks of 2000, 20,000 requests in all.
        const double bridge_rate = kBlocks * kPerBlock / seconds(bridge_time);
        const double bare_rate = kBlocks * kPerBlock / seconds(bare_time);
        std::printf(
            "preflights: %8.0f/s; bare accept-read-write-close: %8.0f/s; ratio %.2f (goal >= "
            "0.70)\n",
            bridge_rate, bare_rate, bridge_rate / bare_rate);
        goals.push_back({"preflights", bridge_rate / bare_rate, 0.7});
    }

    // Resident size over 100,000 requests of every kind that touches no disk.
    {
        // The unusual entries are a body of 40,000 spaces whose JSON never closes, a batch of 101
        // orders, and a 60,000-byte header with no blank line after it. That last request never
        // becomes complete, so its exchange returns only because the server ends the connection.
        const std::vector<std::string> requests = {
            kPreflight,
            "POST /pairing HTTP/1.1\r\nX-TVN-Pairing-Key: " + key + "\r\n\r\n",
            "POST /real-orders HTTP/1.1\r\nX-TVN-Pairing-Key: wrong\r\n\r\n",
            "GET / HTTP/1.1\r\n\r\n",
            post("/real-orders", key,
                 "{\"format\":\"tvn-real-orders-v1\",\"orders\":[" + std::string(40000, ' ')),
            post("/real-orders", key, real_batch(1, 101)),
            "POST /simulated-orders HTTP/1.1\r\nX-Pad: " + std::string(60000, 'x'),
        };
        // Warm-up: 2000 requests go through the seven kinds 285 times and a little more, so
        // first-use allocations are not counted as growth.
        for (int i = 0; i < 2000; ++i) exchange(port, requests[i % requests.size()]);
        const long before = resident_kib();
        constexpr int kRequests = 100000;
        long halfway = 0;
        for (int i = 0; i < kRequests; ++i) {
            // Splits the run so that growth which levels off can be told from growth that
            // continues. These sizes are only printed and do not affect the exit status.
            if (i == kRequests / 2) halfway = resident_kib();
            exchange(port, requests[i % requests.size()]);
        }
        const long after = resident_kib();
        std::printf(
            "resident size over %d requests: %ld KiB after warm-up, %ld KiB halfway, %ld KiB at "
            "the end "
            "(second half grew %ld KiB)\n",
            kRequests, before, halfway, after, after - halfway);
    }

    // The serving thread must leave run before it can be joined, and the listener stays open until
    // it has.
    server->stop();
    serving.join();
    ::close(listener);

    int missed = 0;
    for (const Goal& goal : goals) {
        // Compares the unrounded ratio, and a ratio equal to the minimum passes. An intake ratio
        // of 0.896 is printed as 0.90 and still misses 0.90.
        if (goal.ratio < goal.minimum) {
            std::printf("below goal: %s (%.2f < %.2f)\n", goal.name, goal.ratio, goal.minimum);
            ++missed;
        }
    }
    return missed == 0 ? 0 : 1;
}
