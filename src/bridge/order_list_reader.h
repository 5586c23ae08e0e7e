#pragma once

// Reads the two documents that carry lists of order records, a posted batch
// and an inbox file, straight into records in one pass over the text, without
// building a JSON document first. The reading properties are those of the
// strict reader: exact member names, a member named twice is an error, other
// members are skipped whatever their value, the array form is accepted, and
// nothing but whitespace may follow the value.

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/order_records.h"

namespace parcelo::bridge {

// The two members of a document, in declared order.
enum class OrderListDocument {
    Batch,  // {"format": text, "orders": [records]}
    Inbox,  // {"pending": [records], "acknowledged": [texts]}
};

struct OrderList {
    std::string format;             // Batch only
    std::vector<TestOrder> orders;  // "orders" or "pending"
    std::vector<std::string> ids;   // Inbox only: "acknowledged"
};

// The error is the reader's description of what is wrong.
std::expected<OrderList, std::string> read_order_list(std::string_view text,
                                                      OrderListDocument document);

}  // namespace parcelo::bridge
