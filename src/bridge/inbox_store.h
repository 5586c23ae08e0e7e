#pragma once

// One inbox bound to its file: loading at start-up, and the changes that are
// saved durably before memory takes them (intake and acknowledgement).
// Not thread-safe; BridgeState's lock guards every store.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "bridge/bridge.h"
#include "bridge/inbox.h"
#include "bridge/sealed_ledger.h"

namespace parcelo::bridge {

inline constexpr std::size_t kMaxPendingOrders = 500;
inline constexpr std::size_t kMaxIdsPerAcknowledgement = 500;

// The ledger never refuses for length. The inbox file keeps the most recent
// identifiers; once it holds more than kLiveLedgerIds, all but the newest
// kLiveLedgerKept move into the sealed ledger beside it (sealed_ledger.h),
// so that the file rewritten on every intake and acknowledgement stays
// small. A sealed segment is dropped once it is older than kLedgerWindowMs,
// except for identifiers that are still in the print queue: duplicate
// detection stays exact for at least the last 90 days and for every queued
// order.
inline constexpr std::size_t kLiveLedgerIds = 2000;
inline constexpr std::size_t kLiveLedgerKept = 1000;
inline constexpr std::int64_t kLedgerWindowMs = 90LL * 24 * 60 * 60 * 1000;

// The order identifiers that the print queue holds (as `id` or as
// `originalOrderId`), or an error when they cannot be read; then nothing is
// dropped from the ledger.
using QueuedOrderIds = std::function<std::expected<std::vector<std::string>, std::string>()>;

// ~/.tolvane/simulated-inbox.json or ~/.tolvane/real-inbox.json.
std::string_view inbox_file_name(OrderKind kind);

// The temporary sibling a save of `inbox_file` writes first: the name with
// "tmp" in place of its extension.
std::filesystem::path inbox_temporary_file(const std::filesystem::path& inbox_file);

struct IntakeFailure {
    bool inbox_full = false;  // refused whole; otherwise the save failed
    std::string error_text;   // the system error text of a failed save
};

class InboxStore {
  public:
    // Loads `file`; a file that does not exist gives an empty inbox and writes
    // nothing. The error is the complete message that stops start-up, and the
    // file is never touched on failure.
    static std::expected<InboxStore, std::string> load(OrderKind kind, std::filesystem::path file);

    // The pending orders and the identifiers the inbox file holds; older
    // identifiers are in the sealed ledger (sealed_count()).
    const Inbox& inbox() const { return inbox_; }
    std::size_t sealed_count() const { return sealed_.size(); }

    // Whether a delivery of `id` is dropped as already acknowledged.
    bool is_acknowledged(std::string_view id) const;

    void set_queued_order_ids(QueuedOrderIds queued) { queued_ids_ = std::move(queued); }
    // Milliseconds since 1970; the system clock unless a test sets another.
    void set_clock(std::function<std::int64_t()> clock) { clock_ = std::move(clock); }

    // Adds the orders that are neither pending nor acknowledged, in order,
    // and saves even when none was new. Returns how many were added. On any
    // failure memory and file are as they were.
    std::expected<std::size_t, IntakeFailure> intake(std::vector<TestOrder> orders);

    // Removes the named orders from pending and records every identifier in
    // the ledger; returns how many pending orders were removed. The error is
    // the operator-visible text; on failure nothing has changed. Never fails
    // because the ledger is long.
    std::expected<std::size_t, std::string> acknowledge(const std::vector<std::string>& ids);

    // The pending records as the JSON array the page drains.
    std::string drain() const { return write_order_records(inbox_.pending); }

  private:
    struct StringHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const {
            return std::hash<std::string_view>{}(text);
        }
    };
    using IdSet = std::unordered_set<std::string, StringHash, std::equal_to<>>;

    InboxStore(OrderKind kind, std::filesystem::path file, Inbox inbox, bool file_exists,
               SealedLedger sealed);

    // Moves the older identifiers of the inbox file into the sealed ledger
    // and drops sealed segments past the window. A failure changes nothing
    // that matters (every identifier stays in one file or both) and is
    // reported on standard error; the acknowledgement stands.
    void seal_older_identifiers();

    // Saves memory as it now stands. On failure `undo` restores memory first;
    // a save that failed only after its rename is then undone on disk too, so
    // that memory and file agree again.
    std::expected<void, std::string> save_or_undo(const std::function<void()>& undo);
    void restore_file();

    OrderKind kind_;
    std::filesystem::path file_;
    std::filesystem::path temporary_;
    Inbox inbox_;
    IdSet acknowledged_index_;       // the identifiers of inbox_.acknowledged, for duplicate checks
    std::string acknowledged_json_;  // inbox_.acknowledged as written to the file
    bool file_exists_;               // whether the load or a save left a file at file_
    SealedLedger sealed_;            // what the sealed ledger file holds
    QueuedOrderIds queued_ids_;
    std::function<std::int64_t()> clock_;
};

}  // namespace parcelo::bridge
