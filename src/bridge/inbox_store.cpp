#include "bridge/inbox_store.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <limits>
#include <span>
#include <unordered_set>

#include "bridge/sealed_ledger.h"
#include "core/console.h"
#include "core/durable_file.h"
#include "core/json_writer.h"
#include "core/system_error.h"

namespace parcelo::bridge {
namespace {

struct InboxTexts {
    const char* read_failed;
    const char* invalid;
    const char* invalid_acknowledgement;
    const char* ledger_read_failed;
    const char* ledger_invalid;
};

const InboxTexts& texts_for(OrderKind kind) {
    static constexpr InboxTexts simulated{
        "Could not read saved inbox", "Saved inbox is invalid; refusing to lose orders",
        "Invalid acknowledgement", "Could not read simulated order ledger",
        "Simulated order ledger invalid; refusing to print orders twice"};
    static constexpr InboxTexts real{
        "Could not read real inbox", "Real inbox invalid; refusing to lose orders",
        "Invalid real order acknowledgement", "Could not read real order ledger",
        "Real order ledger invalid; refusing to print orders twice"};
    return kind == OrderKind::Real ? real : simulated;
}

std::int64_t system_clock_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The sealed ledger, empty when there is no file. The error is an error
// number (read) or the reader's description (invalid).
struct SealedReadFailure {
    bool unreadable = false;
    std::string text;
};

std::expected<SealedLedger, SealedReadFailure> load_sealed(
    const std::filesystem::path& inbox_file) {
    auto contents = core::read_whole_file(sealed_ledger_file(inbox_file));
    if (!contents) {
        if (contents.error() == ENOENT) return SealedLedger{};
        return std::unexpected(SealedReadFailure{true, core::system_error_text(contents.error())});
    }
    auto ledger = SealedLedger::read(*contents);
    if (!ledger) return std::unexpected(SealedReadFailure{false, ledger.error()});
    return std::move(*ledger);
}

// The file goes through a temporary sibling and the directory is flushed
// after the rename: without that flush the rename itself may not survive a
// power cut, and an order already answered with success would be gone.
constexpr core::DurableWriteOptions kSaveOptions{.exclusive = false, .flush_directory = true};

std::filesystem::path directory_of(const std::filesystem::path& file) {
    auto parent = file.parent_path();
    return parent.empty() ? std::filesystem::path(".") : parent;
}

}  // namespace

std::string_view inbox_file_name(OrderKind kind) {
    return kind == OrderKind::Real ? "real-inbox.json" : "simulated-inbox.json";
}

std::filesystem::path inbox_temporary_file(const std::filesystem::path& inbox_file) {
    return std::filesystem::path(inbox_file).replace_extension(".tmp");
}

InboxStore::InboxStore(OrderKind kind, std::filesystem::path file, Inbox inbox, bool file_exists,
                       SealedLedger sealed)
    : kind_(kind),
      file_(std::move(file)),
      temporary_(inbox_temporary_file(file_)),
      inbox_(std::move(inbox)),
      acknowledged_index_(inbox_.acknowledged.begin(), inbox_.acknowledged.end()),
      file_exists_(file_exists),
      sealed_(std::move(sealed)),
      clock_(system_clock_ms) {
    append_identifiers(acknowledged_json_, inbox_.acknowledged);
}

bool InboxStore::is_acknowledged(std::string_view id) const {
    return acknowledged_index_.contains(id) || sealed_.contains(id);
}

std::expected<InboxStore, std::string> InboxStore::load(OrderKind kind,
                                                        std::filesystem::path file) {
    const InboxTexts& texts = texts_for(kind);
    // The sealed ledger first: an inbox whose older identifiers cannot be
    // read would take their redelivered orders as new ones.
    auto sealed = load_sealed(file);
    if (!sealed) {
        return std::unexpected(std::string(sealed.error().unreadable ? texts.ledger_read_failed
                                                                     : texts.ledger_invalid) +
                               ": " + sealed.error().text);
    }
    struct stat status {};
    if (::stat(file.c_str(), &status) != 0) {
        // Only a missing file means an empty inbox. Any other reason it cannot
        // be examined stops start-up: treating it as empty would let the first
        // save replace orders nobody could read.
        if (errno == ENOENT) {
            return InboxStore(kind, std::move(file), Inbox{}, false, std::move(*sealed));
        }
        return std::unexpected(std::string(texts.read_failed) + ": " +
                               core::last_system_error_text());
    }
    auto contents = core::read_whole_file(file);
    if (!contents) {
        return std::unexpected(std::string(texts.read_failed) + ": " +
                               core::system_error_text(contents.error()));
    }
    auto inbox = read_inbox(*contents);
    if (!inbox) return std::unexpected(std::string(texts.invalid) + ": " + inbox.error());
    return InboxStore(kind, std::move(file), std::move(*inbox), true, std::move(*sealed));
}

std::expected<std::size_t, IntakeFailure> InboxStore::intake(std::vector<TestOrder> orders) {
    std::vector<TestOrder>& pending = inbox_.pending;
    const std::size_t before = pending.size();
    const std::size_t room = before >= kMaxPendingOrders ? 0 : kMaxPendingOrders - before;

    // Reserved up front so the views in `held` stay valid while appending.
    pending.reserve(before + orders.size());
    std::unordered_set<std::string_view> held;
    held.reserve(before + orders.size());
    for (const TestOrder& order : pending) held.insert(order.orderId);

    auto undo = [&] {
        pending.erase(pending.begin() + static_cast<std::ptrdiff_t>(before), pending.end());
    };
    std::size_t added = 0;
    for (TestOrder& order : orders) {
        if (held.contains(order.orderId) || is_acknowledged(order.orderId)) continue;
        if (added == room) {
            undo();
            return std::unexpected(IntakeFailure{.inbox_full = true, .error_text = {}});
        }
        pending.push_back(std::move(order));
        held.insert(pending.back().orderId);
        ++added;
    }
    if (auto saved = save_or_undo(undo); !saved) {
        return std::unexpected(IntakeFailure{.inbox_full = false, .error_text = saved.error()});
    }
    return added;
}

std::expected<std::size_t, std::string> InboxStore::acknowledge(
    const std::vector<std::string>& ids) {
    const InboxTexts& texts = texts_for(kind_);
    if (ids.size() > kMaxIdsPerAcknowledgement ||
        !std::all_of(ids.begin(), ids.end(),
                     [&](const std::string& id) { return is_valid_order_id(id, kind_); })) {
        return std::unexpected(texts.invalid_acknowledgement);
    }

    const std::unordered_set<std::string_view> named(ids.begin(), ids.end());
    std::vector<TestOrder> kept;
    kept.reserve(inbox_.pending.size());
    for (const TestOrder& order : inbox_.pending) {
        if (!named.contains(order.orderId)) kept.push_back(order);
    }
    const std::size_t removed = inbox_.pending.size() - kept.size();

    std::vector<std::string_view> new_ids;
    std::unordered_set<std::string_view> seen;
    for (const std::string& id : ids) {
        if (!is_acknowledged(id) && seen.insert(id).second) new_ids.push_back(id);
    }
    const std::size_t ledger_before = inbox_.acknowledged.size();

    std::string acknowledged_json = acknowledged_json_;
    acknowledged_json.pop_back();  // the closing bracket
    for (std::string_view id : new_ids) {
        if (acknowledged_json.size() > 1) acknowledged_json.push_back(',');
        core::append_json_string(acknowledged_json, id);
    }
    acknowledged_json.push_back(']');

    inbox_.pending.swap(kept);
    inbox_.acknowledged.insert(inbox_.acknowledged.end(), new_ids.begin(), new_ids.end());
    acknowledged_json_.swap(acknowledged_json);
    auto saved = save_or_undo([&] {
        inbox_.pending.swap(kept);
        inbox_.acknowledged.resize(ledger_before);
        acknowledged_json_.swap(acknowledged_json);
    });
    if (!saved) return std::unexpected(saved.error());
    acknowledged_index_.insert(new_ids.begin(), new_ids.end());
    if (inbox_.acknowledged.size() > kLiveLedgerIds) seal_older_identifiers();
    return removed;
}

void InboxStore::seal_older_identifiers() {
    const std::int64_t now = clock_();
    // Segments past the window go, but an identifier still in the print queue
    // stays (in the new segment) for as long as the queue holds it. When the
    // queue cannot be read, nothing goes.
    std::unordered_set<std::string_view> queued;
    std::vector<std::string> queued_ids;
    std::int64_t cutoff = now - kLedgerWindowMs;
    if (queued_ids_) {
        if (auto ids = queued_ids_()) {
            queued_ids = std::move(*ids);
            queued.insert(queued_ids.begin(), queued_ids.end());
        } else {
            cutoff = std::numeric_limits<std::int64_t>::min();
        }
    }
    const std::size_t moved = inbox_.acknowledged.size() - kLiveLedgerKept;
    SealedLedger::Sealing sealing =
        sealed_.prepare(now, std::span(inbox_.acknowledged).first(moved), cutoff,
                        [&](std::string_view id) { return queued.contains(id); });

    // The sealed ledger is written before the inbox file lets go of the
    // identifiers: a crash between the two leaves them in both, never in
    // neither.
    if (auto written =
            core::write_file_durably(sealed_ledger_file(file_), sealed_ledger_temporary_file(file_),
                                     sealing.text, kSaveOptions);
        !written) {
        core::print_error("Order ledger not sealed; the inbox file keeps it: " +
                          written.error().text());
        return;
    }
    // Memory follows the sealed file at once: it holds a superset of what
    // memory knew, since only identifiers past the window and out of the
    // queue were dropped.
    sealing.text = std::string();
    sealed_.apply(std::move(sealing));

    std::vector<std::string> live(inbox_.acknowledged.begin() + static_cast<std::ptrdiff_t>(moved),
                                  inbox_.acknowledged.end());
    std::string live_json;
    append_identifiers(live_json, live);
    std::vector<std::string> before_ids = inbox_.acknowledged;
    std::string before_json = acknowledged_json_;
    inbox_.acknowledged.swap(live);
    acknowledged_json_.swap(live_json);
    auto saved = save_or_undo([&] {
        inbox_.acknowledged.swap(before_ids);
        acknowledged_json_.swap(before_json);
    });
    if (!saved) {
        core::print_error("Order ledger sealed, but the inbox file keeps its copy: " +
                          saved.error());
        return;
    }
    acknowledged_index_ = IdSet(inbox_.acknowledged.begin(), inbox_.acknowledged.end());
}

std::expected<void, std::string> InboxStore::save_or_undo(const std::function<void()>& undo) {
    auto written = core::write_file_durably(
        file_, temporary_, write_inbox(inbox_.pending, acknowledged_json_), kSaveOptions);
    if (written) {
        file_exists_ = true;
        return {};
    }
    undo();
    if (written.error().step == core::DurableStep::DirectoryFlush) restore_file();
    return std::unexpected(written.error().text());
}

void InboxStore::restore_file() {
    std::expected<void, core::DurableWriteError> restored;
    if (file_exists_) {
        restored = core::write_file_durably(
            file_, temporary_, write_inbox(inbox_.pending, acknowledged_json_), kSaveOptions);
    } else if (::unlink(file_.c_str()) != 0) {
        restored = std::unexpected(core::DurableWriteError{core::DurableStep::Rename, errno});
    } else {
        restored = core::flush_directory(directory_of(file_));
    }
    if (!restored) {
        core::print_error("Could not restore " + file_.string() +
                          " after a failed save: " + restored.error().text());
    }
}

}  // namespace parcelo::bridge
