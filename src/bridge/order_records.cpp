#include "bridge/order_records.h"

#include <algorithm>
#include <charconv>

namespace parcelo::bridge {
namespace {

using core::Json;

constexpr std::int64_t kEarliestCreatedAt = 1600000000000;  // 13 September 2020
constexpr std::int64_t kLatestCreatedAt = 4100000000000;    // 3 December 2099

bool all_ascii_digits(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::expected<std::string, std::string> read_text_field(const Json* value, std::string_view name) {
    if (!value->is_string())
        return std::unexpected("\"" + std::string(name) + "\" must be a string");
    return value->get<std::string>();
}

}  // namespace

std::string_view batch_format_tag(OrderKind kind) {
    return kind == OrderKind::Real ? "tvn-real-orders-v1" : "tvn-simulated-orders-v1";
}

std::expected<TestOrder, std::string> read_order_record(const Json& value) {
    auto fields =
        core::read_record_fields(value, {"orderId", "buyer", "item", "type", "createdAt"}, 4);
    if (!fields) return std::unexpected("order record: " + fields.error());
    TestOrder order;
    std::string* texts[] = {&order.orderId, &order.buyer, &order.item, &order.type};
    const char* names[] = {"orderId", "buyer", "item", "type"};
    for (std::size_t i = 0; i < 4; ++i) {
        auto text = read_text_field((*fields)[i], names[i]);
        if (!text) return std::unexpected("order record: " + text.error());
        *texts[i] = std::move(*text);
    }
    if (const Json* created = (*fields)[4]; created != nullptr && !created->is_null()) {
        auto millis = core::json_int64(*created);
        if (!millis) {
            return std::unexpected(
                "order record: \"createdAt\" must be null or an integer in the signed 64-bit "
                "range");
        }
        order.createdAt = *millis;
    }
    return order;
}

std::expected<TestBatch, std::string> read_order_batch(std::string_view body) {
    auto parsed = core::parse_strict_json(body);
    if (!parsed) return std::unexpected(parsed.error());
    auto fields = core::read_record_fields(*parsed, {"format", "orders"}, 2);
    if (!fields) return std::unexpected("order batch: " + fields.error());
    const Json& format = *(*fields)[0];
    const Json& orders = *(*fields)[1];
    if (!format.is_string()) return std::unexpected("order batch: \"format\" must be a string");
    if (!orders.is_array()) return std::unexpected("order batch: \"orders\" must be an array");
    TestBatch batch;
    batch.format = format.get<std::string>();
    batch.orders.reserve(orders.size());
    for (const Json& record : orders) {
        auto order = read_order_record(record);
        if (!order) return std::unexpected(order.error());
        batch.orders.push_back(std::move(*order));
    }
    return batch;
}

bool is_valid_order_id(std::string_view id, OrderKind kind) {
    if (kind == OrderKind::Real) return id.size() >= 8 && id.size() <= 20 && all_ascii_digits(id);
    constexpr std::string_view prefix = "SIM-";
    return id.size() >= 8 && id.size() <= 30 && id.starts_with(prefix) &&
           all_ascii_digits(id.substr(prefix.size()));
}

bool passes_record_rules(const TestOrder& order, OrderKind kind) {
    if (!is_valid_order_id(order.orderId, kind)) return false;
    if (order.buyer.empty() || order.buyer.size() > 100) return false;
    if (order.item.empty() || order.item.size() > 250) return false;
    if (order.type != "sale" && order.type != "giveaway") return false;
    if (order.createdAt &&
        (*order.createdAt < kEarliestCreatedAt || *order.createdAt > kLatestCreatedAt)) {
        return false;
    }
    return true;
}

std::expected<void, BatchRefusal> check_order_batch(const TestBatch& batch, OrderKind kind) {
    if (batch.format != batch_format_tag(kind) || batch.orders.size() > kMaxOrdersPerBatch) {
        return std::unexpected(BatchRefusal::TagOrSize);
    }
    for (const TestOrder& order : batch.orders) {
        if (!passes_record_rules(order, kind)) return std::unexpected(BatchRefusal::Record);
    }
    return {};
}

void append_json_string(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    out.push_back('"');
    std::size_t plain_start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        out.append(text, plain_start, i - plain_start);
        plain_start = i + 1;
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                out += "\\u00";
                out.push_back(kHex[c >> 4]);
                out.push_back(kHex[c & 0x0F]);
        }
    }
    out.append(text, plain_start, text.size() - plain_start);
    out.push_back('"');
}

void append_order_records(std::string& out, std::span<const TestOrder> orders) {
    out.push_back('[');
    bool first = true;
    for (const TestOrder& order : orders) {
        if (!first) out.push_back(',');
        first = false;
        out += "{\"orderId\":";
        append_json_string(out, order.orderId);
        out += ",\"buyer\":";
        append_json_string(out, order.buyer);
        out += ",\"item\":";
        append_json_string(out, order.item);
        out += ",\"type\":";
        append_json_string(out, order.type);
        out += ",\"createdAt\":";
        if (order.createdAt) {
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
