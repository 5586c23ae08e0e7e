#pragma once

#include <string_view>

namespace parcelo::bridge {

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view text);

// Compares with ASCII letters folded to lower case; `lower` must already be
// lower case.
bool equals_ascii_lowercase(std::string_view text, std::string_view lower);

}  // namespace parcelo::bridge
