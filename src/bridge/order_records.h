#pragma once

// The order record and the batch the extension posts: reading, the checks a
// route applies before anything is stored, and the one compact writer that
// the inbox file and the drain answers share.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/bridge.h"

namespace parcelo::bridge {

struct TestOrder {
    std::string orderId;
    std::string buyer;
    std::string item;
    std::string type;                       // "sale" or "giveaway" once checked
    std::optional<std::int64_t> createdAt;  // milliseconds since the epoch

    bool operator==(const TestOrder&) const = default;
};

struct TestBatch {
    std::string format;
    std::vector<TestOrder> orders;
};

inline constexpr std::size_t kMaxOrdersPerBatch = 100;

// The one tag each route accepts.
std::string_view batch_format_tag(OrderKind kind);

// Reads a request body as a batch. Only the five fields of each record are
// kept. The error says what is wrong; the bridge never shows it.
std::expected<TestBatch, std::string> read_order_batch(std::string_view body);

enum class BatchRefusal {
    TagOrSize,  // wrong tag for the route, or more than 100 orders
    Record,     // the first record that breaks the kind's record rules
};

std::expected<void, BatchRefusal> check_order_batch(const TestBatch& batch, OrderKind kind);

// The identifier rule of a kind; acknowledgements use it too.
bool is_valid_order_id(std::string_view id, OrderKind kind);

bool passes_record_rules(const TestOrder& order, OrderKind kind);

// Appends the compact array of records, members always in declared order and
// createdAt written as null when absent.
void append_order_records(std::string& out, std::span<const TestOrder> orders);
std::string write_order_records(std::span<const TestOrder> orders);

}  // namespace parcelo::bridge
