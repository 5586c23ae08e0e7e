/*
 * Converts an inbox between memory and its JSON text, letting a caller that already holds the
 * ledger as text skip writing it again.
 */
#include "bridge/inbox.h"

#include "bridge/order_list_reader.h"
#include "core/json_writer.h"

namespace parcelo::bridge {

std::expected<Inbox, std::string> read_inbox(std::string_view text) {
    auto list = read_order_list(text, OrderListDocument::Inbox);
    if (!list) return std::unexpected(list.error());
    return Inbox{std::move(list->orders), std::move(list->ids)};
}

void append_identifiers(std::string& out, std::span<const std::string> ids) {
    out.push_back('[');
    bool first = true;
    for (const std::string& id : ids) {
        if (!first) out.push_back(',');
        first = false;
        core::append_json_string(out, id);
    }
    // InboxStore::acknowledge extends its kept text by popping this last character, so nothing may
    // follow the bracket. No identifiers give [], two give ["a","b"].
    out.push_back(']');
}

std::string write_inbox(std::span<const TestOrder> pending, std::string_view acknowledged_json) {
    std::string out;
    // Roughly what a typical record takes, so the text is rarely reallocated.
    out.reserve(40 + pending.size() * 160 + acknowledged_json.size());
    out += "{\"pending\":";
    append_order_records(out, pending);
    out += ",\"acknowledged\":";
    // Pasted in unchecked, so it must be a complete array, [] for an empty ledger; an empty string
    // would leave the member without a value.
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
