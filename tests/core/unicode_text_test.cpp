/*
 * Covers the text helpers that work on UTF-8 bytes: lossy decoding and validation, trimming,
 * taking the first word, ASCII lowercasing and splitting into lines. The first test ties decoding
 * and validation together, since a text is valid exactly when decoding leaves it unchanged.
 */
#include "core/unicode_text.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace parcelo::core {
namespace {

TEST(UnicodeTextTest, LossyDecodingReplacesEachInvalidSequenceOnce) {
    struct Case {
        std::string bytes;
        std::string text;
    };
    // Bytes that begin a possible sequence are replaced together: E2 82 could start a three-byte
    // character, so it gives one mark. E0 80 could not, so E0 80 AF gives three. The literal
    // before "b" is split because a hex escape would otherwise take the b as another digit.
    const std::vector<Case> cases = {
        {"plain ASCII", "plain ASCII"},
        {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
        {"a\xFF"
         "b",
         "a\uFFFD"
         "b"},
        {"\x80\x80", "\uFFFD\uFFFD"},  // stray continuation bytes
        {"\xE2\x82"
         "x",
         "\uFFFD"
         "x"},                                             // truncated sequence, one replacement
        {"\xF0\x9F\x98", "\uFFFD"},                        // truncated at the end
        {"\xC0\xAF", "\uFFFD\uFFFD"},                      // overlong form
        {"\xE0\x80\xAF", "\uFFFD\uFFFD\uFFFD"},            // overlong three-byte form
        {"\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},            // surrogate
        {"\xF4\x90\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
        {"\xF5", "\uFFFD"},
        {std::string("a\0b", 3), std::string("a\0b", 3)},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decode_utf8_lossy(c.bytes), c.text) << c.bytes;
        // Exactly the texts that decode unchanged are valid.
        EXPECT_EQ(is_valid_utf8(c.bytes), c.bytes == c.text) << c.bytes;
    }
}

TEST(UnicodeTextTest, TrimmingAndFirstWordsUseUnicodeWhiteSpace) {
    EXPECT_EQ(trim_unicode_whitespace(" \t\r\n\v\f x y \u00A0\u3000\u2028"), "x y");
    EXPECT_EQ(trim_unicode_whitespace("\u200Bx\u200B"),
              "\u200Bx\u200B");  // zero width space is not white space
    EXPECT_EQ(trim_unicode_whitespace("\u0085\u1680\u2000\u200A\u202F\u205F\u2029"), "");
    // This letter is the bytes C3 A9; trimming has to go by whole characters and leave both in
    // place.
    EXPECT_EQ(trim_unicode_whitespace("\u00e9"), "\u00e9");

    // White space in front is skipped first, then the word runs up to the next white space, so a
    // text of blanks alone gives an empty word.
    EXPECT_EQ(first_word("  Rollo_X1040-12   seller 1024"), "Rollo_X1040-12");
    EXPECT_EQ(first_word("\u3000job\u00A0rest"), "job");
    EXPECT_EQ(first_word("single"), "single");
    EXPECT_EQ(first_word(" \t "), "");

    // Letters outside ASCII keep their case.
    EXPECT_EQ(ascii_lowercase("Now PRINTING \u00C9"), "now printing \u00C9");
}

TEST(UnicodeTextTest, SplitsLinesOnLineFeedsAndDropsTheCarriageReturnBeforeThem) {
    using ::testing::ElementsAre;
    // A carriage return goes only when a line feed follows directly, so the one inside "c\rd" and
    // the one at the very end both stay. Two line feeds in a row give an empty line.
    EXPECT_THAT(split_lines("a\r\nb\n\nc\rd\r"), ElementsAre("a", "b", "", "c\rd\r"));
    // A final line feed ends the last line and does not start an empty one.
    EXPECT_THAT(split_lines("one\n"), ElementsAre("one"));
    EXPECT_TRUE(split_lines("").empty());
}

}  // namespace
}  // namespace parcelo::core
