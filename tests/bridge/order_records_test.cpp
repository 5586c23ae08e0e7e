/*
 * Follows a batch of orders from JSON text to records and back. Reading judges form alone, so an
 * unknown tag or an out-of-range time gets through it; check_order_batch then judges the tag, the
 * number of orders and each record against the kind asked for. Writing judges nothing and gives
 * one compact array. The rules sit in tables of cases whose name is printed on failure, so a
 * changed limit means changing the rows on both sides of it.
 */
#include "bridge/order_records.h"

#include <gtest/gtest.h>

namespace parcelo::bridge {
namespace {

// Pastes the record in as raw text, without quoting or checking it. A case can thus put in a bare
// string, a repeated member or a broken byte and still have a sound batch around it.
std::string real_batch_with(const std::string& record) {
    return R"({"format":"tvn-real-orders-v1","orders":[)" + record + "]}";
}

TEST(OrderBatchReading, AcceptsOnlyTheStrictForm) {
    struct Case {
        const char* name;
        std::string body;
        bool readable;
    };
    const std::string ok_record =
        R"({"orderId":"12345678","buyer":"Ann","item":"Card","type":"sale"})";
    // An unknown member is skipped whatever it holds, so the numeric orderId inside "more" does no
    // harm, yet a name repeated within one object refuses the batch, even deep inside a skipped
    // member. createdAt must be a plain integer that fits a signed 64-bit number:
    // 9223372036854775808 is one above the largest, and 1700000000000.0 is refused although its
    // value is whole. An array record may have a fifth place for the time, but not a sixth.
    const Case cases[] = {
        {"object form", real_batch_with(ok_record), true},
        {"surrounding whitespace", " \t\r\n" + real_batch_with(ok_record) + "\n ", true},
        {"array forms",
         R"(["tvn-real-orders-v1",[["12345678","Ann","Card","sale"],["12345679","B","C","sale",null]]])",
         true},
        {"unknown members skipped",
         real_batch_with(
             R"({"orderId":"12345678","buyer":"A","item":"I","type":"sale","ship":{"to":[1,2]}})"),
         true},
        {"createdAt null",
         real_batch_with(
             R"({"orderId":"12345678","buyer":"A","item":"I","type":"sale","createdAt":null})"),
         true},
        {"escapes in text",
         real_batch_with(R"({"orderId":"12345678","buyer":"A\u00e9\"","item":"I","type":"sale"})"),
         true},
        {"empty body", "", false},
        {"trailing text", real_batch_with(ok_record) + "x", false},
        {"duplicate member",
         real_batch_with(
             R"({"orderId":"12345678","orderId":"12345679","buyer":"A","item":"I","type":"sale"})"),
         false},
        {"member names match with case",
         real_batch_with(R"({"OrderId":"12345678","buyer":"A","item":"I","type":"sale"})"), false},
        {"missing format", R"({"orders":[]})", false},
        {"missing orders", R"({"format":"tvn-real-orders-v1"})", false},
        {"missing type", real_batch_with(R"({"orderId":"12345678","buyer":"A","item":"I"})"),
         false},
        {"number as text",
         real_batch_with(R"({"orderId":12345678,"buyer":"A","item":"I","type":"sale"})"), false},
        {"null as text",
         real_batch_with(R"({"orderId":"12345678","buyer":null,"item":"I","type":"sale"})"), false},
        {"createdAt with exponent",
         real_batch_with(
             R"({"orderId":"12345678","buyer":"A","item":"I","type":"sale","createdAt":1.7e12})"),
         false},
        {"createdAt with fraction",
         real_batch_with(
             R"({"orderId":"12345678","buyer":"A","item":"I","type":"sale","createdAt":1700000000000.0})"),
         false},
        {"createdAt above 64 bits",
         real_batch_with(
             R"({"orderId":"12345678","buyer":"A","item":"I","type":"sale","createdAt":9223372036854775808})"),
         false},
        {"createdAt as text",
         real_batch_with(
             R"({"orderId":"12345678","buyer":"A","item":"I","type":"sale","createdAt":"1700000000000"})"),
         false},
        {"record array too long", R"(["tvn-real-orders-v1",[["12345678","A","I","sale",null,1]]])",
         false},
        {"orders not an array", R"({"format":"tvn-real-orders-v1","orders":{}})", false},
        {"format not a string", R"({"format":1,"orders":[]})", false},
        {"batch array form too long", R"(["tvn-real-orders-v1",[],[]])", false},
        {"record neither object nor array", real_batch_with(R"("12345678")"), false},
        {"unknown member named twice",
         real_batch_with(
             R"({"orderId":"12345678","buyer":"A","item":"I","type":"sale","x":1,"x":[2]})"),
         false},
        {"member named twice deep inside a skipped member",
         real_batch_with(
             R"({"orderId":"12345678","buyer":"A","item":"I","type":"sale","ship":[{"to":1,"to":2}]})"),
         false},
        {"unknown batch member holding records",
         R"({"format":"tvn-real-orders-v1","orders":[],"more":[{"orderId":1}]})", true},
        {"invalid UTF-8",
         real_batch_with(
             "{\"orderId\":\"12345678\",\"buyer\":\"\xff\",\"item\":\"I\",\"type\":\"sale\"}"),
         false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(read_order_batch(c.body).has_value(), c.readable) << c.name;
    }
}

TEST(OrderBatchReading, KeepsOnlyTheFiveFieldsInOrder) {
    // The format comes after the orders here, so the reader can't count on seeing the tag first.
    // The batch also mixes both record forms, the object one with an extra member to drop.
    auto batch = read_order_batch(
        R"({"orders":[{"type":"giveaway","item":"Hat","extra":1,"buyer":"Bo","orderId":"87654321"},["12345678","Ann","Card","sale",1700000000000]],"format":"tvn-real-orders-v1"})");
    // Ends the test on failure, since the lines below need a batch to look into.
    ASSERT_TRUE(batch) << batch.error();
    EXPECT_EQ(batch->format, "tvn-real-orders-v1");
    ASSERT_EQ(batch->orders.size(), 2u);
    // A missing createdAt becomes an empty optional, not zero, which the record check would
    // refuse.
    EXPECT_EQ(batch->orders[0], (TestOrder{"87654321", "Bo", "Hat", "giveaway", std::nullopt}));
    EXPECT_EQ(batch->orders[1], (TestOrder{"12345678", "Ann", "Card", "sale", 1700000000000}));
    // The writer has one form whatever was read: the array record comes out as an object too, and
    // the empty time is written as null rather than left out.
    EXPECT_EQ(
        write_order_records(batch->orders),
        R"([{"orderId":"87654321","buyer":"Bo","item":"Hat","type":"giveaway","createdAt":null},)"
        R"({"orderId":"12345678","buyer":"Ann","item":"Card","type":"sale","createdAt":1700000000000}])");
}

TEST(OrderBatchChecks, RecordRulesForEachKind) {
    struct Case {
        const char* name;
        OrderKind kind;
        TestOrder order;
        bool passes;
    };
    // Sets just the id; the other fields suit both kinds, so the simulated rows use this helper
    // too.
    auto real = [](std::string id) {
        return TestOrder{std::move(id), "Ann", "Card", "sale", std::nullopt};
    };
    // Takes the order by value, so each change is made to a copy and base stays valid for the next
    // row.
    auto with = [](TestOrder order, auto change) {
        change(order);
        return order;
    };
    const TestOrder base = real("12345678");
    const std::string three_byte_char = "\xe2\x82\xac";  // the euro sign
    // 34 characters of 3 bytes make 102 bytes: over the limit of 100 bytes, but far under 100
    // characters. The row would fail if the check counted characters.
    std::string buyer_102_bytes;
    for (int i = 0; i < 34; ++i) buyer_102_bytes += three_byte_char;
    // A real id has 8 to 20 digits and nothing else. A simulated one has "SIM-" in capitals and at
    // least 4 digits, up to 30 bytes in all, so 26 digits pass and 27 do not. Buyer may have 100
    // bytes and item 250; neither may be empty, though a buyer of one space passes. The time
    // limits, 1600000000000 and 4100000000000, are themselves allowed.
    const Case cases[] = {
        {"eight zeros", OrderKind::Real, real("00000000"), true},
        {"twenty digits", OrderKind::Real, real(std::string(20, '7')), true},
        {"seven digits", OrderKind::Real, real("1234567"), false},
        {"twenty-one digits", OrderKind::Real, real(std::string(21, '7')), false},
        {"letter", OrderKind::Real, real("1234567a"), false},
        {"sign", OrderKind::Real, real("+12345678"), false},
        {"space", OrderKind::Real, real("12345678 "), false},
        {"simulated id on real route", OrderKind::Real, real("SIM-1234"), false},
        {"SIM-1234", OrderKind::Simulated, real("SIM-1234"), true},
        {"30-byte simulated", OrderKind::Simulated, real("SIM-" + std::string(26, '1')), true},
        {"31-byte simulated", OrderKind::Simulated, real("SIM-" + std::string(27, '1')), false},
        {"SIM-123", OrderKind::Simulated, real("SIM-123"), false},
        {"lower-case prefix", OrderKind::Simulated, real("sim-1234"), false},
        {"letter after prefix", OrderKind::Simulated, real("SIM-12a4"), false},
        {"real id on simulated route", OrderKind::Simulated, real("12345678"), false},
        {"buyer of one space", OrderKind::Real, with(base, [](TestOrder& o) { o.buyer = " "; }),
         true},
        {"empty buyer", OrderKind::Real, with(base, [](TestOrder& o) { o.buyer = ""; }), false},
        {"buyer of 100 bytes", OrderKind::Real,
         with(base, [](TestOrder& o) { o.buyer = std::string(100, 'b'); }), true},
        {"buyer of 34 three-byte characters", OrderKind::Real,
         with(base, [&](TestOrder& o) { o.buyer = buyer_102_bytes; }), false},
        {"empty item", OrderKind::Real, with(base, [](TestOrder& o) { o.item = ""; }), false},
        {"item of 250 bytes", OrderKind::Real,
         with(base, [](TestOrder& o) { o.item = std::string(250, 'i'); }), true},
        {"item of 251 bytes", OrderKind::Real,
         with(base, [](TestOrder& o) { o.item = std::string(251, 'i'); }), false},
        {"giveaway", OrderKind::Real, with(base, [](TestOrder& o) { o.type = "giveaway"; }), true},
        {"Sale", OrderKind::Real, with(base, [](TestOrder& o) { o.type = "Sale"; }), false},
        {"earliest time", OrderKind::Real,
         with(base, [](TestOrder& o) { o.createdAt = 1600000000000; }), true},
        {"latest time", OrderKind::Real,
         with(base, [](TestOrder& o) { o.createdAt = 4100000000000; }), true},
        {"just before", OrderKind::Real,
         with(base, [](TestOrder& o) { o.createdAt = 1599999999999; }), false},
        {"just after", OrderKind::Real,
         with(base, [](TestOrder& o) { o.createdAt = 4100000000001; }), false},
        {"zero", OrderKind::Real, with(base, [](TestOrder& o) { o.createdAt = 0; }), false},
        {"negative", OrderKind::Real,
         with(base, [](TestOrder& o) { o.createdAt = -1700000000000; }), false},
    };
    for (const Case& c : cases) {
        // The tag is taken from the kind and there is one order, so a refusal has to come from the
        // record itself.
        TestBatch batch{std::string(batch_format_tag(c.kind)), {c.order}};
        auto checked = check_order_batch(batch, c.kind);
        EXPECT_EQ(checked.has_value(), c.passes) << c.name;
        // error() may be read only when there is no value. A bad row that was let through has
        // already been reported by the line above.
        if (!c.passes && !checked) {
            EXPECT_EQ(checked.error(), BatchRefusal::Record) << c.name;
        }
    }
}

TEST(OrderBatchChecks, TagAndSizeComeBeforeRecords) {
    TestOrder valid{"12345678", "Ann", "Card", "sale", std::nullopt};
    // Breaks each record rule at once: a one-digit id, empty buyer and item, an unknown type and a
    // time of 0.
    TestOrder invalid{"1", "", "", "x", 0};
    auto check = [](std::string tag, std::vector<TestOrder> orders, OrderKind kind) {
        return check_order_batch(TestBatch{std::move(tag), std::move(orders)}, kind);
    };
    // An empty batch is valid, and so is one of exactly 100 orders; 101 are refused even though
    // each order is valid.
    EXPECT_TRUE(check("tvn-real-orders-v1", {}, OrderKind::Real));
    EXPECT_TRUE(check("tvn-real-orders-v1", std::vector<TestOrder>(100, valid), OrderKind::Real));
    EXPECT_EQ(
        check("tvn-real-orders-v1", std::vector<TestOrder>(101, valid), OrderKind::Real).error(),
        BatchRefusal::TagOrSize);
    EXPECT_EQ(check("tvn-simulated-orders-v1", {valid}, OrderKind::Real).error(),
              BatchRefusal::TagOrSize);
    EXPECT_EQ(check("TVN-REAL-ORDERS-V1", {}, OrderKind::Real).error(), BatchRefusal::TagOrSize);
    // Both the tag and the record are wrong for this kind. The answer must be the tag's, which
    // shows that it is looked at first.
    EXPECT_EQ(check("tvn-real-orders-v1", {invalid}, OrderKind::Simulated).error(),
              BatchRefusal::TagOrSize);
    // A valid order in front doesn't help: one bad record refuses the whole batch.
    EXPECT_EQ(check("tvn-real-orders-v1", {valid, invalid}, OrderKind::Real).error(),
              BatchRefusal::Record);
}

TEST(OrderRecordWriting, EscapesOnlyWhatJsonRequires) {
    // Mixes characters that must be escaped with multi-byte UTF-8 and 0x7f, which need not be. The
    // time of -5 would fail check_order_batch, so this also shows that writing doesn't apply the
    // record rules.
    TestOrder order{"12345678", "Zo\xc3\xab \"Q\" \\ \x01\n\t", "\xe2\x82\xac 5 \x7f", "sale", -5};
    EXPECT_EQ(write_order_records(std::vector<TestOrder>{order}),
              "[{\"orderId\":\"12345678\",\"buyer\":\"Zo\xc3\xab \\\"Q\\\" \\\\ \\u0001\\n\\t\","
              "\"item\":\"\xe2\x82\xac 5 \x7f\",\"type\":\"sale\",\"createdAt\":-5}]");
    EXPECT_EQ(write_order_records({}), "[]");
    // What is written reads back unchanged.
    auto again = read_order_batch(
        "{\"format\":\"f\",\"orders\":" + write_order_records(std::vector<TestOrder>{order}) + "}");
    // The tag "f" belongs to no kind, yet reading succeeds, because tags are compared later, in
    // check_order_batch.
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(again->orders.front(), order);
}

}  // namespace
}  // namespace parcelo::bridge
