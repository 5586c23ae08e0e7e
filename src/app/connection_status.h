#pragma once

// The Whatnot monitor's status file as the page reads it: one JSON document,
// passed through unchanged. Only its being valid JSON is checked; the page
// judges its members and its age itself.

#include <expected>
#include <filesystem>
#include <string>

#include "core/json_text.h"

namespace parcelo::app {

// ~/.tolvane/whatnot-connection-status.json, resolved afresh on every call.
std::expected<core::JsonText, std::string> read_connection_status();

}  // namespace parcelo::app
