#pragma once

#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace parcelo::core {

using Json = nlohmann::json;

// Deeper nesting than this is refused: nothing we read legitimately comes
// close, and writing such a value back would recurse without bound.
inline constexpr std::size_t kMaxJsonDepth = 512;

// Parses exactly one JSON value. Stricter than the library's own parse: a
// member named twice in one object is an error, and so is anything but JSON
// whitespace after the value. Text must be valid UTF-8. The error is the
// reader's description of what went wrong.
std::expected<Json, std::string> parse_strict_json(std::string_view text);

// A JSON integer (no fraction, no exponent) that fits the signed or unsigned
// 64-bit range. Numbers outside both ranges are read as floating point by the
// parser and so are never integers here.
std::optional<std::int64_t> json_int64(const Json& value);
std::optional<std::uint64_t> json_uint64(const Json& value);

}  // namespace parcelo::core
