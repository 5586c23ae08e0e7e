#pragma once

// Whether a printer can take a label of a given size, from the page sizes
// that CUPS lists for its queue (`lpoptions -p <printer> -l`). That works the
// same for driver queues, whose sizes come from the driver, and driverless
// ones, whose sizes CUPS reads from the printer itself. A queue without a
// driver (a raw queue) lists no sizes: whether it fits is not known, and it
// prints as it always has.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "printing/cups_tools.h"
#include "printing/label_size.h"

namespace parcelo::printing {

// One named size as CUPS names it ("w144h72", "2x1.Borderless", "4x6",
// "Letter"); the dimensions in points when the name carries them.
struct NamedPageSize {
    std::string keyword;
    std::optional<double> width_points;
    std::optional<double> height_points;
};

struct PrinterPageSizes {
    bool listed = false;        // CUPS lists page sizes for the queue at all
    bool custom_sizes = false;  // it offers "Custom.WIDTHxHEIGHT"
    std::vector<NamedPageSize> named;
};

// Reads the "PageSize" line of `lpoptions -p <printer> -l`; every other line
// is ignored.
PrinterPageSizes parse_page_sizes(std::string_view lpoptions_output);

enum class LabelFit {
    NamedSize,   // a named size matches the label within a point
    CustomSize,  // no named size matches, but the printer takes custom sizes
    Missing,     // neither: the label would print on some other medium
    Unknown,     // CUPS lists no sizes for the queue
};

struct LabelFitCheck {
    LabelFit fit = LabelFit::Unknown;
    // One sentence for the operator naming the printer and the label size,
    // and for a missing size the sizes the printer does offer.
    std::string message;
};

LabelFitCheck check_label_fit(std::string_view printer, const PrinterPageSizes& sizes,
                              const LabelSize& label);

// Runs lpoptions for an installed printer. The error says that the sizes
// could not be read, and why.
std::expected<PrinterPageSizes, std::string> read_page_sizes(const CupsToolPaths& tools,
                                                             const std::string& printer);

// "named", "custom", "missing" or "unknown", as the page receives the fit.
std::string_view label_fit_name(LabelFit fit);

}  // namespace parcelo::printing
