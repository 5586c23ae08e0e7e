/*
 * Tries is_valid_utf8 on byte sequences at the edges of what UTF-8 allows.
 */
#include "bridge/utf8_text.h"

#include <gtest/gtest.h>

namespace parcelo::bridge {
namespace {

TEST(Utf8Text, ValidatesStrictly) {
    struct Case {
        const char* name;
        std::string text;
        bool valid;
    };
    // \xc0\xaf would decode to a slash, which has a one-byte form, so it is refused.
    // \xf4\x8f\xbf\xbf is U+10FFFF, and \xf4\x90\x80\x80 would be the number after it.
    // \xed\xa0\x80 would be U+D800.
    const Case cases[] = {
        {"ASCII", "Host: 127.0.0.1", true},
        {"two, three and four bytes", "\xc3\xa9 \xe2\x82\xac \xf0\x9f\x93\xa6", true},
        {"highest code point", "\xf4\x8f\xbf\xbf", true},
        {"stray continuation", "\x80", false},
        {"overlong slash", "\xc0\xaf", false},
        {"overlong three-byte", "\xe0\x80\xaf", false},
        {"surrogate", "\xed\xa0\x80", false},
        {"above U+10FFFF", "\xf4\x90\x80\x80", false},
        {"cut short at the end", "ok\xe2\x82", false},
        {"bad continuation", "\xc3\x28", false},
        {"0xff", "\xff", false},
    };
    for (const Case& c : cases) EXPECT_EQ(is_valid_utf8(c.text), c.valid) << c.name;
}

}  // namespace
}  // namespace parcelo::bridge
