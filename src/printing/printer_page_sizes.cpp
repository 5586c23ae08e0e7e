/*
 * Turns lpoptions text into sizes in points and decides from them whether a label fits a queue.
 * read_page_sizes runs the tool and passes its output to parse_page_sizes, which takes the
 * dimensions out of each keyword; check_label_fit then compares them with the label, converted
 * from inches. A keyword in no known form is kept without dimensions, so it cannot match a label
 * but can still be named in a refusal.
 */
#include "printing/printer_page_sizes.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "core/system_error.h"
#include "core/unicode_text.h"

namespace parcelo::printing {
namespace {

constexpr double kPointsPerInch = 72;
constexpr double kPointsPerMillimetre = 72 / 25.4;
// Sizes within a point of the label count as the label's own: drivers round
// their sizes to whole points (2.25 in is 162 pt, 1.125 in is 81 pt).
constexpr double kMatchTolerancePoints = 1.0 + 1e-9;

// Takes the number off the front of `text`, so the caller goes on at the separator or unit; on
// failure `text` stays as it was.
std::optional<double> leading_number(std::string_view& text) {
    double value = 0;
    const auto [end, error] =
        std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
    // from_chars also reads "inf", "nan" and a minus sign, none of which can make a dimension.
    if (error != std::errc{} || !std::isfinite(value) || value <= 0) return std::nullopt;
    text.remove_prefix(static_cast<std::size_t>(end - text.data()));
    return value;
}

// Driverless queues add a variant to a size's name ("2x1.Borderless").
std::string_view without_variant(std::string_view keyword) {
    const std::size_t dot = keyword.rfind('.');
    if (dot == std::string_view::npos || dot + 1 == keyword.size()) return keyword;
    const std::string_view variant = keyword.substr(dot + 1);
    // Only letters make a variant: in "2.25x1.25in" the text after the last dot is "25in", which
    // belongs to the height and must stay.
    const bool letters_only = std::ranges::all_of(
        variant, [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); });
    return letters_only ? keyword.substr(0, dot) : keyword;
}

// The two forms of a name that carries its size: "w<width>h<height>" in
// points (driver sizes) and "<width>x<height>" in inches, or with "mm" or
// "cm" after it (PWG sizes). Names such as "Letter" or "A4" carry none.
NamedPageSize named_page_size(std::string_view keyword) {
    // Every early return below hands back this keyword-only size. Both dimensions are set together
    // at the end of a form, so a size has either both or neither.
    NamedPageSize size{std::string(keyword), std::nullopt, std::nullopt};
    std::string_view text = without_variant(keyword);

    if (text.starts_with('w')) {
        text.remove_prefix(1);
        auto width = leading_number(text);
        if (!width || !text.starts_with('h')) return size;
        text.remove_prefix(1);
        auto height = leading_number(text);
        // Leftover text means the keyword is something else that merely begins like a size.
        if (!height || !text.empty()) return size;
        size.width_points = *width;
        size.height_points = *height;
        return size;
    }

    auto width = leading_number(text);
    if (!width || !text.starts_with('x')) return size;
    text.remove_prefix(1);
    auto height = leading_number(text);
    if (!height) return size;
    // A bare "4x6" is in inches and becomes 288 by 432 points.
    double points_per_unit = kPointsPerInch;
    if (text == "mm") {
        points_per_unit = kPointsPerMillimetre;
    } else if (text == "cm") {
        points_per_unit = kPointsPerMillimetre * 10;
    } else if (!text.empty() && text != "in") {
        // An unknown unit leaves the size without dimensions; reading it as inches could match the
        // wrong medium.
        return size;
    }
    size.width_points = *width * points_per_unit;
    size.height_points = *height * points_per_unit;
    return size;
}

// Both dimensions must agree. "57x32mm" is about 161.6 by 90.7 points, so it matches a 2.25 by
// 1.25 inch label (162 by 90).
bool matches(const NamedPageSize& size, const LabelSize& label) {
    if (!size.width_points || !size.height_points) return false;
    return std::abs(*size.width_points - label.width_inches * kPointsPerInch) <=
               kMatchTolerancePoints &&
           std::abs(*size.height_points - label.height_inches * kPointsPerInch) <=
               kMatchTolerancePoints;
}

// "1.125 × 3.5 in" where the name carries the size, else the name itself.
std::string offered_size_text(const NamedPageSize& size) {
    if (!size.width_points || !size.height_points) return size.keyword;
    return label_size_text(
        {*size.width_points / kPointsPerInch, *size.height_points / kPointsPerInch});
}

std::string offered_sizes_text(const PrinterPageSizes& sizes) {
    std::vector<std::string> texts;
    for (const NamedPageSize& size : sizes.named) {
        std::string text = offered_size_text(size);
        // Different keywords can give the same text, as "2x1" and "2x1.Borderless" do; the
        // operator sees it once, at its first place in the list.
        if (std::ranges::find(texts, text) == texts.end()) texts.push_back(std::move(text));
    }
    if (texts.empty()) return "It offers no page sizes.";
    std::string joined = "It offers ";
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i > 0) joined += ", ";
        joined += texts[i];
    }
    // True only because check_label_fit has ruled out custom sizes before it asks for this text.
    return joined + " and no custom sizes.";
}

}  // namespace

PrinterPageSizes parse_page_sizes(std::string_view lpoptions_output) {
    PrinterPageSizes sizes;
    for (std::string_view line : core::split_lines(lpoptions_output)) {
        // "PageSize/Media Size: *w144h72 w162h90 Custom.WIDTHxHEIGHT"
        if (!line.starts_with("PageSize/") && !line.starts_with("PageSize:")) continue;
        const std::size_t colon = line.find(": ");
        if (colon == std::string_view::npos) continue;
        // Set before any choice is read, so a line with an empty list of choices ends as Missing,
        // not Unknown.
        sizes.listed = true;
        std::string_view choices = line.substr(colon + 2);
        while (!choices.empty()) {
            std::string_view word = core::first_word(choices);
            if (word.empty()) break;
            // `word` points into `choices`, so the pointer difference is the blank space before
            // it; both are dropped together, which moves the loop on.
            choices.remove_prefix(static_cast<std::size_t>(word.data() - choices.data()) +
                                  word.size());
            if (word.starts_with('*')) word.remove_prefix(1);  // the default choice
            if (word.empty()) continue;
            if (word.starts_with("Custom.")) {
                sizes.custom_sizes = true;
            } else {
                sizes.named.push_back(named_page_size(word));
            }
        }
        // The first usable PageSize line settles the answer.
        break;
    }
    return sizes;
}

LabelFitCheck check_label_fit(std::string_view printer, const PrinterPageSizes& sizes,
                              const LabelSize& label) {
    const std::string name(printer);
    const std::string label_text = label_size_text(label);
    // Must come first: a queue without a list has no named or custom sizes either and would
    // otherwise end as Missing, which a submission refuses.
    if (!sizes.listed) {
        return {LabelFit::Unknown, "CUPS lists no page sizes for printer " + name +
                                       ", so it cannot be checked for " + label_text + " labels."};
    }
    // Named sizes go before custom ones, so a queue offering both reports the named fit.
    if (std::ranges::any_of(sizes.named, [&](const auto& size) { return matches(size, label); })) {
        return {LabelFit::NamedSize, "Printer " + name + " offers " + label_text + " labels."};
    }
    if (sizes.custom_sizes) {
        return {LabelFit::CustomSize,
                "Printer " + name + " prints " + label_text + " labels as a custom size."};
    }
    return {LabelFit::Missing, "Printer " + name + " cannot print " + label_text + " labels. " +
                                   offered_sizes_text(sizes)};
}

std::expected<PrinterPageSizes, std::string> read_page_sizes(const CupsToolPaths& tools,
                                                             const std::string& printer) {
    constexpr std::string_view kUnreadable = "Cannot read the page sizes of printer ";
    auto run = run_cups_tool(tools.lpoptions, {"-p", printer, "-l"}, tools.query_time_limit);
    // The tool's error is kept word for word behind the prefix, because the submission code
    // searches it for the text that says CUPS is not answering.
    if (!run) {
        return std::unexpected(std::string(kUnreadable) + printer + ": " + run.error());
    }
    if (!run->succeeded) {
        return std::unexpected(std::string(kUnreadable) + printer + ": " +
                               std::string(core::trim_unicode_whitespace(run->standard_error)));
    }
    return parse_page_sizes(run->standard_output);
}

std::string_view label_fit_name(LabelFit fit) {
    switch (fit) {
        case LabelFit::NamedSize:
            return "named";
        case LabelFit::CustomSize:
            return "custom";
        case LabelFit::Missing:
            return "missing";
        // Leaves the switch for the final return, which also answers for a value outside the
        // enumeration.
        case LabelFit::Unknown:
            break;
    }
    return "unknown";
}

}  // namespace parcelo::printing
