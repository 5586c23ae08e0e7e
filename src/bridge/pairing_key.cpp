#include "bridge/pairing_key.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <system_error>

#include "core/durable_file.h"
#include "core/system_error.h"
#include "core/unicode_text.h"
#include "platform/platform.h"

namespace parcelo::bridge {
namespace {

constexpr std::size_t kKeyBytes = 32;

bool is_hex_digit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

std::expected<std::string, std::string> make_key() {
    std::array<unsigned char, kKeyBytes> bytes{};
    if (int error = platform::fill_random_bytes(bytes); error != 0)
        return std::unexpected(core::system_error_text(error));
    static constexpr char kHex[] = "0123456789abcdef";
    std::string key;
    key.reserve(2 * kKeyBytes);
    for (unsigned char byte : bytes) {
        key.push_back(kHex[byte >> 4]);
        key.push_back(kHex[byte & 0x0F]);
    }
    return key;
}

std::expected<void, std::string> create_key_file(const std::filesystem::path& path,
                                                 std::string_view key) {
    // Written and flushed before it counts as made, and removed again on any
    // failure after its creation: an empty or partial file would stop every
    // later start as an invalid key.
    if (auto written = core::write_temporary_file(path, key, 0600, /*exclusive=*/true); !written) {
        return std::unexpected(written.error().text());
    }
    if (auto flushed = core::flush_directory(path.parent_path()); !flushed) {
        ::unlink(path.c_str());
        return std::unexpected(flushed.error().text());
    }
    return {};
}

}  // namespace

bool is_valid_pairing_key(std::string_view key) {
    return key.size() == 2 * kKeyBytes && std::all_of(key.begin(), key.end(), is_hex_digit);
}

bool pairing_keys_match(std::string_view presented, std::string_view stored) {
    if (presented.size() != stored.size()) return false;
    unsigned char difference = 0;
    for (std::size_t i = 0; i < stored.size(); ++i) {
        difference |= static_cast<unsigned char>(presented[i] ^ stored[i]);
    }
    return difference == 0;
}

std::expected<std::string, std::string> load_or_create_pairing_key(
    const std::filesystem::path& data_directory) {
    std::error_code error;
    std::filesystem::create_directories(data_directory, error);
    if (error) return std::unexpected(core::system_error_text(error.value()));

    const auto path = data_directory / kPairingKeyFileName;
    if (auto contents = core::read_whole_file(path); contents && core::is_valid_utf8(*contents)) {
        std::string_view key = core::trim_unicode_whitespace(*contents);
        if (!is_valid_pairing_key(key)) return std::unexpected("Existing pairing key is invalid");
        return std::string(key);
    }
    // Unreadable for whatever reason: make a new key, but only where nothing
    // exists yet. An existing file that could not be read makes the exclusive
    // creation fail, so it stops start-up instead of being overwritten.
    auto key = make_key();
    if (!key) return key;
    if (auto created = create_key_file(path, *key); !created)
        return std::unexpected(created.error());
    return key;
}

}  // namespace parcelo::bridge
