#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace parcelo::core {

// Decodes bytes as UTF-8, replacing each invalid sequence (the longest prefix
// of a well-formed sequence that cannot be completed, or a single stray byte)
// with U+FFFD. The result is always valid UTF-8.
std::string decode_utf8_lossy(std::string_view bytes);

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view bytes);

// Whether a code point has the Unicode White_Space property.
bool is_unicode_whitespace(char32_t code_point);

// Removes Unicode white space from both ends. `text` must be valid UTF-8.
std::string_view trim_unicode_whitespace(std::string_view text);

// The first run of non-white-space characters, leading white space skipped;
// empty when there is none. `text` must be valid UTF-8.
std::string_view first_word(std::string_view text);

// The lines of a text: the pieces between line feeds, a carriage return just
// before a line feed removed. A final line feed ends the last line rather than
// starting an empty one.
std::vector<std::string_view> split_lines(std::string_view text);

// Lower-cases ASCII letters and leaves every other byte as it is.
std::string ascii_lowercase(std::string_view text);

// Compares with ASCII letters folded to lower case; `lower` must already be
// lower case.
bool equals_ascii_lowercase(std::string_view text, std::string_view lower);

}  // namespace parcelo::core
