#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "printing/cups_tools.h"
#include "printing/label_size.h"

namespace parcelo::printing {

struct LabelSubmission {
    std::string printer;
    std::optional<std::string> pdf_path;                 // a file the caller already has
    std::optional<std::vector<std::uint8_t>> pdf_bytes;  // or the PDF itself
    std::string request_id;                              // the caller's attempt id (a UUID)
    LabelSize label_size;                                // what the PDF was drawn for
};

// Checks the input and the printer (that it is ready and offers the label's
// size), then hands the PDF to `lp` on a medium of the label's size. The
// answer is lp's trimmed standard output. Failure texts beginning
// "PDF_PREPARATION_NOT_SUBMITTED: ", and every failure before lp runs, mean
// nothing reached the printer; the two lp failures mean it may have.
std::expected<std::string, std::string> submit_label_pdf(const CupsToolPaths& tools,
                                                         const LabelSubmission& submission);

// The checks that a submission makes of the printer before lp runs, on their
// own: "ready" when CUPS has it installed, enabled, reachable and connected,
// else the failure text that a submission would give (a printer-state
// refusal begins "PRINTER_OFFLINE: ").
std::expected<std::string, std::string> check_printer_ready(const CupsToolPaths& tools,
                                                            const std::string& printer);

}  // namespace parcelo::printing
