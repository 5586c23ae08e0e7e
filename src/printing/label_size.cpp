#include "printing/label_size.h"

#include <array>
#include <charconv>
#include <cmath>

namespace parcelo::printing {

bool is_valid_label_size(const LabelSize& size) {
    const auto valid_side = [](double inches) {
        return std::isfinite(inches) && inches >= kSmallestLabelSideInches &&
               inches <= kLargestLabelSideInches;
    };
    return valid_side(size.width_inches) && valid_side(size.height_inches);
}

std::string decimal_text(double value, int decimals) {
    // to_chars, unlike printf, ignores the locale: a German desktop would
    // otherwise write "2,25", which CUPS does not read.
    std::array<char, 64> buffer{};
    const auto written = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                       std::chars_format::fixed, decimals);
    std::string text(buffer.data(), written.ptr);
    if (text.find('.') != std::string::npos) {
        text.erase(text.find_last_not_of('0') + 1);
        if (text.back() == '.') text.pop_back();
    }
    if (text == "-0") text = "0";
    return text;
}

// Four places keep a custom size within a hundredth of a point of what the
// page drew, far inside the point that a printer's size is matched within.
std::string media_option(const LabelSize& size) {
    return "media=Custom." + decimal_text(size.width_inches, 4) + "x" +
           decimal_text(size.height_inches, 4) + "in";
}

std::string label_size_text(const LabelSize& size) {
    return decimal_text(size.width_inches, 3) + " × " + decimal_text(size.height_inches, 3) + " in";
}

}  // namespace parcelo::printing
