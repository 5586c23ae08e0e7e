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

std::optional<double> leading_number(std::string_view& text) {
    double value = 0;
    const auto [end, error] =
        std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
    if (error != std::errc{} || !std::isfinite(value) || value <= 0) return std::nullopt;
    text.remove_prefix(static_cast<std::size_t>(end - text.data()));
    return value;
}

// Driverless queues add a variant to a size's name ("2x1.Borderless").
std::string_view without_variant(std::string_view keyword) {
    const std::size_t dot = keyword.rfind('.');
    if (dot == std::string_view::npos || dot + 1 == keyword.size()) return keyword;
    const std::string_view variant = keyword.substr(dot + 1);
    const bool letters_only = std::ranges::all_of(
        variant, [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); });
    return letters_only ? keyword.substr(0, dot) : keyword;
}

// The two forms of a name that carries its size: "w<width>h<height>" in
// points (driver sizes) and "<width>x<height>" in inches, or with "mm" or
// "cm" after it (PWG sizes). Names such as "Letter" or "A4" carry none.
NamedPageSize named_page_size(std::string_view keyword) {
    NamedPageSize size{std::string(keyword), std::nullopt, std::nullopt};
    std::string_view text = without_variant(keyword);

    if (text.starts_with('w')) {
        text.remove_prefix(1);
        auto width = leading_number(text);
        if (!width || !text.starts_with('h')) return size;
        text.remove_prefix(1);
        auto height = leading_number(text);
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
    double points_per_unit = kPointsPerInch;
    if (text == "mm") {
        points_per_unit = kPointsPerMillimetre;
    } else if (text == "cm") {
        points_per_unit = kPointsPerMillimetre * 10;
    } else if (!text.empty() && text != "in") {
        return size;
    }
    size.width_points = *width * points_per_unit;
    size.height_points = *height * points_per_unit;
    return size;
}

// A named medium this close to the label counts as the label's size: drivers
// name rolls by their nominal size and list them a point or two off it
// (DYMO's 30252 address roll, nominally 1.125 in wide, as 79 pt).
constexpr double kSameSizeTolerancePoints = 0.05 * kPointsPerInch + 1e-9;

struct Dimensions {
    double width = 0;
    double height = 0;
};

Dimensions in_points(const LabelSize& label, bool turned) {
    const Dimensions upright{label.width_inches * kPointsPerInch,
                             label.height_inches * kPointsPerInch};
    return turned ? Dimensions{upright.height, upright.width} : upright;
}

double distance(const Dimensions& a, double width, double height) {
    return std::max(std::abs(a.width - width), std::abs(a.height - height));
}

// A named size with its dimensions: the PPD's own where it has them, else
// what the name carries.
struct Offered {
    const NamedPageSize* size;
    const PpdMedium* ppd;
    double width;
    double height;
};

std::vector<Offered> offered_media(const PrinterPageSizes& sizes, const PrinterPpd* ppd) {
    std::vector<Offered> offered;
    for (const NamedPageSize& size : sizes.named) {
        const PpdMedium* medium = ppd ? ppd->find(size.keyword) : nullptr;
        if (medium && medium->width_points && medium->height_points) {
            offered.push_back({&size, medium, *medium->width_points, *medium->height_points});
        } else if (size.width_points && size.height_points) {
            offered.push_back({&size, medium, *size.width_points, *size.height_points});
        }
    }
    return offered;
}

// "30252 Address (1.097 × 3.5 in)" where the driver names the size, else
// the size alone.
std::string medium_text(const Offered& offered) {
    const std::string size =
        label_size_text({offered.width / kPointsPerInch, offered.height / kPointsPerInch});
    if (!offered.ppd || offered.ppd->text.empty()) return size;
    // A driver that names a size by its dimensions ("1.125 x 3.5 in") says
    // nothing more than the size itself.
    std::string named = offered.ppd->text;
    for (std::size_t at = named.find(" x "); at != std::string::npos; at = named.find(" x ", at)) {
        named.replace(at, 3, " × ");
    }
    if (named == size) return size;
    return offered.ppd->text + " (" + size + ")";
}

std::vector<bool> orientations(FeedDirection feed) {
    switch (feed) {
        case FeedDirection::AsDesigned:
            return {false};
        case FeedDirection::Turned:
            return {true};
        case FeedDirection::Automatic:
            break;
    }
    return {false, true};
}

bool in_custom_range(const PrinterPageSizes& sizes, const PrinterPpd* ppd, const Dimensions& size) {
    if (!sizes.custom_sizes) return false;
    if (!ppd || !ppd->custom) return true;  // a driver that states no range takes any size
    const CustomSizeRange& range = *ppd->custom;
    constexpr double kSlack = 1e-6;
    return size.width >= range.min_width - kSlack && size.width <= range.max_width + kSlack &&
           size.height >= range.min_height - kSlack && size.height <= range.max_height + kSlack;
}

std::string custom_range_text(const CustomSizeRange& range) {
    return label_size_text({range.min_width / kPointsPerInch, range.min_height / kPointsPerInch}) +
           " to " +
           label_size_text({range.max_width / kPointsPerInch, range.max_height / kPointsPerInch});
}

// What to do instead: the offered size nearest to the label, and the Feed
// direction setting when only that stands in its way.
std::string nearest_size_advice(const std::vector<Offered>& offered, const LabelSize& label,
                                FeedDirection feed) {
    const Offered* best = nullptr;
    bool best_turned = false;
    double best_distance = 0;
    for (const Offered& each : offered) {
        for (bool turned : {false, true}) {
            const double d = distance(in_points(label, turned), each.width, each.height);
            if (!best || d < best_distance - 1e-9) {
                best = &each;
                best_turned = turned;
                best_distance = d;
            }
        }
    }
    if (!best) return "";
    std::string advice = " Choose " + medium_text(*best);
    if (best_turned) advice += ", printed turned";
    const bool feed_blocks = (best_turned && feed == FeedDirection::AsDesigned) ||
                             (!best_turned && feed == FeedDirection::Turned);
    if (feed_blocks) advice += ", and set Feed direction to Automatic";
    return advice + ".";
}

}  // namespace

std::optional<FeedDirection> feed_direction_from_name(std::string_view name) {
    if (name == "auto") return FeedDirection::Automatic;
    if (name == "designed") return FeedDirection::AsDesigned;
    if (name == "turned") return FeedDirection::Turned;
    return std::nullopt;
}

PrinterPageSizes parse_page_sizes(std::string_view lpoptions_output) {
    PrinterPageSizes sizes;
    for (std::string_view line : core::split_lines(lpoptions_output)) {
        // "PageSize/Media Size: *w144h72 w162h90 Custom.WIDTHxHEIGHT"
        if (!line.starts_with("PageSize/") && !line.starts_with("PageSize:")) continue;
        const std::size_t colon = line.find(": ");
        if (colon == std::string_view::npos) continue;
        sizes.listed = true;
        std::string_view choices = line.substr(colon + 2);
        while (!choices.empty()) {
            std::string_view word = core::first_word(choices);
            if (word.empty()) break;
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
        break;
    }
    return sizes;
}

LabelFitCheck check_label_fit(std::string_view printer, const PrinterPageSizes& sizes,
                              const LabelSize& label, const PrinterPpd* ppd, FeedDirection feed,
                              bool advise_feed) {
    const std::string name(printer);
    const std::string label_text = label_size_text(label);
    LabelFitCheck check;
    if (ppd) check.landscape = ppd->landscape;
    if (!sizes.listed) {
        check.message = "CUPS lists no page sizes for printer " + name +
                        ", so it cannot be checked for " + label_text + " labels.";
        return check;
    }
    const std::vector<Offered> offered = offered_media(sizes, ppd);
    const std::string turned_note = "; it prints turned";

    for (bool turned : orientations(feed)) {
        const Dimensions wanted = in_points(label, turned);
        const Offered* best = nullptr;
        for (const Offered& each : offered) {
            const double d = distance(wanted, each.width, each.height);
            if (d <= kSameSizeTolerancePoints &&
                (!best || d < distance(wanted, best->width, best->height))) {
                best = &each;
            }
        }
        if (!best) continue;
        check.fit = LabelFit::NamedSize;
        check.turned = turned;
        check.exact = distance(wanted, best->width, best->height) <= kMatchTolerancePoints;
        check.medium =
            LabelMedium{best->size->keyword, best->width, best->height,
                        best->ppd && best->ppd->margins ? *best->ppd->margins : PageMargins{}};
        check.message = "Printer " + name + " offers " + label_text + " labels";
        if (!check.exact) check.message += " as " + medium_text(*best);
        check.message += (turned ? turned_note : "") + ".";
        return check;
    }

    for (bool turned : orientations(feed)) {
        const Dimensions wanted = in_points(label, turned);
        if (!in_custom_range(sizes, ppd, wanted)) continue;
        check.fit = LabelFit::CustomSize;
        check.turned = turned;
        check.exact = true;
        check.medium = LabelMedium{"", wanted.width, wanted.height,
                                   ppd && ppd->custom ? ppd->custom->margins : PageMargins{}};
        check.message = "Printer " + name + " prints " + label_text + " labels as a custom size" +
                        (turned ? turned_note : "") + ".";
        return check;
    }

    check.fit = LabelFit::Missing;
    check.message = "Printer " + name + " cannot print " + label_text + " labels.";
    if (sizes.custom_sizes && ppd && ppd->custom) {
        check.message += " It takes custom sizes from " + custom_range_text(*ppd->custom) + ".";
    }
    const std::string advice =
        nearest_size_advice(offered, label, advise_feed ? feed : FeedDirection::Automatic);
    if (!advice.empty()) {
        check.message += advice;
    } else if (!sizes.custom_sizes) {
        check.message += sizes.named.empty() ? " It offers no page sizes."
                                             : " It offers no size that it states in inches.";
    }
    return check;
}

std::expected<PrinterPageSizes, std::string> read_page_sizes(const CupsToolPaths& tools,
                                                             const std::string& printer) {
    constexpr std::string_view kUnreadable = "Cannot read the page sizes of printer ";
    auto run = run_cups_tool(tools.lpoptions, {"-p", printer, "-l"}, tools.query_time_limit);
    if (!run) {
        return std::unexpected(std::string(kUnreadable) + printer + ": " + run.error());
    }
    if (!run->succeeded) {
        return std::unexpected(std::string(kUnreadable) + printer + ": " +
                               std::string(core::trim_unicode_whitespace(run->standard_error)));
    }
    return parse_page_sizes(run->standard_output);
}

core::Json label_fit_json(const LabelFitCheck& check) {
    core::Json answer = core::Json::object();
    answer["fit"] = std::string(label_fit_name(check.fit));
    answer["message"] = check.message;
    answer["turned"] = check.turned;
    answer["landscape"] = std::string(landscape_turn_name(check.landscape));
    if (!check.medium) {
        answer["medium"] = nullptr;
        return answer;
    }
    const LabelMedium& medium = *check.medium;
    const auto inches = [](double points) { return points / kPointsPerInch; };
    answer["medium"] = {
        {"keyword", medium.keyword},
        {"widthInches", inches(medium.width_points)},
        {"heightInches", inches(medium.height_points)},
        {"margins",
         {{"left", inches(medium.margins.left)},
          {"top", inches(medium.margins.top)},
          {"right", inches(medium.margins.right)},
          {"bottom", inches(medium.margins.bottom)}}},
    };
    return answer;
}

std::string_view label_fit_name(LabelFit fit) {
    switch (fit) {
        case LabelFit::NamedSize:
            return "named";
        case LabelFit::CustomSize:
            return "custom";
        case LabelFit::Missing:
            return "missing";
        case LabelFit::Unknown:
            break;
    }
    return "unknown";
}

}  // namespace parcelo::printing
