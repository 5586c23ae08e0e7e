#pragma once

// The seller's side of Whatnot's Seller API: where it is, how one request is
// made with the seller's token, and the check of a token that the page's
// "Whatnot account" panel runs before it keeps one.

#include <chrono>
#include <expected>
#include <string>
#include <string_view>

#include "whatnot/http_exchange.h"

namespace parcelo::whatnot {

inline constexpr std::string_view kDefaultApiBase = "https://api.whatnot.com/seller-api/rest/v2";

// The texts the panel shows when a token is not taken.
inline constexpr std::string_view kTokenRefusedText =
    "Whatnot did not accept this token: it is wrong, revoked or expired. Make a personal access "
    "token with read:orders, read:customers and read:shows in your Whatnot developer settings.";
inline constexpr std::string_view kNoAnswerPrefix =
    "Whatnot could not be reached, so the token was not checked (a network fault, not the "
    "token): ";

class WhatnotApi {
  public:
    // PARCELO_WHATNOT_API (https only) and PARCELO_WHATNOT_API_CA point the
    // client at another server; nothing else changes with them.
    static std::expected<WhatnotApi, std::string> from_environment();

    // GET base + `path` (which starts with "/" and may carry a query) with the
    // token as a bearer credential. The answer of any status, or why none came.
    std::expected<HttpAnswer, std::string> get(std::string_view path, std::string_view token,
                                               std::chrono::milliseconds time_limit) const;

  private:
    std::string base_;
    std::string extra_certificates_;
};

// Asks GET /users/me with `token`: the seller's username, or the failure text
// for the page.
std::expected<std::string, std::string> check_token(const WhatnotApi& api, std::string_view token,
                                                    std::chrono::milliseconds time_limit);

}  // namespace parcelo::whatnot
