/*
 * Holds the compact JSON writer to the library's dump(), byte for byte on valid values and word
 * for word on the error for text that is not UTF-8. Expected output is taken from dump() at run
 * time, not written out by hand, so the comparison follows whichever library the tests are built
 * with.
 */
#include "core/json_writer.h"

#include <gtest/gtest.h>

namespace parcelo::core {
namespace {

// Starts from a string that already holds text, so a writer that replaced its output instead of
// appending would be caught; the 7 characters of the prefix are cut off again.
std::string written(const Json& value) {
    std::string out = "prefix ";
    auto result = append_compact_json(out, value);
    EXPECT_TRUE(result) << result.error();
    return out.substr(7);
}

// The queue file has always been written by the library's dump(); files
// written before and after must not differ by a byte.
TEST(CompactJsonWriting, WritesExactlyWhatTheLibraryDumps) {
    const char* documents[] = {
        R"(null)",
        R"([true,false,0,-1,18446744073709551615,-9223372036854775808])",
        R"([1.5,1.0,-0.0,1e300,2.5e-7,1700000000000.0,0.1])",
        R"({"b":1,"a":{"z":[],"y":{}},"":"empty name","é":"sorted by bytes","B":2})",
        R"(["plain","with \"quotes\" and \\ backslash","\b\f\n\r\t","\u0000\u0001\u001f\u007f",
           "eight by: 12345678\n12345678\"1234567\\","ünïcödé and 😀 as they are","\u2028\u2029"])",
        R"([{"id":"wn-100001","buyer":"buyer_100001","status":"pending","simulated":false,
            "createdAt":1767312000000,"cupsJobId":null,"nested":[[[{"deep":"x"}]]]}])",
    };
    for (const char* text : documents) {
        const Json value = Json::parse(text);
        EXPECT_EQ(written(value), value.dump()) << text;
    }
    // Every single byte below 0x80 at every position within a word.
    for (int c = 0; c < 0x80; ++c) {
        // Nine positions are one more than an eight-byte word has, so at 8 the byte is the first
        // of the next word.
        for (std::size_t at = 0; at < 9; ++at) {
            std::string text(9, 'a');
            text[at] = static_cast<char>(c);
            const Json value(text);
            EXPECT_EQ(written(value), value.dump()) << c << " at " << at;
        }
    }
}

TEST(CompactJsonWriting, RefusesTextThatIsNotUtf8AsTheLibraryDoes) {
    // A byte that never occurs in UTF-8, a sequence cut short after eight plain letters, and an
    // encoded surrogate with plain text behind it.
    for (const std::string bad : {"\xff", "abcdefgh\xc3", "\xed\xa0\x80 surrogate"}) {
        const Json value = Json::array({"fine", {{"k", bad}}});
        std::string out;
        auto result = append_compact_json(out, value);
        ASSERT_FALSE(result.has_value());
        try {
            (void)value.dump();
            ADD_FAILURE() << "dump accepted it";
        } catch (const Json::exception& error) {
            EXPECT_EQ(result.error(), error.what());
        }
    }
    std::string out;
    // Member names are checked like values: here the value is fine and the name alone is a lone
    // lead byte.
    EXPECT_FALSE(append_compact_json(out, Json::object({{"\xc3", 1}})).has_value());
}

}  // namespace
}  // namespace parcelo::core
