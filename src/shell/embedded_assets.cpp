/*
 * Turns a request path into the bytes and Content-Type of a page file held compressed in the
 * executable. A caller looks the path up with find_asset, hands the result to decompress_asset,
 * and gives content_type_for the asset's key rather than the requested path, since "/" has no
 * extension to judge by. No state is kept between calls: each decompression makes its own decoder
 * and output string.
 */
#include "shell/embedded_assets.h"

#include <brotli/decode.h>

#include <array>
#include <utility>

namespace parcelo::shell {

std::optional<EmbeddedAsset> find_asset(std::string_view request_path) {
    if (request_path.empty() || request_path.front() != '/') return std::nullopt;
    if (request_path == "/") request_path = kStartPage;
    for (const EmbeddedAsset& asset : embedded_assets()) {
        // The whole key must match, letter case included.
        if (asset.key == request_path) return asset;
    }
    return std::nullopt;
}

std::expected<std::string, std::string> decompress_asset(const EmbeddedAsset& asset) {
    BrotliDecoderState* decoder = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
    if (decoder == nullptr) return std::unexpected(std::string("Out of memory"));
    std::string output;
    std::array<std::uint8_t, 64 * 1024> buffer;
    std::size_t available_in = asset.compressed.size();
    auto next_in = reinterpret_cast<const std::uint8_t*>(asset.compressed.data());
    BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
    // The decoder has all the input from the start, so only a full buffer calls for another round.
    // A stream cut short asks for more input instead, which ends the loop and is reported below as
    // damage.
    while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
        std::size_t available_out = buffer.size();
        std::uint8_t* next_out = buffer.data();
        result = BrotliDecoderDecompressStream(decoder, &available_in, &next_in, &available_out,
                                               &next_out, nullptr);
        // available_out is now the room left over: with 60000 of the 65536 bytes unused, 5536 are
        // appended.
        output.append(reinterpret_cast<const char*>(buffer.data()), buffer.size() - available_out);
    }
    // Released before the result is judged, so that both returns below free it.
    BrotliDecoderDestroyInstance(decoder);
    if (result != BROTLI_DECODER_RESULT_SUCCESS) {
        return std::unexpected("Embedded asset " + std::string(asset.key) + " is damaged");
    }
    return output;
}

std::string_view content_type_for(std::string_view file_name) {
    static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
        {".html", "text/html; charset=utf-8"},
        {".htm", "text/html; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".mjs", "text/javascript; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},
        {".json", "application/json; charset=utf-8"},
        {".map", "application/json; charset=utf-8"},
        {".txt", "text/plain; charset=utf-8"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},
        {".gif", "image/gif"},
        {".webp", "image/webp"},
        {".ico", "image/x-icon"},
        {".woff", "font/woff"},
        {".woff2", "font/woff2"},
        {".ttf", "font/ttf"},
        {".otf", "font/otf"},
        {".wasm", "application/wasm"},
        {".pdf", "application/pdf"},
    };
    const std::size_t slash = file_name.rfind('/');
    const std::size_t dot = file_name.rfind('.');
    // The dot must come after the last slash: "/a.b/file" has no extension and gets the fallback
    // type.
    if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash)) {
        std::string extension(file_name.substr(dot));
        for (char& c : extension) {
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        }
        for (const auto& [known, type] : kTypes) {
            if (extension == known) return type;
        }
    }
    return "application/octet-stream";
}

}  // namespace parcelo::shell
