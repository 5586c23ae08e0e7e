#pragma once

// An inbox as it is held and as its file is written: the pending orders and
// the ledger of every identifier ever acknowledged.

#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/order_records.h"

namespace parcelo::bridge {

struct Inbox {
    std::vector<TestOrder> pending;         // oldest first
    std::vector<std::string> acknowledged;  // in the order first acknowledged, each once

    bool operator==(const Inbox&) const = default;
};

// Reads an inbox file's text. Both members are required, others are skipped,
// and the array form is accepted too. The record rules are deliberately not
// applied: what was once accepted is never dropped on reading. The error is
// the reader's description.
std::expected<Inbox, std::string> read_inbox(std::string_view text);

// The compact file form: {"pending":[...],"acknowledged":[...]}.
std::string write_inbox(const Inbox& inbox);

// The same, from the ledger's array already written by write_identifiers:
// the ledger only changes on acknowledgement and can grow large, so its text
// is kept rather than written again on every intake.
std::string write_inbox(std::span<const TestOrder> pending, std::string_view acknowledged_json);

// Appends a compact JSON array of strings.
void append_identifiers(std::string& out, std::span<const std::string> ids);

}  // namespace parcelo::bridge
