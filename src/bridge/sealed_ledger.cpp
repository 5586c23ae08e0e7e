/*
 * Keeps sealed identifiers in packed, sorted segments and converts them to and from the ledger's
 * JSON text. Reading drives a SAX handler that tracks its position with a stack of open containers
 * and packs each segment as its object closes. Sealing takes two steps: prepare() works out the
 * new text and segment without touching the ledger, and apply() then makes the same change in
 * memory. Both use the same cutoff, so the ledger must not change between them if memory is to
 * match the text.
 */
#include "bridge/sealed_ledger.h"

#include <algorithm>
#include <optional>

#include "core/json_writer.h"
#include "core/strict_json.h"

namespace parcelo::bridge {
namespace {

// Reads the ledger's text as a stream: identifiers go straight into their
// segment's packed buffer, so a long ledger never exists as a document.
// Members other than the ledger's own are skipped; a member named twice in
// one object is refused, as everywhere else files are read.
class LedgerReader final : public nlohmann::json_sax<core::Json> {
  public:
    const std::string& error() const { return error_; }
    std::vector<SealedSegment> take_segments() { return std::move(segments_); }

    bool null() override { return scalar(); }
    bool boolean(bool) override { return scalar(); }
    bool number_integer(number_integer_t value) override { return scalar(value); }
    // The parser reports non-negative integers here. One above INT64_MAX is passed on without a
    // value, so as a "sealedAt" it is refused rather than wrapped to a negative time.
    bool number_unsigned(number_unsigned_t value) override {
        if (value > static_cast<number_unsigned_t>(INT64_MAX)) return scalar();
        return scalar(static_cast<std::int64_t>(value));
    }
    bool number_float(number_float_t, const string_t&) override { return scalar(); }
    bool binary(binary_t&) override { return scalar(); }
    bool string(string_t& value) override {
        switch (slot()) {
            case Slot::Format:
                format_ = std::move(value);
                return true;
            case Slot::Identifier:
                ids_.push_back(std::move(value));
                return true;
            case Slot::Ignored:
                return true;
            default:
                return scalar();
        }
    }

    bool start_object(std::size_t) override {
        switch (slot()) {
            case Slot::Root:
                return open(Frame::Root);
            case Slot::Segment:
                // These fields are shared by all segments in turn. Without the reset, a segment
                // lacking "sealedAt" would pass with the time of the one before it.
                has_sealed_at_ = false;
                has_ids_ = false;
                ids_.clear();
                return open(Frame::Segment);
            case Slot::Ignored:
                return open(Frame::Ignored);
            default:
                return scalar();
        }
    }
    bool start_array(std::size_t) override {
        switch (slot()) {
            case Slot::Segments:
                has_segments_ = true;
                return open(Frame::Segments);
            case Slot::Identifiers:
                has_ids_ = true;
                return open(Frame::Identifiers);
            case Slot::Ignored:
                return open(Frame::Ignored);
            default:
                return scalar();
        }
    }
    bool end_array() override {
        frames_.pop_back();
        return true;
    }
    bool end_object() override {
        // Copied before the pop, which destroys the entry it comes from.
        const Frame closed = frames_.back().frame;
        frames_.pop_back();
        if (closed == Frame::Root) return finish_root();
        if (closed == Frame::Segment) return finish_segment();
        return true;
    }

    // Records the name for two uses: refusing duplicates, and telling slot() which member the next
    // value belongs to. Ignored objects record theirs too, so a duplicate inside a skipped member
    // also fails the read.
    bool key(string_t& name) override {
        auto& keys = frames_.back().keys;
        if (std::find(keys.begin(), keys.end(), name) != keys.end()) {
            return fail("duplicate member \"" + name + "\"");
        }
        keys.push_back(name);
        return true;
    }

    bool parse_error(std::size_t, const std::string&,
                     const nlohmann::detail::exception& ex) override {
        return fail(ex.what());
    }

  private:
    enum class Frame { Root, Segments, Segment, Identifiers, Ignored };
    enum class Slot { Root, Format, Segments, Segment, SealedAt, Identifiers, Identifier, Ignored };
    struct Open {
        Frame frame;
        std::vector<std::string> keys;  // the members seen so far, for an object
    };

    // What the next value is, from where it stands.
    Slot slot() const {
        // No open container means that the value is the document itself.
        if (frames_.empty()) return Slot::Root;
        const Open& open = frames_.back();
        switch (open.frame) {
            case Frame::Root:
                // In an object, key() runs before each value, so the list of names is not empty
                // here and its last entry names the current value.
                if (open.keys.back() == "format") return Slot::Format;
                if (open.keys.back() == "segments") return Slot::Segments;
                return Slot::Ignored;
            case Frame::Segments:
                return Slot::Segment;
            case Frame::Segment:
                if (open.keys.back() == "sealedAt") return Slot::SealedAt;
                if (open.keys.back() == "acknowledged") return Slot::Identifiers;
                return Slot::Ignored;
            case Frame::Identifiers:
                return Slot::Identifier;
            case Frame::Ignored:
                return Slot::Ignored;
        }
        return Slot::Ignored;
    }

    // A value that is not a string or a container, or one of those where the
    // ledger has none.
    bool scalar(std::optional<std::int64_t> integer = std::nullopt) {
        // Reports the mismatch for the expected slot. Only SealedAt accepts a value here, and only
        // an integer; a fraction, string, null or container arrives without one and fails.
        switch (slot()) {
            case Slot::Root:
                return fail("expected a JSON object");
            case Slot::Format:
                return fail(std::string("\"format\" is not \"") + std::string(kSealedLedgerFormat) +
                            "\"");
            case Slot::Segments:
                return fail("\"segments\" is not an array");
            case Slot::Segment:
                return fail("a segment is not an object");
            case Slot::SealedAt:
                if (!integer) return fail("a segment has no integer \"sealedAt\"");
                sealed_at_ = *integer;
                has_sealed_at_ = true;
                return true;
            case Slot::Identifiers:
                return fail("a segment has no \"acknowledged\" array");
            case Slot::Identifier:
                return fail("an identifier is not a string");
            case Slot::Ignored:
                return true;
        }
        return true;
    }

    bool open(Frame frame) {
        // Checked before the push, so at most kMaxJsonDepth containers are open at once, skipped
        // ones included.
        if (frames_.size() >= core::kMaxJsonDepth) {
            return fail("nesting deeper than " + std::to_string(core::kMaxJsonDepth) + " levels");
        }
        frames_.push_back(Open{frame, {}});
        return true;
    }

    // Runs when the object closes, so "sealedAt" and "acknowledged" may come in either order.
    bool finish_segment() {
        if (!has_sealed_at_) return fail("a segment has no integer \"sealedAt\"");
        if (!has_ids_) return fail("a segment has no \"acknowledged\" array");
        // The views into ids_ need to live only through this call, since the segment copies their
        // bytes into its own buffer.
        segments_.emplace_back(sealed_at_, std::vector<std::string_view>(ids_.begin(), ids_.end()));
        ids_.clear();
        ids_.shrink_to_fit();
        return true;
    }

    bool finish_root() {
        // An absent "format" leaves the optional empty, which also compares unequal, so a missing
        // member and a wrong one are both refused here.
        if (format_ != kSealedLedgerFormat) {
            return fail(std::string("\"format\" is not \"") + std::string(kSealedLedgerFormat) +
                        "\"");
        }
        if (!has_segments_) return fail("\"segments\" is not an array");
        return true;
    }

    // Returning false from a handler stops the parse, and the first text recorded is the one kept.
    bool fail(std::string text) {
        if (error_.empty()) error_ = std::move(text);
        return false;
    }

    // Open containers, innermost last.
    std::vector<Open> frames_;
    std::optional<std::string> format_;
    bool has_segments_ = false;
    // The segment being read.
    std::int64_t sealed_at_ = 0;
    bool has_sealed_at_ = false;
    bool has_ids_ = false;
    std::vector<std::string> ids_;

    std::vector<SealedSegment> segments_;
    std::string error_;
};

void append_segment(std::string& out, const SealedSegment& segment) {
    out += "{\"sealedAt\":" + std::to_string(segment.sealed_at()) + ",\"acknowledged\":[";
    for (std::size_t i = 0; i < segment.size(); ++i) {
        if (i != 0) out.push_back(',');
        core::append_json_string(out, segment.id(i));
    }
    out += "]}";
}

}  // namespace

// Only the last extension is dropped and the directory stays: dir/a.b.json becomes
// dir/a.b-ledger.json.
std::filesystem::path sealed_ledger_file(const std::filesystem::path& inbox_file) {
    std::filesystem::path file = inbox_file;
    file.replace_filename(inbox_file.stem().string() + "-ledger.json");
    return file;
}

std::filesystem::path sealed_ledger_temporary_file(const std::filesystem::path& inbox_file) {
    return std::filesystem::path(sealed_ledger_file(inbox_file)).replace_extension(".tmp");
}

// Sorting first brings equal identifiers together for unique() and gives the order that contains()
// relies on. For "bc", "a", "bc" the result is packed_ "abc" and ends_ {1, 3}.
SealedSegment::SealedSegment(std::int64_t sealed_at, std::vector<std::string_view> ids)
    : sealed_at_(sealed_at) {
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    std::size_t bytes = 0;
    for (std::string_view id : ids) bytes += id.size();
    packed_.reserve(bytes);
    ends_.reserve(ids.size());
    for (std::string_view id : ids) {
        packed_ += id;
        ends_.push_back(static_cast<std::uint32_t>(packed_.size()));
    }
}

// An identifier begins where the previous one ends: with packed_ "abc" and ends_ {1, 3}, index 1
// gives begin 1 and length 2, "bc". The index must be below size(), and the view lasts only as
// long as the segment's buffer.
std::string_view SealedSegment::id(std::size_t index) const {
    const std::size_t begin = index == 0 ? 0 : ends_[index - 1];
    return std::string_view(packed_).substr(begin, ends_[index] - begin);
}

bool SealedSegment::contains(std::string_view wanted) const {
    std::size_t low = 0;
    std::size_t high = size();
    // Binary search over the half-open range from low to high; an empty segment skips the loop and
    // returns false.
    while (low < high) {
        const std::size_t middle = low + (high - low) / 2;
        const std::string_view candidate = id(middle);
        if (candidate == wanted) return true;
        if (candidate < wanted) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    return false;
}

std::expected<SealedLedger, std::string> SealedLedger::read(std::string_view text) {
    LedgerReader reader;
    // Strict parsing refuses text after the document, and comments count as errors.
    const bool ok = core::Json::sax_parse(text.begin(), text.end(), &reader,
                                          nlohmann::json::input_format_t::json,
                                          /*strict=*/true, /*ignore_comments=*/false);
    if (!ok) return std::unexpected(reader.error().empty() ? "invalid JSON" : reader.error());
    SealedLedger ledger;
    ledger.segments_ = reader.take_segments();
    return ledger;
}

bool SealedLedger::contains(std::string_view id) const {
    return std::any_of(segments_.begin(), segments_.end(),
                       [&](const SealedSegment& segment) { return segment.contains(id); });
}

// Duplicates are removed only within a segment, so an identifier held by two segments counts
// twice.
std::size_t SealedLedger::size() const {
    std::size_t total = 0;
    for (const SealedSegment& segment : segments_) total += segment.size();
    return total;
}

SealedLedger::Sealing SealedLedger::prepare(
    std::int64_t now, std::span<const std::string> ids, std::int64_t cutoff,
    const std::function<bool(std::string_view)>& keep) const {
    // Holds views into `ids` and the existing segments; the new segment copies the bytes before
    // either can change.
    std::vector<std::string_view> sealing(ids.begin(), ids.end());
    for (const SealedSegment& segment : segments_) {
        // A segment sealed exactly at the cutoff stays whole: with cutoff 1000, one from 999 is
        // broken up and one from 1000 is kept.
        if (segment.sealed_at() >= cutoff) continue;
        for (std::size_t i = 0; i < segment.size(); ++i) {
            // A kept identifier takes the new segment's time, so it stays until a later cutoff
            // passes `now`.
            if (keep(segment.id(i))) sealing.push_back(segment.id(i));
        }
    }
    SealedSegment fresh(now, std::move(sealing));

    // Reserved once: the text of a season's ledger is large, and growing it
    // step by step would leave a trail of ever larger freed blocks behind.
    auto text_bytes = [](const SealedSegment& segment) {
        // The 48 covers the member names, brackets, a 13-digit time and a comma. Two identifiers
        // of 10 bytes in total give 48 + 10 + 6 = 64. Escapes are not counted, so this is an
        // estimate and the string can still grow.
        return 48 + segment.bytes() + 3 * segment.size();  // quotes and commas
    };
    std::size_t estimate = 64 + text_bytes(fresh);
    for (const SealedSegment& segment : segments_) {
        if (segment.sealed_at() >= cutoff) estimate += text_bytes(segment);
    }
    std::string text;
    text.reserve(estimate);
    text += "{\"format\":\"";
    text += kSealedLedgerFormat;
    text += "\",\"segments\":[";
    for (const SealedSegment& segment : segments_) {
        if (segment.sealed_at() < cutoff) continue;
        append_segment(text, segment);
        // The comma is always followed by another segment, because the new one is written last
        // even when it holds no identifiers.
        text.push_back(',');
    }
    append_segment(text, fresh);
    text += "]}";
    return Sealing{std::move(text), std::move(fresh), cutoff};
}

void SealedLedger::apply(Sealing sealing) {
    // Removes the same segments that prepare() left out of the text. The new segment is added
    // afterwards, so it is not tested against the cutoff itself.
    std::erase_if(segments_, [&](const SealedSegment& segment) {
        return segment.sealed_at() < sealing.cutoff;
    });
    segments_.push_back(std::move(sealing.segment));
}

}  // namespace parcelo::bridge
