#pragma once

// The seller's Whatnot token in the desktop's keyring, through the Secret
// Service. Every call is bounded in time: a keyring that does not answer is
// treated as no keyring, never as a hang.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace parcelo::whatnot {

// Whether this session has a message bus on which a keyring could answer.
// Without one, libsecret would try to launch a bus of its own.
bool session_has_keyring();

std::expected<void, std::string> keyring_store(std::string_view token);
// The stored token, or nothing when the keyring holds none.
std::expected<std::optional<std::string>, std::string> keyring_lookup();
std::expected<void, std::string> keyring_clear();

}  // namespace parcelo::whatnot
