/*
 * Checks how a marketplace order in JSON becomes the record that the bridge accepts. Each test
 * overrides members of one complete sample order, passes it through read_order and, where the
 * record matters, hands the result with an item text to to_record. The item text is built
 * separately by item_text, which needs the order id for orders without items. Two tests finish
 * with passes_record_rules, so the mapping is held to the bridge's own limits.
 */
#include "orders/order_mapping.h"

#include <gtest/gtest.h>

#include "core/unicode_text.h"

namespace parcelo::orders {
namespace {

using core::Json;

// Replaces whole top-level members and does not merge nested ones: passing a buyer with only a
// username drops the sample's id and display_name. A null override stays in the order as null, so
// a test for a missing member has to erase it.
Json order_with(Json fields) {
    Json order = {{"id", "647559331"},
                  {"status", "pending_fulfillment"},
                  {"show_id", "show-1"},
                  {"transaction_type", "auction"},
                  {"buyer", {{"id", "b1"}, {"username", "alice"}, {"display_name", "Alice"}}},
                  {"created_at", "2026-12-19T16:20:00.250Z"},
                  {"amounts", {{"total", {{"amount", "9.00"}, {"currency", "USD"}}}}}};
    for (auto& [name, value] : fields.items()) order[name] = value;
    return order;
}

Json item(std::string title, int quantity = 1) {
    return {{"id", "i"},
            {"purchased_item", {{"title", title}, {"sku", nullptr}}},
            {"quantity", quantity}};
}

TEST(OrderMapping, ReadsAnOrderAndIgnoresMembersItDoesNotKnow) {
    auto order = read_order(order_with({{"something_new", {1, 2}}}));
    ASSERT_TRUE(order);
    EXPECT_EQ(order->id, "647559331");
    // The sample's username and display_name differ only in case, so this shows that the username
    // is the one taken.
    EXPECT_EQ(order->buyer, "alice");
    EXPECT_EQ(order->show_id, "show-1");
    EXPECT_EQ(order->created_at_ms, 1797697200250);
    auto record = to_record(*order, item_text(Json::array({item("Card")}), order->id));
    EXPECT_EQ(record, (bridge::TestOrder{"647559331", "alice", "Card", "sale", 1797697200250}));
    EXPECT_TRUE(bridge::passes_record_rules(record, bridge::OrderKind::Real));
}

TEST(OrderMapping, NullBuyerAndNullShowAreKeptAsAbsent) {
    auto order = read_order(order_with({{"buyer", nullptr}, {"show_id", nullptr}}));
    ASSERT_TRUE(order);
    EXPECT_FALSE(order->buyer);
    EXPECT_FALSE(order->show_id);
    // Null members are tolerated, but an order with only a numeric id, or a document that is not
    // an object, gives no order.
    EXPECT_FALSE(read_order(Json{{"id", 647559331}}));
    EXPECT_FALSE(read_order(Json::array()));
}

TEST(OrderMapping, TypeIsGiveawayOnlyForGiveaways) {
    for (auto [transaction, expected] :
         std::vector<std::pair<Json, std::string>>{{"giveaway", "giveaway"},
                                                   {"auction", "sale"},
                                                   {"buy_it_now", "sale"},
                                                   {"other", "sale"},
                                                   {nullptr, "sale"}}) {
        auto order = read_order(order_with({{"transaction_type", transaction}}));
        EXPECT_EQ(to_record(*order, "x").type, expected) << transaction.dump();
    }
}

TEST(OrderMapping, CreatedAtOutOfTheRecordsRangeOrUnreadableIsNull) {
    // The first two are well-formed times outside the accepted range; the others cannot be read as
    // times, the last because of month 13.
    for (const char* text : {"2019-01-01T00:00:00Z", "2100-01-01T00:00:00Z", "yesterday", "",
                             "2026-13-01T00:00:00Z"}) {
        auto order = read_order(order_with({{"created_at", text}}));
        EXPECT_FALSE(to_record(*order, "x").createdAt) << text;
    }
    auto absent = order_with({});
    absent.erase("created_at");
    EXPECT_FALSE(to_record(*read_order(absent), "x").createdAt);
    // 17:20 at +01:00 is 16:20 UTC, the sample order's time without its 250 ms.
    EXPECT_EQ(parse_timestamp_ms("2026-12-19T17:20:00+01:00"), 1797697200000);
}

TEST(OrderMapping, ItemsAreJoinedWithTheirQuantities) {
    // A quantity of 1 adds no suffix.
    EXPECT_EQ(item_text(Json::array({item("Card A", 2), item("Card B")}), "1"),
              "Card A × 2 + Card B");
    EXPECT_EQ(item_text(Json::array(), "647559331"), "Whatnot order 647559331");
}

TEST(OrderMapping, LongTitlesAreCutAtACharacterBoundaryNeverRefused) {
    // 100 characters of three bytes each: 300 bytes.
    std::string japanese;
    for (int i = 0; i < 100; ++i) japanese += "箱";
    const std::string cut = item_text(Json::array({item(japanese)}), "1");
    // The ellipsis takes three bytes itself, so at most 82 whole characters fit: 246 + 3 = 249.
    EXPECT_LE(cut.size(), 250u);
    EXPECT_TRUE(core::is_valid_utf8(cut));
    EXPECT_TRUE(cut.ends_with("…"));
    EXPECT_EQ(cut.substr(0, 3), "箱");

    std::string emoji_buyer;
    for (int i = 0; i < 30; ++i) emoji_buyer += "🦄";  // 120 bytes
    auto order = read_order(order_with({{"buyer", {{"username", emoji_buyer}}}}));
    auto record = to_record(*order, cut);
    // At four bytes each, at most 25 of the 30 emoji fit into 100 bytes.
    EXPECT_LE(record.buyer.size(), 100u);
    EXPECT_TRUE(core::is_valid_utf8(record.buyer));
    EXPECT_TRUE(bridge::passes_record_rules(record, bridge::OrderKind::Real));
}

TEST(OrderMapping, CancelledAndFailedOrdersAreRecognised) {
    for (auto [status, expected] :
         std::vector<std::pair<std::string, bool>>{{"cancelled", true},
                                                   {"failed", true},
                                                   {"pending", false},
                                                   {"pending_fulfillment", false},
                                                   {"completed", false}}) {
        EXPECT_EQ(is_cancelled_or_failed(*read_order(order_with({{"status", status}}))), expected)
            << status;
    }
}

}  // namespace
}  // namespace parcelo::orders
