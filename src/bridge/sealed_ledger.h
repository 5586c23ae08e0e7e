#pragma once

// The older part of an inbox's acknowledgement ledger, kept beside the inbox
// file so that the inbox file (rewritten on every intake and acknowledgement)
// stays small however long a season runs.
//
// File `<inbox>-ledger.json` (for example ~/.tolvane/real-inbox-ledger.json),
// compact JSON, members in this order:
//   {"format":"parcelo-inbox-ledger-v1","segments":[{"sealedAt":T,"acknowledged":[...]},...]}
// Each segment holds identifiers moved out of the inbox file at `sealedAt`
// (milliseconds since 1970), oldest segment first. An identifier is sealed
// only after it was acknowledged, so a segment's time is never earlier than
// the acknowledgement of any identifier in it; a segment is dropped once its
// time is older than the ledger window. Today's inbox reader never looks at
// this file: the inbox file's own format is unchanged.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace parcelo::bridge {

inline constexpr std::string_view kSealedLedgerFormat = "parcelo-inbox-ledger-v1";

struct LedgerSegment {
    std::int64_t sealed_at = 0;
    std::vector<std::string> ids;

    bool operator==(const LedgerSegment&) const = default;
};

// `real-inbox.json` -> `real-inbox-ledger.json`, and its temporary sibling
// `real-inbox-ledger.tmp`.
std::filesystem::path sealed_ledger_file(const std::filesystem::path& inbox_file);
std::filesystem::path sealed_ledger_temporary_file(const std::filesystem::path& inbox_file);

// Reads the file's text; the error is the reader's description.
std::expected<std::vector<LedgerSegment>, std::string> read_sealed_ledger(std::string_view text);

std::string write_sealed_ledger(const std::vector<LedgerSegment>& segments);

}  // namespace parcelo::bridge
