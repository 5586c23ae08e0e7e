#pragma once

#include <expected>
#include <string>

#include "core/strict_json.h"

namespace parcelo::core {

// A native command's answer: its JSON value, or the failure text the page
// shows to the operator.
using CommandAnswer = std::expected<Json, std::string>;

}  // namespace parcelo::core
