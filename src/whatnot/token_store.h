#pragma once

// Where the seller's Whatnot token is kept: the desktop's keyring when the
// session has one, otherwise ~/.tolvane/whatnot-token, which only the user
// may read. Nothing else ever holds the token.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace parcelo::whatnot {

enum class TokenPlace { Keyring, File };

// "keyring" or "file", as the account file and the page name them.
std::string_view token_place_name(TokenPlace place);

struct StoredToken {
    std::string token;
    TokenPlace place;
};

// Keeps `token` in the keyring, or in the file where the keyring is missing
// or refuses it, and removes it from the other place. Answers where it went.
std::expected<TokenPlace, std::string> save_token(std::string_view token);

// The kept token, or nothing when no account is connected.
std::expected<std::optional<StoredToken>, std::string> load_token();

// Removes the token from both places.
std::expected<void, std::string> forget_token();

// The last four characters of a token, all the page ever sees of it.
std::string token_hint(std::string_view token);

}  // namespace parcelo::whatnot
