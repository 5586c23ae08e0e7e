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
    if (!acknowledged.is_array())
        return std::unexpected("inbox: \"acknowledged\" must be an array");

    Inbox inbox;
    inbox.pending.reserve(pending.size());
    for (const Json& record : pending) {
        auto order = read_order_record(record);
        if (!order) return std::unexpected(order.error());
        inbox.pending.push_back(std::move(*order));
    }
    inbox.acknowledged.reserve(acknowledged.size());
    for (const Json& id : acknowledged) {
        if (!id.is_string())
            return std::unexpected("inbox: acknowledged identifiers must be strings");
        inbox.acknowledged.push_back(id.get<std::string>());
    }
    return inbox;
}

void append_identifiers(std::string& out, std::span<const std::string> ids) {
    out.push_back('[');
    bool first = true;
    for (const std::string& id : ids) {
        if (!first) out.push_back(',');
        first = false;
        append_json_string(out, id);
    }
    out.push_back(']');
}

std::string write_inbox(std::span<const TestOrder> pending, std::string_view acknowledged_json) {
    std::string out;
    // Roughly what a typical record takes, so the text is rarely reallocated.
    out.reserve(40 + pending.size() * 160 + acknowledged_json.size());
    out += "{\"pending\":";
    append_order_records(out, pending);
    out += ",\"acknowledged\":";
    out += acknowledged_json;
    out.push_back('}');
    return out;
}

std::string write_inbox(const Inbox& inbox) {
    std::string acknowledged;
    append_identifiers(acknowledged, inbox.acknowledged);
    return write_inbox(inbox.pending, acknowledged);
}

}  // namespace parcelo::bridge
