#pragma once

// Everything the bridge decides from a request head alone, kept apart from
// the sockets so that it can be tested and fuzzed on plain bytes.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "bridge/bridge.h"
#include "bridge/bridge_response.h"

namespace parcelo::bridge {

inline constexpr std::size_t kReceiveChunkBytes = 8192;
// Received bytes allowed before the end of the head must have been seen, and
// in total while the body is read.
inline constexpr std::size_t kMaxRequestBytes = 56192;
inline constexpr std::uint64_t kMaxBodyBytes = 48000;

// The length of the head (through its first CR LF CR LF) once `buffer` holds
// it. `searched` is how many leading bytes an earlier call already searched,
// so that a head arriving in pieces is not scanned again from the start.
std::optional<std::size_t> find_head_end(std::string_view buffer, std::size_t searched = 0);

// The value (white space trimmed) of the first line that has a colon and
// whose name before it, trimmed, matches `lower_name` ignoring ASCII case.
std::optional<std::string_view> first_header_value(const std::vector<std::string_view>& lines,
                                                   std::string_view lower_name);

// No Origin header, or exactly the origin of a Chrome extension.
bool origin_allowed(const std::vector<std::string_view>& lines);

// The first Content-Length line whose value reads as an unsigned 64-bit
// decimal (one leading "+" allowed); lines that do not read are passed over.
std::optional<std::uint64_t> content_length(const std::vector<std::string_view>& lines);

enum class Route { Preflight, Pairing, RealOrders, SimulatedOrders };

std::optional<Route> match_route(std::string_view request_line);

// What to do after the head: answer at once, accept the pairing, or read a
// body of `body_length` bytes and deliver it to the `kind` inbox.
struct HeadDecision {
    enum class Action { Answer, Pair, ReadBody };
    Action action = Action::Answer;
    BridgeResponse response;  // for Answer
    OrderKind kind = OrderKind::Real;
    std::size_t body_length = 0;
};

// Applies, in order, the UTF-8 check, the origin rule, the route table, the
// pairing key and the Content-Length rules to a complete head.
HeadDecision decide_on_head(std::string_view head, std::string_view stored_key);

}  // namespace parcelo::bridge
