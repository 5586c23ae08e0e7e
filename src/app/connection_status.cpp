#include "app/connection_status.h"

#include <cerrno>

#include "core/durable_file.h"
#include "core/paths.h"
#include "core/system_error.h"

namespace parcelo::app {
namespace {

// Structural UTF-8 check: well-formed sequences only, no overlong forms, no
// surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto byte = static_cast<unsigned char>(text[i]);
        std::size_t length = 0;
        char32_t code = 0;
        if (byte < 0x80) {
            ++i;
            continue;
        } else if ((byte & 0xE0) == 0xC0) {
            length = 2;
            code = byte & 0x1F;
        } else if ((byte & 0xF0) == 0xE0) {
            length = 3;
            code = byte & 0x0F;
        } else if ((byte & 0xF8) == 0xF0) {
            length = 4;
            code = byte & 0x07;
        } else {
            return false;
        }
        if (i + length > text.size()) return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            code = (code << 6) | (next & 0x3F);
        }
        static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (code < kSmallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
            return false;
        }
        i += length;
    }
    return true;
}

}  // namespace

std::expected<core::Json, std::string> read_connection_status() {
    auto directory = core::tolvane_directory();
    if (!directory) return std::unexpected(std::string("HOME directory unavailable"));
    auto text = core::read_whole_file(*directory / kConnectionStatusFileName);
    if (!text) {
        return std::unexpected("Connection status unavailable: " +
                               core::system_error_text(text.error()));
    }
    if (!is_valid_utf8(*text)) {
        return std::unexpected(
            std::string("Connection status unavailable: file is not valid UTF-8 text"));
    }
    auto document = core::parse_strict_json(*text);
    if (!document) return std::unexpected("Invalid connection status: " + document.error());
    return std::move(*document);
}

}  // namespace parcelo::app
