#include "bridge/pairing_key.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <optional>
#include <system_error>

#include "core/console.h"
#include "core/durable_file.h"
#include "core/private_files.h"
#include "core/system_error.h"
#include "core/unicode_text.h"
#include "platform/file_descriptor.h"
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

// Written whole and flushed under a temporary name, then linked into place:
// the key file appears complete or not at all, even across a crash or a power
// cut, so an empty or partial file can never stop a later start. Linking,
// unlike renaming, fails when a file of that name exists, so an existing key
// file is never replaced.
std::expected<void, std::string> create_key_file(const std::filesystem::path& path,
                                                 std::string_view key) {
    const auto temporary = std::filesystem::path(path).concat(".tmp");
    // A crash in the middle of an earlier attempt left it; nothing else uses it.
    if (auto removed = core::remove_leftover_file(temporary); !removed) {
        return std::unexpected(core::system_error_text(removed.error()));
    }
    if (auto written =
            core::write_temporary_file(temporary, key, core::kPrivateFileMode, /*exclusive=*/true);
        !written) {
        return std::unexpected(written.error().text());
    }
    const int linked = ::link(temporary.c_str(), path.c_str()) == 0 ? 0 : errno;
    ::unlink(temporary.c_str());
    if (linked != 0) return std::unexpected(core::system_error_text(linked));
    if (auto flushed = core::flush_directory(path.parent_path()); !flushed) {
        ::unlink(path.c_str());
        return std::unexpected(flushed.error().text());
    }
    return {};
}

// The key file's contents, once it is known to be this user's own and
// readable by nobody else (a file that others may read is made so). Nothing
// when it cannot be opened or read; the error is a refusal to use it.
std::expected<std::optional<std::string>, std::string> read_own_key_file(
    const std::filesystem::path& path) {
    platform::FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC));
    if (!fd.is_open()) return std::nullopt;
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
    if (status.st_uid != ::geteuid()) {
        return std::unexpected(path.string() + " belongs to another user (uid " +
                               std::to_string(status.st_uid) +
                               "), who may know the key; remove it and pair the extension again");
    }
    if ((status.st_mode & 077) != 0) {
        if (::fchmod(fd.get(), status.st_mode & 0700) != 0) {
            return std::unexpected(path.string() +
                                   " can be read by other users and could not be "
                                   "made private: " +
                                   core::last_system_error_text());
        }
        core::print_error("Made " + path.string() + " private to its owner");
    }
    auto contents = core::read_all(fd.get());
    if (!contents) return std::nullopt;
    return std::move(*contents);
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
    if (int failed = core::create_private_directories(data_directory)) {
        return std::unexpected(core::system_error_text(failed));
    }

    const auto path = data_directory / kPairingKeyFileName;
    auto contents = read_own_key_file(path);
    if (!contents) return std::unexpected(contents.error());
    if (*contents && core::is_valid_utf8(**contents)) {
        std::string_view key = core::trim_unicode_whitespace(**contents);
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
