#pragma once

#include <string>

namespace parcelo::core {

// The operating system's description of an error number followed by
// " (os error N)", the form every message that ends in a system error uses.
std::string system_error_text(int error_number);

// system_error_text(errno), read at the moment of the call.
std::string last_system_error_text();

}  // namespace parcelo::core
