#pragma once

// Compact JSON text written straight into a string. The library's own dump
// checks every byte of every string as UTF-8 and writes one character at a
// time; for the queue file, hundreds of kilobytes written on every save, that
// was most of the time a save took. The text is the same, byte for byte.

#include <expected>
#include <string>
#include <string_view>

#include "core/strict_json.h"

namespace parcelo::core {

// Appends `text` as a JSON string: quotation mark, backslash and control
// characters escaped (\b \f \n \r \t by name, the others as \u00xx), every
// other character, non-ASCII included, as it is. `text` must be valid UTF-8.
void append_json_string(std::string& out, std::string_view text);

// Appends `value` exactly as value.dump() writes it: no whitespace, object
// members in the object's own (byte) order. A string that is not valid UTF-8
// fails with the library's description of it, as dump() would.
std::expected<void, std::string> append_compact_json(std::string& out, const Json& value);

}  // namespace parcelo::core
