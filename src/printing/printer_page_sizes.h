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

#include "core/strict_json.h"
#include "printing/cups_tools.h"
#include "printing/label_size.h"
#include "printing/printer_ppd.h"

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

// Which way a label may go onto the printer's medium: turned only where
// the printer offers its size turned and not as designed (automatic), never
// (as designed) or always (turned), for drivers whose sizes mislead.
enum class FeedDirection { Automatic, AsDesigned, Turned };

// "auto", "designed" or "turned"; nothing for any other text.
std::optional<FeedDirection> feed_direction_from_name(std::string_view name);

// The medium a label prints on, as the printer lists it (portrait on a roll
// fed narrow edge first, even for a landscape label printed turned).
struct LabelMedium {
    std::string keyword;  // the named size; empty for a custom size
    double width_points = 0;
    double height_points = 0;
    PageMargins margins;  // what the driver leaves unprinted
};

struct LabelFitCheck {
    LabelFit fit = LabelFit::Unknown;
    // A sentence or two for the operator naming the printer and the label
    // size, and for a missing size the nearest one the printer offers.
    std::string message;
    bool turned = false;                // the label goes onto the medium turned by 90 degrees
    std::optional<LabelMedium> medium;  // for a named or custom fit
    // Within a point of the label's own size (turned where it is turned):
    // CUPS then maps the label's custom size onto the medium by itself.
    bool exact = false;
    LandscapeTurn landscape = LandscapeTurn::Plus90;
};

// `ppd`, when the queue has one, adds exact dimensions, printable areas and
// the custom size range to what lpoptions lists. `advise_feed`: a refusal may
// name the Feed direction setting (the caller fits as the operator chose).
LabelFitCheck check_label_fit(std::string_view printer, const PrinterPageSizes& sizes,
                              const LabelSize& label, const PrinterPpd* ppd = nullptr,
                              FeedDirection feed = FeedDirection::Automatic,
                              bool advise_feed = true);

// Runs lpoptions for an installed printer. The error says that the sizes
// could not be read, and why.
std::expected<PrinterPageSizes, std::string> read_page_sizes(const CupsToolPaths& tools,
                                                             const std::string& printer);

// The check as the page receives it: {"fit", "message", "turned",
// "landscape", "medium"}, the medium (or null) with its "keyword",
// "widthInches", "heightInches" and "margins" ({"left", "top", "right",
// "bottom"} in inches) as the printer lists it.
core::Json label_fit_json(const LabelFitCheck& check);

// "named", "custom", "missing" or "unknown", as the page receives the fit.
std::string_view label_fit_name(LabelFit fit);

}  // namespace parcelo::printing
