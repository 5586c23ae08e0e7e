/*
 * Checks a label's PDF bytes, then leaves naming and writing to the shared Downloads export. Both
 * functions pass the same kind, so they apply the same name rules.
 */
#include "printing/label_export.h"

#include "printing/downloads_export.h"
#include "printing/label_pdf_rules.h"

namespace parcelo::printing {
namespace {

// The extension is matched case-sensitively: "a.PDF" gets the default stem.
constexpr DownloadKind kLabelPdf{
    .extension = ".pdf", .default_stem = "tolvane-label", .noun = "PDF"};

}  // namespace

std::expected<std::string, std::string> export_stem(std::string_view suggested_name) {
    return download_stem(suggested_name, kLabelPdf);
}

std::expected<std::string, std::string> save_label_pdf(std::span<const std::uint8_t> pdf,
                                                       std::string_view suggested_name) {
    if (!is_acceptable_pdf(pdf)) return std::unexpected("Invalid PDF or file larger than 10 MB");
    const std::string_view bytes(reinterpret_cast<const char*>(pdf.data()), pdf.size());
    return save_new_download(bytes, suggested_name, kLabelPdf);
}

}  // namespace parcelo::printing
