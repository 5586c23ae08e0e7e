#pragma once

// What parcelo and parcelo-whatnot-orders must agree on: how the application
// starts the order feed, where the seller's token and account are kept, and
// where the feed leaves the report that the page's Whatnot account panel
// shows. It lives here, below both programs, as the monitor's contract does.

#include <string_view>

namespace parcelo::orders {

// The program's file name, beside parcelo or in its private program directory.
inline constexpr std::string_view kOrderFeedExecutableName = "parcelo-whatnot-orders";

// The one argument the application starts the feed with.
inline constexpr std::string_view kWatchArgument = "--watch";

// The exit status of a feed that found no token: the account was
// disconnected, so there is nothing to restart.
inline constexpr int kNoAccountStatus = 78;

// Files in ~/.tolvane. The token file exists only where the desktop has no
// keyring; the account file holds the username and which store holds the
// token, never the token.
inline constexpr std::string_view kTokenFileName = "whatnot-token";
inline constexpr std::string_view kAccountFileName = "whatnot-account.json";
inline constexpr std::string_view kFeedStatusFileName = "whatnot-orders-status.json";
inline constexpr std::string_view kFeedStateFileName = "whatnot-orders-state.json";
inline constexpr std::string_view kFeedLockFileName = "whatnot-orders.lock";

}  // namespace parcelo::orders
