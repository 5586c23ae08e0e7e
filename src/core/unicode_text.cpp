/*
 * Checks and repairs UTF-8, and trims, splits and compares text. Validation and lossy decoding
 * both walk the input through valid_sequence_length, one sequence at a time. The white-space
 * functions use decode_at instead, which checks nothing, so raw bytes must first pass
 * is_valid_utf8 or go through decode_utf8_lossy. Line splitting and case folding work on single
 * bytes, which is sound because UTF-8 never uses ASCII bytes inside a longer sequence. Returned
 * views point into the caller's text and must not outlive it.
 */
#include "core/unicode_text.h"

#include <cstdint>

namespace parcelo::core {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the well-formed sequence that starts at `bytes[0]`, or 0 with
// `consumed` set to how many bytes form the invalid prefix to replace.
std::size_t valid_sequence_length(std::string_view bytes, std::size_t& consumed) {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); };
    // Read without a size check, so `bytes` must not be empty; both callers loop only while input
    // remains.
    const std::uint8_t lead = byte(0);
    if (lead < 0x80) return 1;

    std::size_t length = 0;
    // Only the second byte can have a range narrower than 80 to BF, and the lead byte decides it.
    std::uint8_t second_low = 0x80, second_high = 0xBF;
    // C0 and C1 could only begin overlong forms, so two-byte leads start at C2.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) second_low = 0xA0;   // overlong
        if (lead == 0xED) second_high = 0x9F;  // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) second_low = 0x90;   // overlong
        if (lead == 0xF4) second_high = 0x8F;  // above U+10FFFF
    } else {
        consumed = 1;
        return 0;
    }

    for (std::size_t i = 1; i < length; ++i) {
        const std::uint8_t low = i == 1 ? second_low : 0x80;
        const std::uint8_t high = i == 1 ? second_high : 0xBF;
        if (i >= bytes.size() || byte(i) < low || byte(i) > high) {
            // Counts the bytes that fitted, not the one that failed: E2 82 41 consumes 2, and 41
            // is then read afresh as "A".
            consumed = i;
            return 0;
        }
    }
    return length;
}

// Decodes the code point at the start of valid UTF-8 `text`.
char32_t decode_at(std::string_view text, std::size_t& length) {
    const auto b = [&](std::size_t i) {
        return static_cast<char32_t>(static_cast<std::uint8_t>(text[i]));
    };
    const char32_t lead = b(0);
    if (lead < 0x80) {
        length = 1;
        return lead;
    }
    if (lead < 0xE0) {
        length = 2;
        // For example C2 A0 gives (2 << 6) | 0x20, which is U+00A0.
        return ((lead & 0x1F) << 6) | (b(1) & 0x3F);
    }
    if (lead < 0xF0) {
        length = 3;
        return ((lead & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
    }
    length = 4;
    return ((lead & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
}

std::size_t leading_whitespace(std::string_view text) {
    std::size_t position = 0;
    while (position < text.size()) {
        std::size_t length = 0;
        if (!is_unicode_whitespace(decode_at(text.substr(position), length))) break;
        position += length;
    }
    return position;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
    std::size_t position = 0;
    while (position < bytes.size()) {
        std::size_t consumed = 0;
        std::size_t length = valid_sequence_length(bytes.substr(position), consumed);
        if (length == 0) return false;
        position += length;
    }
    return true;
}

std::string decode_utf8_lossy(std::string_view bytes) {
    std::string text;
    // Only a starting size: a replacement takes three bytes, so one stray byte grows the text.
    text.reserve(bytes.size());
    std::size_t position = 0;
    while (position < bytes.size()) {
        std::size_t consumed = 0;
        std::size_t length = valid_sequence_length(bytes.substr(position), consumed);
        if (length == 0) {
            text.append(kReplacement);
            // At least 1 whenever the length is 0, so the loop always advances.
            position += consumed;
        } else {
            text.append(bytes.substr(position, length));
            position += length;
        }
    }
    return text;
}

bool is_unicode_whitespace(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

std::string_view trim_unicode_whitespace(std::string_view text) {
    text.remove_prefix(leading_whitespace(text));
    while (!text.empty()) {
        // Step back to the lead byte of the last code point.
        std::size_t start = text.size() - 1;
        while (start > 0 && (static_cast<std::uint8_t>(text[start]) & 0xC0) == 0x80) --start;
        std::size_t length = 0;
        if (!is_unicode_whitespace(decode_at(text.substr(start), length))) break;
        // Drops the whole code point at once: a trailing U+3000 (E3 80 80) loses three bytes.
        text.remove_suffix(text.size() - start);
    }
    return text;
}

std::string_view first_word(std::string_view text) {
    text.remove_prefix(leading_whitespace(text));
    std::size_t end = 0;
    while (end < text.size()) {
        std::size_t length = 0;
        if (is_unicode_whitespace(decode_at(text.substr(end), length))) break;
        end += length;
    }
    return text.substr(0, end);
}

std::string ascii_lowercase(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        // Explicit ranges keep the result independent of the locale and leave bytes of multi-byte
        // characters alone.
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return lower;
}

std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // Without a line feed the carriage return stays: "a\r\nb\r" gives "a" and "b\r".
        if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

bool equals_ascii_lowercase(std::string_view text, std::string_view lower) {
    // Folding ASCII never changes the byte count, so different sizes can't match.
    if (text.size() != lower.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != lower[i]) return false;
    }
    return true;
}

}  // namespace parcelo::core
