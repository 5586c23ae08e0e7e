#pragma once

#include <string>
#include <string_view>

namespace parcelo::core {

// Decodes bytes as UTF-8, replacing each invalid sequence (the longest prefix
// of a well-formed sequence that cannot be completed, or a single stray byte)
// with U+FFFD. The result is always valid UTF-8.
std::string decode_utf8_lossy(std::string_view bytes);

// Whether a code point has the Unicode White_Space property.
bool is_unicode_whitespace(char32_t code_point);

// Removes Unicode white space from both ends. `text` must be valid UTF-8.
std::string_view trim_unicode_whitespace(std::string_view text);

// The first run of non-white-space characters, leading white space skipped;
// empty when there is none. `text` must be valid UTF-8.
std::string_view first_word(std::string_view text);

// Lower-cases ASCII letters and leaves every other byte as it is.
std::string ascii_lowercase(std::string_view text);

}  // namespace parcelo::core
