#pragma once

// Who may use the headless page server: requests addressed to the loopback
// address and port by name (which keeps out pages of other sites that a
// rebinding DNS name points at us), and, for commands and events, that carry
// the token printed at start.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace parcelo::shell {

// 32 random bytes from the system's entropy source, as 64 hexadecimal digits.
std::expected<std::string, std::string> make_page_token();

// The Host header names exactly 127.0.0.1 and our port.
bool is_loopback_host(std::string_view host_header, std::uint16_t port);

// Compares in time that does not depend on where the texts differ.
bool token_matches(std::string_view presented, std::string_view expected);

}  // namespace parcelo::shell
