/*
 * Posts one batch of order records to the bridge on this machine and turns the outcome into
 * success or an error text. The pairing key is read from disk for every delivery, so a changed key
 * is used from the next batch on. Nothing is retried or remembered here; the caller keeps its
 * records until a call succeeds.
 */
#include "orders/bridge_delivery.h"

#include "bridge/bridge.h"
#include "bridge/pairing_key.h"
#include "core/durable_file.h"
#include "core/json_writer.h"
#include "core/paths.h"
#include "core/strict_json.h"
#include "core/system_error.h"
#include "core/unicode_text.h"
#include "whatnot/http_exchange.h"

namespace parcelo::orders {
namespace {

constexpr std::size_t kKeyFileLimit = 4096;
constexpr auto kDeliveryTimeLimit = std::chrono::seconds(10);

std::expected<std::string, std::string> pairing_key() {
    auto directory = core::tolvane_directory();
    if (!directory) return std::unexpected(std::string("HOME directory unavailable"));
    auto text = core::read_whole_file(*directory / bridge::kPairingKeyFileName, kKeyFileLimit);
    if (!text) {
        return std::unexpected("The desktop pairing key could not be read: " +
                               core::system_error_text(text.error()));
    }
    // Trimmed before the check, so a line break at the end of the file becomes part of neither the
    // key nor the header line built from it.
    std::string key(core::trim_unicode_whitespace(core::decode_utf8_lossy(*text)));
    if (!bridge::is_valid_pairing_key(key)) {
        return std::unexpected(std::string("The desktop pairing key is not valid"));
    }
    return key;
}

std::string bridge_message(const std::string& body) {
    // With exceptions turned off, an unreadable body parses to a discarded value, for which
    // is_object() is false, and the fixed text below is returned.
    const core::Json answer = core::Json::parse(body, nullptr, false);
    if (answer.is_object()) {
        if (auto message = answer.find("message");
            message != answer.end() && message->is_string()) {
            return message->get<std::string>();
        }
    }
    return "no readable answer";
}

}  // namespace

std::expected<void, std::string> deliver_to_bridge(std::span<const bridge::TestOrder> records) {
    auto key = pairing_key();
    if (!key) return std::unexpected(key.error());
    std::string body = "{\"format\":";
    core::append_json_string(body, bridge::batch_format_tag(bridge::OrderKind::Real));
    body += ",\"orders\":";
    bridge::append_order_records(body, records);
    body += "}";

    whatnot::HttpRequest request;
    request.url = "http://127.0.0.1:" + std::to_string(bridge::kBridgePort) + "/real-orders";
    request.headers = {"Content-Type: application/json", "X-TVN-Pairing-Key: " + *key, "Expect:"};
    request.body = std::move(body);
    request.time_limit = kDeliveryTimeLimit;
    auto answer = whatnot::perform_http(request);
    if (!answer) return std::unexpected("Parcelo's order bridge did not answer: " + answer.error());
    // Every other status is an error, even where the bridge did answer; its message is carried
    // along so that the caller can report why the batch was not taken.
    if (answer->status != 200) {
        return std::unexpected("Parcelo's order bridge refused the orders (" +
                               std::to_string(answer->status) +
                               "): " + bridge_message(answer->body));
    }
    return {};
}

}  // namespace parcelo::orders
