#include "core/json_writer.h"

#include <charconv>
#include <cstdint>
#include <cstring>

#include "core/unicode_text.h"

namespace parcelo::core {
namespace {

template <typename Integer>
void append_integer(std::string& out, Integer value) {
    char digits[24];
    out.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
}

constexpr std::uint64_t kEveryByte = 0x0101010101010101;
constexpr std::uint64_t kHighBits = 0x8080808080808080;

// Whether any of eight bytes is a control character, a quotation mark or a
// backslash: the usual word-at-a-time tests for a zero byte and for a byte
// below a bound, so that plain text is passed over eight bytes at a time.
bool needs_escape(std::uint64_t word) {
    auto has_zero = [](std::uint64_t v) { return (v - kEveryByte) & ~v & kHighBits; };
    const std::uint64_t control = (word - kEveryByte * 0x20) & ~word & kHighBits;
    return (control | has_zero(word ^ (kEveryByte * '"')) | has_zero(word ^ (kEveryByte * '\\'))) !=
           0;
}

// Appends `text` as a JSON string and tells whether it held any byte outside
// ASCII, which only then needs checking as UTF-8.
bool append_escaped(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    out.push_back('"');
    const char* at = text.data();
    const char* const end = at + text.size();
    const char* plain = at;
    std::uint64_t seen = 0;
    while (at < end) {
        if (end - at >= 8) {
            std::uint64_t word;
            std::memcpy(&word, at, sizeof word);
            seen |= word;
            if (!needs_escape(word)) {
                at += 8;
                continue;
            }
        }
        auto c = static_cast<unsigned char>(*at);
        seen |= c;
        ++at;
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        out.append(plain, static_cast<std::size_t>(at - 1 - plain));
        plain = at;
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                out += "\\u00";
                out.push_back(kHex[c >> 4]);
                out.push_back(kHex[c & 0x0F]);
        }
    }
    out.append(plain, static_cast<std::size_t>(end - plain));
    out.push_back('"');
    return (seen & kHighBits) != 0;
}

// A string that is not valid UTF-8 fails with the library's own words for
// what is wrong with it, as dump() would; nothing of it stays in `out`.
std::expected<void, std::string> append_checked(std::string& out, std::string_view text) {
    const std::size_t before = out.size();
    if (append_escaped(out, text) && !is_valid_utf8(text)) {
        out.resize(before);
        try {
            (void)Json(std::string(text)).dump();
        } catch (const Json::exception& error) {
            return std::unexpected(error.what());
        }
    }
    return {};
}

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
    (void)append_escaped(out, text);
}

std::expected<void, std::string> append_compact_json(std::string& out, const Json& value) {
    switch (value.type()) {
        case Json::value_t::object: {
            out.push_back('{');
            bool first = true;
            for (const auto& [name, member] : value.get_ref<const Json::object_t&>()) {
                if (!first) out.push_back(',');
                first = false;
                if (auto checked = append_checked(out, name); !checked) return checked;
                out.push_back(':');
                if (auto written = append_compact_json(out, member); !written) return written;
            }
            out.push_back('}');
            return {};
        }
        case Json::value_t::array: {
            out.push_back('[');
            bool first = true;
            for (const Json& element : value.get_ref<const Json::array_t&>()) {
                if (!first) out.push_back(',');
                first = false;
                if (auto written = append_compact_json(out, element); !written) return written;
            }
            out.push_back(']');
            return {};
        }
        case Json::value_t::string:
            return append_checked(out, value.get_ref<const std::string&>());
        case Json::value_t::number_integer:
            append_integer(out, value.get<Json::number_integer_t>());
            return {};
        case Json::value_t::number_unsigned:
            append_integer(out, value.get<Json::number_unsigned_t>());
            return {};
        case Json::value_t::null:
            out += "null";
            return {};
        case Json::value_t::boolean:
            out += value.get<bool>() ? "true" : "false";
            return {};
        default:
            // Floating-point numbers keep the library's own shortest form;
            // binary values and the rest are whatever it makes of them.
            try {
                out += value.dump();
            } catch (const Json::exception& error) {
                return std::unexpected(error.what());
            }
            return {};
    }
}

}  // namespace parcelo::core
