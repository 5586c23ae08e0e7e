#pragma once

// Readers for the named arguments of native commands. Each reader turns one
// JSON member into a C++ value, or refuses it; the command table describes
// each command's arguments with them, so every command reads its arguments
// the same way and fails with the same kind of text.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/strict_json.h"

namespace parcelo::app::arguments {

using core::Json;

struct String {
    using Value = std::string;
    static constexpr std::string_view kExpected = "a string";
    static std::optional<Value> read(const Json& value);
};

// A JSON integer from 0 to the largest unsigned 64-bit value.
struct UnsignedInteger {
    using Value = std::uint64_t;
    static constexpr std::string_view kExpected = "a non-negative integer";
    static std::optional<Value> read(const Json& value);
};

// Any finite JSON number, integer or not.
struct Number {
    using Value = double;
    static constexpr std::string_view kExpected = "a number";
    static std::optional<Value> read(const Json& value);
};

struct StringArray {
    using Value = std::vector<std::string>;
    static constexpr std::string_view kExpected = "an array of strings";
    static std::optional<Value> read(const Json& value);
};

// File content as a JSON array of integers 0 to 255, one per byte.
struct ByteArray {
    using Value = std::vector<std::uint8_t>;
    static constexpr std::string_view kExpected = "an array of integers from 0 to 255";
    static std::optional<Value> read(const Json& value);
};

struct Boolean {
    using Value = bool;
    static constexpr std::string_view kExpected = "true or false";
    static std::optional<Value> read(const Json& value);
};

// An array whose elements the owner checks itself (job records, for example).
struct JsonArray {
    using Value = Json;
    static constexpr std::string_view kExpected = "an array";
    static std::optional<Value> read(const Json& value);
};

// A required argument: absent, null or of the wrong type fails the call.
template <typename Reader>
struct Required {
    std::string_view key;
};

// An optional argument: absent or null is "not given"; the wrong type fails.
template <typename Reader>
struct Optional {
    std::string_view key;
};

// The failure texts of the command layer itself.
std::string missing_argument_text(std::string_view command, std::string_view key);
std::string mistyped_argument_text(std::string_view command, std::string_view key,
                                   std::string_view expected);

// Reads one declared argument from `arguments` (an object, or null when the
// page gave none). On failure returns nothing and, unless an earlier argument
// already failed, sets `failure`; later arguments are then not examined.
template <typename Reader>
std::optional<typename Reader::Value> read_argument(const Required<Reader>& declared,
                                                    std::string_view command, const Json& arguments,
                                                    std::string& failure) {
    if (!failure.empty()) return std::nullopt;
    const Json* member = nullptr;
    if (arguments.is_object()) {
        auto found = arguments.find(declared.key);
        if (found != arguments.end()) member = &*found;
    }
    if (member == nullptr) {
        failure = missing_argument_text(command, declared.key);
        return std::nullopt;
    }
    auto value = Reader::read(*member);
    if (!value) failure = mistyped_argument_text(command, declared.key, Reader::kExpected);
    return value;
}

template <typename Reader>
std::optional<std::optional<typename Reader::Value>> read_argument(const Optional<Reader>& declared,
                                                                   std::string_view command,
                                                                   const Json& arguments,
                                                                   std::string& failure) {
    if (!failure.empty()) return std::nullopt;
    if (!arguments.is_object()) return std::optional<typename Reader::Value>{};
    auto found = arguments.find(declared.key);
    if (found == arguments.end() || found->is_null()) {
        return std::optional<typename Reader::Value>{};
    }
    auto value = Reader::read(*found);
    if (!value) {
        failure = mistyped_argument_text(command, declared.key, Reader::kExpected);
        return std::nullopt;
    }
    return std::optional<typename Reader::Value>{std::move(*value)};
}

}  // namespace parcelo::app::arguments
