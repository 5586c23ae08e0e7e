// One pass over the real bridge port: the extension pairs and delivers, the
// page hears the event, drains and acknowledges; after a restart nothing is
// pending and a second delivery of the same orders adds nothing.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>

#include "app_fixture.h"

namespace parcelo::test_support {
namespace {

using ::testing::HasSubstr;
using Json = nlohmann::json;

// What the extension would send to the bridge.
Json post_to_bridge(const std::string& route, const std::string& key, const std::string& body) {
    // The port is fixed, so only one running copy at a time can serve these tests.
    httplib::Client bridge("127.0.0.1", 17841);
    bridge.set_read_timeout(10, 0);
    auto result =
        bridge.Post(route.c_str(), {{"X-TVN-Pairing-Key", key}}, body, "application/json");
    // A failed transfer gives JSON null, and an answer that is not JSON gives a discarded value
    // because parse is told not to throw. Neither equals the values that the test expects.
    if (!result) return nullptr;
    return Json::parse(result->body, nullptr, false);
}

// The page's event stream, read on a thread of its own.
class EventStream {
  public:
    // Members are built in declaration order, so the thread, declared last, starts when the mutex,
    // the condition and the text already exist. The address is captured by copy because the thread
    // outlives the constructor's argument.
    explicit EventStream(const PageAddress& page)
        : client_("127.0.0.1", page.port), reader_([this, page] {
              // Longer than the 20 seconds of wait_for, so a quiet stream is not dropped while a
              // test is still waiting.
              client_.set_read_timeout(60, 0);
              client_.Get(("/__parcelo/events?token=" + page.token).c_str(),
                          [this](const char* data, std::size_t length) {
                              std::lock_guard lock(mutex_);
                              text_.append(data, length);
                              changed_.notify_all();
                              return !stop_;
                          });
          }) {}
    ~EventStream() {
        // The flag makes the receiver end the transfer at its next data, and stopping the client
        // breaks a read that is waiting for none. Only then can join return; destroying a thread
        // that was not joined would terminate the program.
        stop_ = true;
        client_.stop();
        reader_.join();
    }
    // Searches all text received so far, so an event that came before the call, or was split over
    // two reads, is found.
    bool wait_for(const std::string& needle) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(20),
                                 [&] { return text_.find(needle) != std::string::npos; });
    }

  private:
    httplib::Client client_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::condition_variable changed_;
    std::string text_;
    std::thread reader_;
};

TEST(EndToEnd, OrdersTravelFromTheBridgeToThePageAndStayAcknowledged) {
    AppWorld world;
    // The second order has no createdAt and must be drained with null there. Its buyer contains
    // U+2028, a line separator in JavaScript, which must arrive unchanged.
    const Json batch{{"format", "tvn-real-orders-v1"},
                     {"orders",
                      {{{"orderId", "80000001"},
                        {"buyer", "Ann"},
                        {"item", "Booster box"},
                        {"type", "sale"},
                        {"createdAt", 1765700000000}},
                       {{"orderId", "80000002"},
                        {"buyer", "Bo\u2028b"},
                        {"item", "Slab"},
                        {"type", "giveaway"}}}}};
    // Declared outside the block so that it can be compared with the key after the restart.
    std::string key;
    {
        PageAddress page;
        auto app = world.start_headless(page);
        ASSERT_NE(page.port, 0) << app->err();
        key = invoke(page, "get_pairing_key").body.get<std::string>();
        ASSERT_EQ(key.size(), 64u);

        EXPECT_EQ(invoke(page, "chrome_pairing_verified").body, false);
        EXPECT_EQ(post_to_bridge("/pairing", key, "")["message"], "Pairing verified");
        EXPECT_EQ(invoke(page, "chrome_pairing_verified").body, true);

        EventStream events(page);
        // The orders are sent only after the stream has greeted, or the event could be raised
        // before anyone listens.
        ASSERT_TRUE(events.wait_for(": connected"));
        const Json accepted = post_to_bridge("/real-orders", key, batch.dump());
        EXPECT_EQ(accepted["accepted"], 2) << accepted;
        EXPECT_TRUE(events.wait_for("event: parcelo-real-orders-ready\ndata: null\n\n"));

        const Json drained = invoke(page, "drain_real_orders").body;
        ASSERT_EQ(drained.size(), 2u);
        EXPECT_EQ(drained[0]["orderId"], "80000001");
        EXPECT_EQ(drained[1]["buyer"], "Bo\u2028b");
        EXPECT_EQ(drained[1]["createdAt"], nullptr);
        EXPECT_EQ(
            invoke(page, "acknowledge_real_orders", Json{{"ids", {"80000001", "80000002"}}}).body,
            2);
        // The first copy must be gone before the second starts, since both need the same bridge
        // port and the same files.
        app->signal(SIGTERM);
        ASSERT_EQ(app->wait_exit(), 0);
    }

    PageAddress page;
    auto app = world.start_headless(page);
    ASSERT_NE(page.port, 0) << app->err();
    // The key survives the restart, but the verification does not: it is false again until the
    // extension pairs anew.
    EXPECT_EQ(invoke(page, "get_pairing_key").body, key);
    EXPECT_EQ(invoke(page, "chrome_pairing_verified").body, false);
    EXPECT_EQ(invoke(page, "drain_real_orders").body, Json::array());
    const Json again = post_to_bridge("/real-orders", key, batch.dump());
    EXPECT_EQ(again["ok"], true);
    // The repeated delivery succeeds and yet counts 0 new orders, because acknowledged ids are
    // remembered across the restart.
    EXPECT_EQ(again["accepted"], 0);
    EXPECT_EQ(invoke(page, "drain_real_orders").body, Json::array());
}

}  // namespace
}  // namespace parcelo::test_support
