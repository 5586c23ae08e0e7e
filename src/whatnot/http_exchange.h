#pragma once

// One HTTP exchange through libcurl: the Seller API over HTTPS with verified
// certificates, and the loopback order bridge. Every exchange has a time
// limit, follows no redirect, and keeps its headers out of every message.

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace parcelo::whatnot {

struct HttpRequest {
    std::string url;
    std::vector<std::string> headers;
    // Present for a POST.
    std::optional<std::string> body;
    std::chrono::milliseconds time_limit{10000};
    // PEM certificates trusted besides the system's; empty for none.
    std::string extra_certificates;
};

struct HttpAnswer {
    long status = 0;
    std::string body;
    // The Retry-After header in whole seconds, when there was one.
    std::optional<long> retry_after_seconds;
};

// The answer, or a text that says why none came (network, time limit,
// certificate), never naming a header.
std::expected<HttpAnswer, std::string> perform_http(const HttpRequest& request);

}  // namespace parcelo::whatnot
