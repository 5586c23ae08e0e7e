#pragma once

#include <string>

namespace parcelo::printing {

// The size of the label a PDF was drawn for, in inches, width first.
struct LabelSize {
    double width_inches = 2;
    double height_inches = 1;
};

// The smallest and largest side the page lets a label have.
inline constexpr double kSmallestLabelSideInches = 0.5;
inline constexpr double kLargestLabelSideInches = 8;

// Both sides finite and within the page's range.
bool is_valid_label_size(const LabelSize& size);

// A length in its shortest decimal form, rounded to `decimals` places:
// 2 → "2", 2.25 → "2.25", 1.40277… → "1.403" with 3 places.
std::string decimal_text(double value, int decimals);

// lp's media option for the label: "media=Custom.2x1in",
// "media=Custom.2.25x1.25in". CUPS maps such a size to a named size of the
// same dimensions where the printer's driver has one.
std::string media_option(const LabelSize& size);

// The size as the operator reads it: "2 × 1 in", "2.25 × 1.25 in".
std::string label_size_text(const LabelSize& size);

}  // namespace parcelo::printing
