#pragma once

// ~/.tolvane/whatnot-account.json: which seller is connected and which store
// holds the token. It never holds the token itself.

#include <expected>
#include <optional>
#include <string>

namespace parcelo::whatnot {

struct AccountRecord {
    std::string username;
    std::string token_place;  // "keyring" or "file"
    // "Also print orders from my shop (not in a show)".
    bool shop_orders = false;
};

std::expected<void, std::string> save_account(const AccountRecord& account);
// Nothing when no account was ever connected or the file is unreadable.
std::optional<AccountRecord> load_account();
void forget_account();

}  // namespace parcelo::whatnot
