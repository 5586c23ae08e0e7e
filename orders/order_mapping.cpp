/*
 * Turns an order's JSON into plain facts, and those facts plus a label text into the bridge's
 * record. Reading is tolerant: apart from the order's id, a member that is missing or of the wrong
 * type becomes an empty value or a fallback instead of failing the order. Texts bound for the
 * record are decoded first and then cut to a byte limit. The functions share no state, so the
 * caller carries the facts and the item text from one step to the next.
 */
#include "orders/order_mapping.h"

#include <ctime>
#include <vector>

#include "core/unicode_text.h"

namespace parcelo::orders {
namespace {

constexpr std::size_t kBuyerLimit = 100;
constexpr std::size_t kItemLimit = 250;
// Milliseconds since the epoch, from September 2020 to December 2099; to_record leaves out a
// creation time outside this range.
constexpr std::int64_t kEarliestRecordTime = 1600000000000;
constexpr std::int64_t kLatestRecordTime = 4100000000000;
constexpr std::string_view kEllipsis = "…";

// A JSON null or a number counts as absent here, so callers need only one fallback.
std::optional<std::string> string_member(const core::Json& object, const char* name) {
    auto found = object.find(name);
    if (found == object.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
}

bool is_continuation_byte(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// The longest prefix of `text` of at most `limit` bytes that ends on a
// character boundary.
std::string_view prefix_at_boundary(std::string_view text, std::size_t limit) {
    if (text.size() <= limit) return text;
    std::size_t end = limit;
    while (end > 0 && is_continuation_byte(text[end])) --end;
    return text.substr(0, end);
}

// The caller must make sure that at + count lies within the text. The -1 for a non-digit fails the
// range checks of parse_timestamp_ms, so no separate error path is needed.
int digits(std::string_view text, std::size_t at, std::size_t count) {
    int value = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const char c = text[at + i];
        if (c < '0' || c > '9') return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}

}  // namespace

std::optional<OrderFacts> read_order(const core::Json& order) {
    if (!order.is_object()) return std::nullopt;
    auto id = string_member(order, "id");
    if (!id) return std::nullopt;
    OrderFacts facts;
    facts.id = std::move(*id);
    // A missing status becomes empty, which is_cancelled_or_failed counts as neither.
    facts.status = string_member(order, "status").value_or("");
    facts.show_id = string_member(order, "show_id");
    facts.transaction_type = string_member(order, "transaction_type");
    // Without a buyer object the field stays unset, which keeps "buyer not visible" distinct from
    // a buyer who has no usable name and gets the generic one.
    if (auto buyer = order.find("buyer"); buyer != order.end() && buyer->is_object()) {
        facts.buyer = string_member(*buyer, "username");
        if (!facts.buyer || facts.buyer->empty())
            facts.buyer = string_member(*buyer, "display_name");
        if (!facts.buyer || facts.buyer->empty()) facts.buyer = "Whatnot buyer";
    }
    if (auto created = string_member(order, "created_at")) {
        facts.created_at_ms = parse_timestamp_ms(*created);
    }
    return facts;
}

bool is_cancelled_or_failed(const OrderFacts& order) {
    return order.status == "cancelled" || order.status == "failed";
}

std::optional<std::int64_t> parse_timestamp_ms(std::string_view text) {
    // YYYY-MM-DDTHH:MM:SS, then an optional fraction, then Z or ±HH:MM.
    if (text.size() < 20 || text[4] != '-' || text[7] != '-' ||
        (text[10] != 'T' && text[10] != 't' && text[10] != ' ') || text[13] != ':' ||
        text[16] != ':') {
        return std::nullopt;
    }
    const int year = digits(text, 0, 4), month = digits(text, 5, 2), day = digits(text, 8, 2);
    const int hour = digits(text, 11, 2), minute = digits(text, 14, 2),
              second = digits(text, 17, 2);
    // Second 60 is let through for leap seconds; timegm carries it into the next minute.
    if (year < 0 || month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 || hour > 23 ||
        minute < 0 || minute > 59 || second < 0 || second > 60) {
        return std::nullopt;
    }
    std::size_t at = 19;
    std::int64_t millis = 0;
    if (at < text.size() && text[at] == '.') {
        ++at;
        int scale = 100;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
            // The scale runs 100, 10, 1, 0, so digits past the third add nothing: ".1239" gives
            // 123.
            millis += (text[at] - '0') * scale;
            scale /= 10;
            ++at;
        }
    }
    std::int64_t offset_seconds = 0;
    if (at < text.size() && (text[at] == 'Z' || text[at] == 'z')) {
        ++at;
    } else if (at + 6 == text.size() && (text[at] == '+' || text[at] == '-') &&
               text[at + 3] == ':') {
        const int hours = digits(text, at + 1, 2), minutes = digits(text, at + 4, 2);
        if (hours < 0 || minutes < 0) return std::nullopt;
        // Local time is ahead of UTC by a positive offset, hence the subtraction below: 18:20 at
        // +02:00 gives 7200 seconds and becomes 16:20 UTC.
        offset_seconds = (hours * 3600 + minutes * 60) * (text[at] == '+' ? 1 : -1);
        at += 6;
    } else {
        return std::nullopt;
    }
    if (at != text.size()) return std::nullopt;
    std::tm fields{};
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_sec = second;
    // timegm reads the fields as UTC, where mktime would apply the machine's own time zone.
    const std::int64_t seconds = static_cast<std::int64_t>(timegm(&fields)) - offset_seconds;
    return seconds * 1000 + millis;
}

std::string cut_to_bytes(std::string_view text, std::size_t byte_limit) {
    if (text.size() <= byte_limit) return std::string(text);
    // Room for the three-byte ellipsis is taken off first, so 101 ASCII bytes with a limit of 100
    // become 97 plus the ellipsis. The limit must be at least three, or the unsigned subtraction
    // wraps.
    std::string cut(prefix_at_boundary(text, byte_limit - kEllipsis.size()));
    cut += kEllipsis;
    return cut;
}

std::string item_text(const core::Json& items, std::string_view order_id) {
    std::vector<std::string> parts;
    if (items.is_array()) {
        for (const core::Json& item : items) {
            if (!item.is_object()) continue;
            std::string title;
            if (auto purchased = item.find("purchased_item");
                purchased != item.end() && purchased->is_object()) {
                title = string_member(*purchased, "title").value_or("");
            }
            // An untitled item is dropped along with its quantity, so no stray separator appears.
            if (title.empty()) continue;
            if (auto quantity = item.find("quantity"); quantity != item.end() &&
                                                       quantity->is_number_integer() &&
                                                       quantity->get<std::int64_t>() > 1) {
                title += " × " + std::to_string(quantity->get<std::int64_t>());
            }
            parts.push_back(std::move(title));
        }
    }
    std::string joined;
    for (const std::string& part : parts) {
        if (!joined.empty()) joined += " + ";
        joined += part;
    }
    // A label must say something: an order whose items have no title is
    // still an order to pack.
    if (joined.empty()) joined = "Whatnot order " + std::string(order_id);
    // Cutting comes after decoding, so the limit holds for the text that is actually returned.
    return cut_to_bytes(core::decode_utf8_lossy(joined), kItemLimit);
}

bridge::TestOrder to_record(const OrderFacts& order, std::string item) {
    bridge::TestOrder record;
    record.orderId = order.id;
    record.buyer = cut_to_bytes(core::decode_utf8_lossy(order.buyer.value_or("")), kBuyerLimit);
    record.item = std::move(item);
    // An absent transaction type compares unequal to "giveaway" and so counts as a sale.
    record.type = order.transaction_type == "giveaway" ? "giveaway" : "sale";
    if (order.created_at_ms && *order.created_at_ms >= kEarliestRecordTime &&
        *order.created_at_ms <= kLatestRecordTime) {
        record.createdAt = order.created_at_ms;
    }
    return record;
}

}  // namespace parcelo::orders
