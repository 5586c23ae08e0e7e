#pragma once

#include <string_view>

namespace parcelo::bridge {

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view text);

// Removes leading and trailing Unicode white space (ASCII space, tab, line
// feed, carriage return, vertical tab, form feed and the non-ASCII White_Space
// characters such as U+00A0 and U+3000). `text` must be valid UTF-8.
std::string_view trim_whitespace(std::string_view text);

// Compares with ASCII letters folded to lower case; `lower` must already be
// lower case.
bool equals_ascii_lowercase(std::string_view text, std::string_view lower);

}  // namespace parcelo::bridge
