#include "bridge/inbox.h"

namespace parcelo::bridge {

std::expected<Inbox, std::string> read_inbox(std::string_view text) {
    using core::Json;
    auto parsed = core::parse_strict_json(text);
    if (!parsed) return std::unexpected(parsed.error());
    auto fields = core::read_record_fields(*parsed, {"pending", "acknowledged"}, 2);
    if (!fields) return std::unexpected("inbox: " + fields.error());
    const Json& pending = *(*fields)[0];
    const Json& acknowledged = *(*fields)[1];
    if (!pending.is_array()) return std::unexpected("inbox: \"pending\" must be an array");
    if (!acknowledged.is_array()) return std::unexpected("inbox: \"acknowledged\" must be an array");

    Inbox inbox;
    inbox.pending.reserve(pending.size());
    for (const Json& record : pending) {
        auto order = read_order_record(record);
        if (!order) return std::unexpected(order.error());
        inbox.pending.push_back(std::move(*order));
    }
    inbox.acknowledged.reserve(acknowledged.size());
    for (const Json& id : acknowledged) {
        if (!id.is_string()) return std::unexpected("inbox: acknowledged identifiers must be strings");
        inbox.acknowledged.push_back(id.get<std::string>());
    }
    return inbox;
}

std::string write_inbox(std::span<const TestOrder> pending, std::span<const std::string> acknowledged) {
    std::string out;
    // Roughly what a typical record and identifier take, so the text is
    // rarely reallocated while it grows.
    out.reserve(40 + pending.size() * 160 + acknowledged.size() * 24);
    out += "{\"pending\":";
    append_order_records(out, pending);
    out += ",\"acknowledged\":[";
    bool first = true;
    for (const std::string& id : acknowledged) {
        if (!first) out.push_back(',');
        first = false;
        append_json_string(out, id);
    }
    out += "]}";
    return out;
}

}  // namespace parcelo::bridge
