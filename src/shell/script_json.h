#pragma once

// JSON text that is safe to place inside a script: U+2028 and U+2029 are
// escaped (older script engines end a line at them even inside a string),
// and invalid UTF-8 in strings becomes U+FFFD instead of failing the write.

#include <nlohmann/json.hpp>
#include <string>

namespace parcelo::shell {

std::string json_for_script(const nlohmann::json& value);

}  // namespace parcelo::shell
