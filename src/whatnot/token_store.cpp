/*
 * Keeps the token in one of two places, with the keyring preferred over a private file for both
 * saving and loading. Saving writes the new place first and clears the other afterwards, so a
 * failed write does not cost the user the token kept before. The keyring is touched only when
 * session_has_keyring says a bus exists. Having no token is an ordinary empty result, apart from
 * the errors.
 */
#include "whatnot/token_store.h"

#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "core/durable_file.h"
#include "core/order_feed_contract.h"
#include "core/paths.h"
#include "core/private_files.h"
#include "core/system_error.h"
#include "core/unicode_text.h"
#include "whatnot/secret_keyring.h"

namespace parcelo::whatnot {
namespace {

// A token is one line of printable ASCII; a file that holds more is not ours.
constexpr std::size_t kTokenFileLimit = 4096;

// Creates the directory as well as naming the file, so even loading or forgetting a token can make
// it, and can fail if that is impossible.
std::expected<std::filesystem::path, std::string> token_file_path() {
    auto directory = core::tolvane_directory();
    if (!directory) return std::unexpected(std::string("HOME directory unavailable"));
    if (int failed = core::create_private_directories(*directory)) {
        return std::unexpected("Could not create " + directory->string() + ": " +
                               core::system_error_text(failed));
    }
    return *directory / orders::kTokenFileName;
}

std::expected<void, std::string> write_token_file(const std::filesystem::path& path,
                                                  std::string_view token) {
    core::DurableWriteOptions options;
    options.mode = core::kPrivateFileMode;
    options.exclusive = true;
    options.flush_directory = true;
    std::filesystem::path temporary = path;
    // The temporary file sits beside the real one, with ".tmp" added to the full name.
    temporary += ".tmp";
    // A temporary file left by a write that was cut short holds nothing that
    // a later write should keep, and would make the exclusive creation fail.
    ::unlink(temporary.c_str());
    auto written = core::write_file_durably(path, temporary, token, options);
    if (!written) return std::unexpected("Could not save the token: " + written.error().text());
    return {};
}

std::expected<void, std::string> remove_token_file(const std::filesystem::path& path) {
    // A file that is already gone counts as removed, so forgetting twice, or saving to the keyring
    // with no old file, succeeds.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
        return std::unexpected("Could not remove " + path.string() + ": " +
                               core::last_system_error_text());
    }
    return {};
}

}  // namespace

std::string_view token_place_name(TokenPlace place) {
    return place == TokenPlace::Keyring ? "keyring" : "file";
}

std::expected<TokenPlace, std::string> save_token(std::string_view token) {
    // Settled before the keyring is touched, because either outcome needs the path: to write the
    // file or to remove an old one.
    auto path = token_file_path();
    if (!path) return std::unexpected(path.error());
    // A keyring that fails or runs out of time is no error for the caller; its text is dropped and
    // the file is used instead.
    if (session_has_keyring() && keyring_store(token)) {
        // An old file would keep a readable copy of a token on disk, so failing to remove it is
        // reported even though the keyring already holds the new one.
        if (auto removed = remove_token_file(*path); !removed)
            return std::unexpected(removed.error());
        return TokenPlace::Keyring;
    }
    if (auto written = write_token_file(*path, token); !written) {
        return std::unexpected(written.error());
    }
    // load_token asks the keyring first, so an older token left there would be returned in place
    // of the one just written.
    if (session_has_keyring()) (void)keyring_clear();
    return TokenPlace::File;
}

std::expected<std::optional<StoredToken>, std::string> load_token() {
    if (session_has_keyring()) {
        // The first test is for a keyring that answered, the second for a token in the answer. If
        // either fails, the file is tried.
        if (auto found = keyring_lookup(); found && *found) {
            return StoredToken{std::move(**found), TokenPlace::Keyring};
        }
    }
    auto path = token_file_path();
    if (!path) return std::unexpected(path.error());
    auto text = core::read_whole_file(*path, kTokenFileLimit);
    if (!text) {
        // A missing file means no account is connected; other read errors are reported, so that
        // they are not taken for that.
        if (text.error() == ENOENT) return std::optional<StoredToken>{};
        return std::unexpected("Could not read " + path->string() + ": " +
                               core::system_error_text(text.error()));
    }
    // Allows for white space around the token, such as a line end added by an editor: "abc\n"
    // gives "abc". A file with nothing but white space counts as no token.
    std::string token(core::trim_unicode_whitespace(core::decode_utf8_lossy(*text)));
    if (token.empty()) return std::optional<StoredToken>{};
    return StoredToken{std::move(token), TokenPlace::File};
}

std::expected<void, std::string> forget_token() {
    auto path = token_file_path();
    if (!path) return std::unexpected(path.error());
    if (session_has_keyring()) (void)keyring_clear();
    // The result is that of removing the file, where a missing file is a success.
    return remove_token_file(*path);
}

std::string token_hint(std::string_view token) {
    // "abcdef" gives "cdef"; a token of four characters or fewer comes back whole, as substr must
    // not start before the beginning.
    return std::string(token.size() > 4 ? token.substr(token.size() - 4) : token);
}

}  // namespace parcelo::whatnot
