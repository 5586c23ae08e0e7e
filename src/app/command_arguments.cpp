/*
 * Turns single JSON members into C++ values for read_argument, which calls a reader's static read
 * and, when it gets nothing back, builds the failure text from that reader's kExpected. The
 * readers keep no state, and one bad element refuses a whole array instead of being skipped, while
 * an empty array is accepted.
 */
#include "app/command_arguments.h"

#include <cmath>

namespace parcelo::app::arguments {

std::optional<std::string> String::read(const Json& value) {
    if (!value.is_string()) return std::nullopt;
    return value.get<std::string>();
}

std::optional<std::uint64_t> UnsignedInteger::read(const Json& value) {
    return core::json_uint64(value);
}

std::optional<double> Number::read(const Json& value) {
    if (!value.is_number()) return std::nullopt;
    const double number = value.get<double>();
    // Zero and negative numbers still pass; a caller that needs a positive size has to check for
    // itself.
    if (!std::isfinite(number)) return std::nullopt;
    return number;
}

std::optional<std::vector<std::string>> StringArray::read(const Json& value) {
    if (!value.is_array()) return std::nullopt;
    std::vector<std::string> strings;
    strings.reserve(value.size());
    for (const Json& element : value) {
        if (!element.is_string()) return std::nullopt;
        strings.push_back(element.get<std::string>());
    }
    return strings;
}

std::optional<std::vector<std::uint8_t>> ByteArray::read(const Json& value) {
    if (!value.is_array()) return std::nullopt;
    std::vector<std::uint8_t> bytes;
    bytes.reserve(value.size());
    for (const Json& element : value) {
        auto number = core::json_int64(element);
        // The range is checked on the wide integer, since the cast alone would wrap: 256 would
        // become 0 and -1 would become 255.
        if (!number || *number < 0 || *number > 255) return std::nullopt;
        bytes.push_back(static_cast<std::uint8_t>(*number));
    }
    return bytes;
}

std::optional<Json> JsonArray::read(const Json& value) {
    if (!value.is_array()) return std::nullopt;
    return value;
}

std::string missing_argument_text(std::string_view command, std::string_view key) {
    return "Command " + std::string(command) + " is missing its required argument " +
           std::string(key);
}

// Also the text for a required string given as null: read_argument finds the member, and the
// reader then refuses it.
std::string mistyped_argument_text(std::string_view command, std::string_view key,
                                   std::string_view expected) {
    return "Command " + std::string(command) + " needs argument " + std::string(key) + " as " +
           std::string(expected);
}

std::optional<bool> Boolean::read(const Json& value) {
    if (!value.is_boolean()) return std::nullopt;
    return value.get<bool>();
}

}  // namespace parcelo::app::arguments
