/*
 * Pins down which texts the strict parser takes and which integers can be read from what it
 * returns. The two stages are kept apart: the parser judges the form of the text, while the
 * integer readers take a parsed value and answer with nothing when it does not fit their type.
 */
#include "core/strict_json.h"

#include <gtest/gtest.h>

namespace parcelo::core {
namespace {

TEST(StrictJson, AcceptsValuesSurroundedByWhitespace) {
    auto parsed = parse_strict_json(" \t\r\n{\"a\":[1,\"x\",null,true]} \n");
    ASSERT_TRUE(parsed) << parsed.error();
    EXPECT_EQ((*parsed)["a"][1], "x");
}

TEST(StrictJson, RefusesMalformedText) {
    for (std::string_view text : {
             "{\"a\":1,\"a\":2}",          // member named twice
             "{\"o\":{\"k\":1,\"k\":1}}",  // twice in a nested object
             "{\"a\":1} x",                // trailing garbage
             "[1][2]",                     // two values
             "{\"a\":1",                   // cut short
             "",                           // nothing
             "\"\xff\"",                   // not UTF-8
             "{\"a\":01}",                 // leading zero
         }) {
        EXPECT_FALSE(parse_strict_json(text)) << text;
    }
}

TEST(StrictJson, SameNameInSiblingObjectsIsFine) {
    // Names are compared within one object only, so the second k is no repeat of the first.
    EXPECT_TRUE(parse_strict_json("[{\"k\":1},{\"k\":2}]"));
}

TEST(StrictJson, RefusesExcessiveNesting) {
    // Both texts have all their brackets closed, so depth is the only thing that can decide:
    // kMaxJsonDepth levels are the most accepted, and one more is refused.
    std::string deep(kMaxJsonDepth + 1, '[');
    deep += std::string(kMaxJsonDepth + 1, ']');
    EXPECT_FALSE(parse_strict_json(deep));
    std::string fine(kMaxJsonDepth, '[');
    fine += std::string(kMaxJsonDepth, ']');
    EXPECT_TRUE(parse_strict_json(fine));
}

TEST(StrictJson, IntegersWithinSixtyFourBits) {
    struct Case {
        const char* text;
        std::optional<std::int64_t> signed_value;
        std::optional<std::uint64_t> unsigned_value;
    };
    // The rows sit on the edges of both types: 2^63 - 1 fits both, 2^63 only the unsigned one,
    // -2^63 only the signed one and 2^64 neither. 1.0 and 1.7e12 are whole in value but written as
    // floating-point numbers, and neither reader converts them.
    const Case cases[] = {
        {"0", 0, 0u},
        {"-1", -1, std::nullopt},
        {"9223372036854775807", INT64_MAX, 9223372036854775807u},
        {"9223372036854775808", std::nullopt, 9223372036854775808u},
        {"-9223372036854775808", INT64_MIN, std::nullopt},
        {"18446744073709551615", std::nullopt, UINT64_MAX},
        {"18446744073709551616", std::nullopt, std::nullopt},
        {"1.0", std::nullopt, std::nullopt},
        {"1.7e12", std::nullopt, std::nullopt},
        {"\"5\"", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        auto parsed = parse_strict_json(c.text);
        // Even 2^64 has to parse; being too large is for the integer readers to report.
        ASSERT_TRUE(parsed) << c.text;
        EXPECT_EQ(json_int64(*parsed), c.signed_value) << c.text;
        EXPECT_EQ(json_uint64(*parsed), c.unsigned_value) << c.text;
    }
}

}  // namespace
}  // namespace parcelo::core
