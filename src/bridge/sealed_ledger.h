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
//
// A season's ledger holds every order of the last 90 days, so memory keeps
// each segment packed (its identifiers sorted, back to back in one buffer),
// the file is read as a stream without building a document, and a sealing
// writes the file from memory instead of reading it again.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace parcelo::bridge {

inline constexpr std::string_view kSealedLedgerFormat = "parcelo-inbox-ledger-v1";

// `real-inbox.json` -> `real-inbox-ledger.json`, and its temporary sibling
// `real-inbox-ledger.tmp`.
std::filesystem::path sealed_ledger_file(const std::filesystem::path& inbox_file);
std::filesystem::path sealed_ledger_temporary_file(const std::filesystem::path& inbox_file);

// One segment's identifiers, sorted and each once.
class SealedSegment {
  public:
    SealedSegment(std::int64_t sealed_at, std::vector<std::string_view> ids);

    std::int64_t sealed_at() const { return sealed_at_; }
    std::size_t size() const { return ends_.size(); }
    // The identifiers' own bytes, together.
    std::size_t bytes() const { return packed_.size(); }
    std::string_view id(std::size_t index) const;
    bool contains(std::string_view id) const;

  private:
    std::int64_t sealed_at_;
    std::string packed_;               // the identifiers back to back, in sorted order
    std::vector<std::uint32_t> ends_;  // where each identifier ends in packed_
};

class SealedLedger {
  public:
    // Reads the file's text; the error is the reader's description.
    static std::expected<SealedLedger, std::string> read(std::string_view text);

    bool contains(std::string_view id) const;
    // Identifiers over all segments.
    std::size_t size() const;
    const std::vector<SealedSegment>& segments() const { return segments_; }

    // A sealing worked out but not yet taken: its file text, to be written
    // durably before apply() lets memory follow.
    struct Sealing {
        std::string text;
        SealedSegment segment;
        std::int64_t cutoff;  // segments sealed before this go
    };

    // Seals `ids` at `now`. Segments sealed before `cutoff` go, except
    // their identifiers for which `keep` is true, which join the new
    // segment.
    Sealing prepare(std::int64_t now, std::span<const std::string> ids, std::int64_t cutoff,
                    const std::function<bool(std::string_view)>& keep) const;
    void apply(Sealing sealing);

  private:
    std::vector<SealedSegment> segments_;  // oldest first
};

}  // namespace parcelo::bridge
