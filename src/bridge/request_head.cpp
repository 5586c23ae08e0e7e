/*
 * Decides from the request head alone whether to answer at once, pair, or go on to read a body of
 * known length. decide_on_head() splits the head into lines and checks encoding, origin, route,
 * pairing key and length in that order, and the first failure gives the answer. The header lookups
 * return views into the head, so its buffer must outlive them.
 */
#include "bridge/request_head.h"

#include <algorithm>
#include <array>
#include <utility>

#include "bridge/pairing_key.h"
#include "core/unicode_text.h"

namespace parcelo::bridge {
namespace {

constexpr std::string_view kHeadEnd = "\r\n\r\n";
constexpr std::string_view kExtensionOriginPrefix = "chrome-extension://";
constexpr std::size_t kExtensionIdLength = 32;

HeadDecision answer(BridgeResponse response) {
    return HeadDecision{.action = HeadDecision::Action::Answer, .response = std::move(response)};
}

// One leading plus sign is accepted; empty text, a lone plus, a minus sign or any other character
// gives nothing.
std::optional<std::uint64_t> read_unsigned_decimal(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        auto digit = static_cast<std::uint64_t>(c - '0');
        // Tested before multiplying so that the value cannot wrap: 1844674407370955161 may still
        // take the digit 5, which gives UINT64_MAX, but not 6.
        if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

}  // namespace

std::optional<std::size_t> find_head_end(std::string_view buffer, std::size_t searched) {
    // The sequence may straddle what was searched and what just arrived.
    std::size_t from = searched >= kHeadEnd.size() - 1 ? searched - (kHeadEnd.size() - 1) : 0;
    // If 10 bytes were searched before, this starts at 7, so an end sequence with three of its
    // bytes already there is still found.
    std::size_t at = buffer.find(kHeadEnd, from);
    if (at == std::string_view::npos) return std::nullopt;
    // The result counts the blank line too, so it is the offset of the first body byte.
    return at + kHeadEnd.size();
}

std::optional<std::string_view> first_header_value(const std::vector<std::string_view>& lines,
                                                   std::string_view lower_name) {
    for (std::string_view line : lines) {
        std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        if (core::equals_ascii_lowercase(core::trim_unicode_whitespace(line.substr(0, colon)),
                                         lower_name)) {
            return core::trim_unicode_whitespace(line.substr(colon + 1));
        }
    }
    return std::nullopt;
}

bool origin_allowed(const std::vector<std::string_view>& lines) {
    auto origin = first_header_value(lines, "origin");
    if (!origin) return true;
    // The exact length matters because the letter test below would also pass a shorter or empty
    // identifier.
    if (origin->size() != kExtensionOriginPrefix.size() + kExtensionIdLength) return false;
    if (!origin->starts_with(kExtensionOriginPrefix)) return false;
    std::string_view id = origin->substr(kExtensionOriginPrefix.size());
    return std::all_of(id.begin(), id.end(), [](char c) { return c >= 'a' && c <= 'p'; });
}

// Goes past a matching line whose number cannot be read and tries the next, where
// first_header_value() would stop at the first match.
std::optional<std::uint64_t> content_length(const std::vector<std::string_view>& lines) {
    for (std::string_view line : lines) {
        std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        if (!core::equals_ascii_lowercase(core::trim_unicode_whitespace(line.substr(0, colon)),
                                          "content-length"))
            continue;
        if (auto value =
                read_unsigned_decimal(core::trim_unicode_whitespace(line.substr(colon + 1))))
            return value;
    }
    return std::nullopt;
}

std::optional<Route> match_route(std::string_view request_line) {
    static constexpr std::array<std::pair<std::string_view, Route>, 6> kRoutes{{
        {"OPTIONS /pairing HTTP/1.1", Route::Preflight},
        {"OPTIONS /simulated-orders HTTP/1.1", Route::Preflight},
        {"OPTIONS /real-orders HTTP/1.1", Route::Preflight},
        {"POST /pairing HTTP/1.1", Route::Pairing},
        {"POST /simulated-orders HTTP/1.1", Route::SimulatedOrders},
        {"POST /real-orders HTTP/1.1", Route::RealOrders},
    }};
    // The whole line is compared byte for byte, so a query string or another protocol version
    // finds no route.
    for (const auto& [line, route] : kRoutes) {
        if (request_line == line) return route;
    }
    return std::nullopt;
}

HeadDecision decide_on_head(std::string_view head, std::string_view stored_key) {
    if (!core::is_valid_utf8(head)) return answer(responses::invalid_headers());
    const auto lines = core::split_lines(head);
    if (!origin_allowed(lines)) return answer(responses::origin_not_allowed());

    auto route = match_route(lines.empty() ? std::string_view() : lines.front());
    if (!route) return answer(responses::endpoint_unavailable());
    // A browser's preflight does not carry the value of a custom header, so it has to be answered
    // before the key is asked for.
    if (*route == Route::Preflight) return answer(responses::preflight_accepted());

    auto presented = first_header_value(lines, "x-tvn-pairing-key");
    // A missing key and a wrong one get the same answer.
    if (!presented || !pairing_keys_match(*presented, stored_key))
        return answer(responses::pairing_required());
    if (*route == Route::Pairing) {
        HeadDecision pair;
        pair.action = HeadDecision::Action::Pair;
        return pair;
    }

    auto length = content_length(lines);
    if (!length) return answer(responses::length_required());
    // The limit is applied to the 64-bit value, before it is narrowed to size_t below. A length of
    // 0 passes and leads to ReadBody.
    if (*length > kMaxBodyBytes) return answer(responses::request_too_large());
    HeadDecision read_body;
    read_body.action = HeadDecision::Action::ReadBody;
    // Preflight and pairing have already returned, so a route other than RealOrders can only be
    // SimulatedOrders.
    read_body.kind = *route == Route::RealOrders ? OrderKind::Real : OrderKind::Simulated;
    read_body.body_length = static_cast<std::size_t>(*length);
    return read_body;
}

}  // namespace parcelo::bridge
