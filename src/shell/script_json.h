#pragma once

// JSON text that is safe to place inside a script: U+2028 and U+2029 are
// escaped (older script engines end a line at them even inside a string),
// and invalid UTF-8 in strings becomes U+FFFD instead of failing the write.

#include <string>
#include <string_view>

#include "core/json_text.h"
#include "core/strict_json.h"

namespace parcelo::shell {

std::string json_for_script(const core::Json& value);

// Text that is already written as JSON, with only those two characters
// escaped; everything else stays as it was written.
std::string json_for_script(const core::JsonText& written);

}  // namespace parcelo::shell
