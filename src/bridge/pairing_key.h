#pragma once

// The per-installation secret that the extension presents with every request.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace parcelo::bridge {

inline constexpr std::string_view kPairingKeyFileName = "pairing-key";

// Creates `data_directory` (0700) with its missing parents, then reads the
// key file in it, or creates that file (0600) with a fresh key when it cannot
// be read. A key file of another user is refused; one that other users may
// read is made private first. An existing file is never replaced. The error is
// the text that follows "Could not load secure desktop pairing key: ".
std::expected<std::string, std::string> load_or_create_pairing_key(
    const std::filesystem::path& data_directory);

// A key as the file may hold it: 64 hexadecimal digits of either case once
// surrounding white space is removed.
bool is_valid_pairing_key(std::string_view key);

// Equal length and equal bytes. The bytes are compared in constant time, so
// the time taken does not reveal how long a matching prefix was.
bool pairing_keys_match(std::string_view presented, std::string_view stored);

}  // namespace parcelo::bridge
