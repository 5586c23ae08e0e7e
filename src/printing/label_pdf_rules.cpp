/*
 * Stateless yes-or-no checks on bytes and text; none opens a file or parses a PDF beyond its
 * signature.
 */
#include "printing/label_pdf_rules.h"

#include <cstring>

namespace parcelo::printing {

bool is_acceptable_pdf(std::span<const std::uint8_t> pdf) {
    constexpr std::string_view kSignature = "%PDF-";
    // The minimum size is tested first, so memcmp has its five bytes to read.
    return pdf.size() >= kMinimumPdfBytes && pdf.size() <= kMaximumPdfBytes &&
           std::memcmp(pdf.data(), kSignature.data(), kSignature.size()) == 0;
}

bool has_pdf_extension(std::string_view path) {
    while (path.size() > 1 && path.ends_with('/')) path.remove_suffix(1);
    std::size_t slash = path.rfind('/');
    std::string_view component = slash == std::string_view::npos ? path : path.substr(slash + 1);
    std::size_t dot = component.rfind('.');
    // A leading dot is no extension: ".pdf" fails, while "a/b.PDF/" passes once its trailing slash
    // is dropped.
    if (dot == std::string_view::npos || dot == 0) return false;
    std::string_view extension = component.substr(dot + 1);
    // Setting bit 0x20 folds ASCII upper case to lower: 'P' (0x50) becomes 'p' (0x70).
    return extension.size() == 3 && (extension[0] | 0x20) == 'p' && (extension[1] | 0x20) == 'd' &&
           (extension[2] | 0x20) == 'f';
}

bool is_valid_request_id(std::string_view request_id) {
    if (request_id.size() != 36) return false;
    for (std::size_t i = 0; i < request_id.size(); ++i) {
        const char c = request_id[i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-') return false;
        } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) {
            return false;
        }
    }
    return true;
}

}  // namespace parcelo::printing
