#pragma once

// The page's files, compressed with Brotli at build time and compiled into
// the executable. Both shells serve the page from here.

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace parcelo::shell {

struct EmbeddedAsset {
    // "/index.html", "/scripts/queue.mjs": the path below the assets folder.
    std::string_view key;
    std::string_view compressed;
};

// Every embedded file, in no particular order. Defined in generated code.
std::span<const EmbeddedAsset> embedded_assets();

// The asset a request path names: "/" is the start page; the query and
// fragment are not part of the path here. Paths that climb out ("..") or are
// not absolute name nothing.
std::optional<EmbeddedAsset> find_asset(std::string_view request_path);

// The original bytes of an asset.
std::expected<std::string, std::string> decompress_asset(const EmbeddedAsset& asset);

// The Content-Type for a file name, judged by its extension; text types carry
// "; charset=utf-8".
std::string_view content_type_for(std::string_view file_name);

inline constexpr std::string_view kStartPage = "/index.html";

}  // namespace parcelo::shell
