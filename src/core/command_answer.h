#pragma once

#include <expected>
#include <string>

#include "core/json_text.h"

namespace parcelo::core {

// A native command's answer: its JSON text, or the failure text the page
// shows to the operator.
using CommandAnswer = std::expected<JsonText, std::string>;

}  // namespace parcelo::core
