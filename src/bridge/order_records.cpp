/*
 * Holds the rules for order batches and writes records back out as JSON. Reading settles only the
 * form of the document; the tag, the batch size and the contents of the fields are judged by
 * check_order_batch(), which has to run before the records are relied on. The kind selects both
 * the tag and the identifier form, so a batch made for one kind is refused under the other.
 */
#include "bridge/order_records.h"

#include <algorithm>
#include <charconv>

#include "bridge/order_list_reader.h"
#include "core/json_writer.h"

namespace parcelo::bridge {
namespace {

constexpr std::int64_t kEarliestCreatedAt = 1600000000000;  // 13 September 2020
constexpr std::int64_t kLatestCreatedAt = 4100000000000;    // 3 December 2099

// True for empty text, so callers must check the length themselves.
bool all_ascii_digits(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::string_view batch_format_tag(OrderKind kind) {
    return kind == OrderKind::Real ? "tvn-real-orders-v1" : "tvn-simulated-orders-v1";
}

std::expected<TestBatch, std::string> read_order_batch(std::string_view body) {
    auto list = read_order_list(body, OrderListDocument::Batch);
    if (!list) return std::unexpected(list.error());
    return TestBatch{std::move(list->format), std::move(list->orders)};
}

bool is_valid_order_id(std::string_view id, OrderKind kind) {
    if (kind == OrderKind::Real) return id.size() >= 8 && id.size() <= 20 && all_ascii_digits(id);
    constexpr std::string_view prefix = "SIM-";
    // The lengths include the prefix, leaving 4 to 26 digits: "SIM-1234" is just long enough and
    // "SIM-123" is not.
    return id.size() >= 8 && id.size() <= 30 && id.starts_with(prefix) &&
           all_ascii_digits(id.substr(prefix.size()));
}

bool passes_record_rules(const TestOrder& order, OrderKind kind) {
    if (!is_valid_order_id(order.orderId, kind)) return false;
    // Sizes are in bytes, so 60 two-byte letters count as 120 and are refused.
    if (order.buyer.empty() || order.buyer.size() > 100) return false;
    if (order.item.empty() || order.item.size() > 250) return false;
    if (order.type != "sale" && order.type != "giveaway") return false;
    // A missing time passes, and both limits are themselves allowed.
    if (order.createdAt &&
        (*order.createdAt < kEarliestCreatedAt || *order.createdAt > kLatestCreatedAt)) {
        return false;
    }
    return true;
}

std::expected<void, BatchRefusal> check_order_batch(const TestBatch& batch, OrderKind kind) {
    // Only the upper size is limited: a batch with the right tag and no orders passes.
    if (batch.format != batch_format_tag(kind) || batch.orders.size() > kMaxOrdersPerBatch) {
        return std::unexpected(BatchRefusal::TagOrSize);
    }
    for (const TestOrder& order : batch.orders) {
        if (!passes_record_rules(order, kind)) return std::unexpected(BatchRefusal::Record);
    }
    return {};
}

void append_order_records(std::string& out, std::span<const TestOrder> orders) {
    out.push_back('[');
    bool first = true;
    for (const TestOrder& order : orders) {
        if (!first) out.push_back(',');
        first = false;
        out += "{\"orderId\":";
        core::append_json_string(out, order.orderId);
        out += ",\"buyer\":";
        core::append_json_string(out, order.buyer);
        out += ",\"item\":";
        core::append_json_string(out, order.item);
        out += ",\"type\":";
        core::append_json_string(out, order.type);
        out += ",\"createdAt\":";
        if (order.createdAt) {
            // to_chars adds no terminator, so its end pointer bounds the append. The longest
            // 64-bit value takes 20 characters with its sign, which fits.
            char digits[24];
            out.append(digits, std::to_chars(digits, digits + sizeof digits, *order.createdAt).ptr);
        } else {
            out += "null";
        }
        out.push_back('}');
    }
    out.push_back(']');
}

std::string write_order_records(std::span<const TestOrder> orders) {
    std::string out;
    append_order_records(out, orders);
    return out;
}

}  // namespace parcelo::bridge
