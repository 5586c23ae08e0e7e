#include "bridge/sealed_ledger.h"

#include "bridge/inbox.h"
#include "core/json_writer.h"
#include "core/strict_json.h"

namespace parcelo::bridge {

std::filesystem::path sealed_ledger_file(const std::filesystem::path& inbox_file) {
    std::filesystem::path file = inbox_file;
    file.replace_filename(inbox_file.stem().string() + "-ledger.json");
    return file;
}

std::filesystem::path sealed_ledger_temporary_file(const std::filesystem::path& inbox_file) {
    return std::filesystem::path(sealed_ledger_file(inbox_file)).replace_extension(".tmp");
}

std::expected<std::vector<LedgerSegment>, std::string> read_sealed_ledger(std::string_view text) {
    auto parsed = core::parse_strict_json(text);
    if (!parsed) return std::unexpected(parsed.error());
    const core::Json& root = *parsed;
    if (!root.is_object()) return std::unexpected("expected a JSON object");
    auto format = root.find("format");
    if (format == root.end() || !format->is_string() ||
        format->get_ref<const std::string&>() != kSealedLedgerFormat) {
        return std::unexpected(std::string("\"format\" is not \"") +
                               std::string(kSealedLedgerFormat) + "\"");
    }
    auto segments = root.find("segments");
    if (segments == root.end() || !segments->is_array()) {
        return std::unexpected("\"segments\" is not an array");
    }
    std::vector<LedgerSegment> result;
    result.reserve(segments->size());
    for (const core::Json& segment : *segments) {
        if (!segment.is_object()) return std::unexpected("a segment is not an object");
        auto sealed_at = segment.find("sealedAt");
        auto ids = segment.find("acknowledged");
        if (sealed_at == segment.end() || !core::json_int64(*sealed_at)) {
            return std::unexpected("a segment has no integer \"sealedAt\"");
        }
        if (ids == segment.end() || !ids->is_array()) {
            return std::unexpected("a segment has no \"acknowledged\" array");
        }
        LedgerSegment read{*core::json_int64(*sealed_at), {}};
        read.ids.reserve(ids->size());
        for (const core::Json& id : *ids) {
            if (!id.is_string()) return std::unexpected("an identifier is not a string");
            read.ids.push_back(id.get<std::string>());
        }
        result.push_back(std::move(read));
    }
    return result;
}

std::string write_sealed_ledger(const std::vector<LedgerSegment>& segments) {
    std::string out = "{\"format\":\"";
    out += kSealedLedgerFormat;
    out += "\",\"segments\":[";
    bool first = true;
    for (const LedgerSegment& segment : segments) {
        if (!first) out.push_back(',');
        first = false;
        out += "{\"sealedAt\":" + std::to_string(segment.sealed_at) + ",\"acknowledged\":";
        append_identifiers(out, segment.ids);
        out.push_back('}');
    }
    out += "]}";
    return out;
}

}  // namespace parcelo::bridge
