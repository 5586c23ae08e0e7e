#pragma once

// The monitor's test of the Whatnot connection: can a TCP connection to the
// marketplace's endpoint be opened within a few seconds.

#include <chrono>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace parcelo::monitor {

struct Endpoint {
    std::string host;
    std::string port;
};

inline constexpr std::string_view kDefaultEndpoint = "www.whatnot.com:443";

// "host:port", "[v6 address]:port". The error describes what is wrong.
std::expected<Endpoint, std::string> parse_endpoint(std::string_view text);

// True when a TCP connection to one of the endpoint's addresses was
// established before `timeout` ran out; the connection is closed at once.
bool can_connect(const Endpoint& endpoint, std::chrono::milliseconds timeout);

}  // namespace parcelo::monitor
