#pragma once

// What a queue's driver file (its PPD, which CUPS keeps as
// /etc/cups/ppd/<queue>.ppd, readable by every user) says about the media
// that `lpoptions` does not: each named size's exact dimensions and the
// part of it the printer can print on, the range of custom sizes it takes,
// and which way it turns a landscape page. Label printers that feed their
// rolls narrow edge first list every size portrait, so that last one
// decides which way a landscape label is turned onto the roll.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace parcelo::printing {

// Unprintable strips along each edge of a medium, in points.
struct PageMargins {
    double left = 0;
    double bottom = 0;
    double right = 0;
    double top = 0;
};

struct PpdMedium {
    std::string keyword;  // "w79h252"
    std::string text;     // "30252 Address"; empty when the PPD names none
    std::optional<double> width_points;
    std::optional<double> height_points;
    std::optional<PageMargins> margins;  // from its ImageableArea
};

// The custom sizes the driver takes, in points, and their margins.
struct CustomSizeRange {
    double min_width = 0;
    double max_width = 0;
    double min_height = 0;
    double max_height = 0;
    PageMargins margins;  // HWMargins
};

// The direction in which the printer turns a landscape page onto its
// portrait medium: Plus90 counter-clockwise, Minus90 clockwise.
enum class LandscapeTurn { Plus90, Minus90 };

struct PrinterPpd {
    std::vector<PpdMedium> media;
    std::optional<CustomSizeRange> custom;            // only when the PPD takes custom sizes
    LandscapeTurn landscape = LandscapeTurn::Plus90;  // the PPD format's default

    const PpdMedium* find(std::string_view keyword) const;
};

PrinterPpd parse_ppd(std::string_view text);

// The PPD of an installed queue, or nothing when it has none (a raw queue)
// or it cannot be read.
std::optional<PrinterPpd> read_printer_ppd(const std::filesystem::path& ppd_directory,
                                           const std::string& printer);

// "plus90" or "minus90", as the page receives the direction.
std::string_view landscape_turn_name(LandscapeTurn turn);

}  // namespace parcelo::printing
