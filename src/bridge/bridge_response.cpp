/*
 * Builds the bridge's answers in two steps: a function in responses picks the status, text and
 * flags, and format_response() turns them into the complete text of one HTTP response. Nothing is
 * sent or remembered here. The status is only a view, so it must refer to text that outlives the
 * response, as the literals here do.
 */
#include "bridge/bridge_response.h"

#include <charconv>

#include "core/json_writer.h"

namespace parcelo::bridge {
namespace {

constexpr std::string_view kOk = "200 OK";
constexpr std::string_view kBadRequest = "400 Bad Request";
constexpr std::string_view kTooLarge = "413 Payload Too Large";
constexpr std::string_view kInsufficientStorage = "507 Insufficient Storage";

// Leaves cross_origin_readable at its default of true; origin_not_allowed() is the one refusal
// that turns it off.
BridgeResponse refusal(std::string_view status, std::string message) {
    return BridgeResponse{
        .status = status, .ok = false, .message = std::move(message), .accepted = 0};
}

// The largest 64-bit value has 20 digits, so 24 always suffice and the error code of to_chars can
// be left unread. No terminating zero is written; ptr marks the end.
void append_number(std::string& out, std::size_t value) {
    char digits[24];
    out.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
}

}  // namespace

namespace responses {
BridgeResponse request_too_large() { return refusal(kTooLarge, "Request too large"); }
BridgeResponse invalid_headers() { return refusal(kBadRequest, "Invalid headers"); }
BridgeResponse origin_not_allowed() {
    BridgeResponse response = refusal("403 Forbidden", "Browser origin not allowed");
    response.cross_origin_readable = false;
    return response;
}
BridgeResponse endpoint_unavailable() { return refusal("404 Not Found", "Endpoint unavailable"); }
BridgeResponse preflight_accepted() {
    return {.status = kOk, .ok = true, .message = "Preflight accepted"};
}
BridgeResponse pairing_required() {
    return refusal("401 Unauthorized",
                   "Pairing required. Enter the desktop pairing key in the extension.");
}
BridgeResponse pairing_verified() {
    return {.status = kOk, .ok = true, .message = "Pairing verified"};
}
BridgeResponse length_required() {
    return refusal("411 Length Required", "Content-Length required");
}
BridgeResponse incomplete_request() { return refusal(kBadRequest, "Incomplete request"); }
BridgeResponse invalid_json() { return refusal(kBadRequest, "Invalid JSON"); }
BridgeResponse batch_tag_or_size() {
    return refusal(kBadRequest, "Simulation batches only (max 100)");
}
BridgeResponse invalid_record() { return refusal(kBadRequest, "Invalid simulated record"); }
BridgeResponse inbox_full() {
    return refusal(kInsufficientStorage, "Pending order inbox full. No orders discarded.");
}
BridgeResponse persist_failed(std::string_view error_text) {
    return refusal(kInsufficientStorage, "Could not persist orders: " + std::string(error_text));
}
BridgeResponse orders_accepted(std::size_t accepted) {
    return {.status = kOk,
            .ok = true,
            .message = "Orders durably accepted; awaiting desktop acknowledgement",
            .accepted = accepted};
}
}  // namespace responses

std::string format_response(const BridgeResponse& response) {
    // The body is built first because the head states its length.
    std::string body = response.ok ? "{\"ok\":true,\"message\":" : "{\"ok\":false,\"message\":";
    // Adds the quotes and escapes the text, which matters for persist_failed(), whose error text
    // may contain quotes or backslashes.
    core::append_json_string(body, response.message);
    body += ",\"accepted\":";
    append_number(body, response.accepted);
    body.push_back('}');

    std::string out;
    // The longest head, a 507 with the Access-Control lines, takes about 290 bytes, so the string
    // is allocated once.
    out.reserve(320 + body.size());
    out += "HTTP/1.1 ";
    out += response.status;
    out += "\r\nContent-Type: application/json; charset=utf-8\r\nContent-Length: ";
    // Counts bytes, not characters. For invalid_json() the body is {"ok":false,"message":"Invalid
    // JSON","accepted":0}, which gives 50.
    append_number(out, body.size());
    out += "\r\nCache-Control: no-store";
    // Each header piece starts with its line break instead of ending with one, so leaving this
    // block out makes no empty line, which would end the head early.
    if (response.cross_origin_readable) {
        out +=
            "\r\nAccess-Control-Allow-Origin: *"
            "\r\nAccess-Control-Allow-Methods: POST, OPTIONS"
            "\r\nAccess-Control-Allow-Headers: Content-Type, X-TVN-Pairing-Key";
    }
    out += "\r\nConnection: close\r\n\r\n";
    out += body;
    return out;
}

}  // namespace parcelo::bridge
