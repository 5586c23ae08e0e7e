#pragma once

// The bridge's answers: an HTTP status and a small JSON body, always closing
// the connection. Every answer but the refusal of a browser origin lets any
// origin read it; that refusal carries no CORS headers, so that a web page's
// script cannot read it and learn that Parcelo runs on this machine.

#include <cstddef>
#include <string>
#include <string_view>

namespace parcelo::bridge {

struct BridgeResponse {
    std::string_view status;  // for example "200 OK"
    bool ok = false;
    std::string message;
    std::size_t accepted = 0;           // orders newly added; only the intake answer sets it
    bool cross_origin_readable = true;  // carries the three Access-Control lines

    bool operator==(const BridgeResponse&) const = default;
};

namespace responses {
BridgeResponse request_too_large();
BridgeResponse invalid_headers();
BridgeResponse origin_not_allowed();
BridgeResponse endpoint_unavailable();
BridgeResponse preflight_accepted();
BridgeResponse pairing_required();
BridgeResponse pairing_verified();
BridgeResponse length_required();
BridgeResponse incomplete_request();
BridgeResponse invalid_json();
BridgeResponse batch_tag_or_size();
BridgeResponse invalid_record();
BridgeResponse inbox_full();
BridgeResponse persist_failed(std::string_view error_text);
BridgeResponse orders_accepted(std::size_t accepted);
}  // namespace responses

// The whole response: the eight head lines (five without the Access-Control
// lines), a blank line and the body.
std::string format_response(const BridgeResponse& response);

}  // namespace parcelo::bridge
