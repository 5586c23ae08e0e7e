/*
 * Turns the text of a printer's PPD into the media, margins, custom size range and landscape
 * direction that the label fit check works with. read_printer_ppd loads the file and hands its
 * text to parse_ppd, which has ppd_line cut each line into views and gathers the results in one
 * PrinterPpd. Margins and the custom range draw on several lines, so their parts are collected
 * first and combined after the last line, whatever order the file has them in. A line that cannot
 * be used is skipped and does not fail the rest.
 */
#include "printing/printer_ppd.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <iterator>

#include "core/unicode_text.h"

namespace parcelo::printing {
namespace {

// A PPD of a label printer is some tens of kilobytes; anything far larger is
// not one, and is not read whole into memory.
constexpr std::uintmax_t kLargestPpdBytes = 4 * 1024 * 1024;

// A carriage return is stripped at the end only, which is where a CRLF line ending would leave
// one.
std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// The numbers of a value such as "4.32 4.32 76.08 235.44", in order; empty
// when any word is not a finite number.
std::vector<double> numbers(std::string_view text) {
    std::vector<double> values;
    while (true) {
        // from_chars does not skip leading white space, so the remainder is trimmed before each
        // number.
        text = trimmed(text);
        if (text.empty()) return values;
        double value = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        // from_chars also accepts "inf" and "nan", hence the finiteness test.
        if (error != std::errc{} || !std::isfinite(value)) return {};
        values.push_back(value);
        text.remove_prefix(static_cast<std::size_t>(end - text.data()));
        // A number must end at a blank or at the end of the text: "4.32pt" empties the whole
        // result instead of passing as 4.32.
        if (!text.empty() && text.front() != ' ' && text.front() != '\t') return {};
    }
}

std::string_view unquoted(std::string_view value) {
    value = trimmed(value);
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
        value = value.substr(1, value.size() - 2);
    }
    return value;
}

// One main-keyword line: "*Name Option/Text: value", the option and its
// text optional.
struct PpdLine {
    // All four are views into the line given to ppd_line and live only as long as the PPD text;
    // parse_ppd copies what it keeps.
    std::string_view name;
    std::string_view option;
    std::string_view text;
    std::string_view value;
};

// For "*PageSize w79h252/30252 Address: ..." the name is "PageSize", the option "w79h252" and the
// text "30252 Address". Lines without a leading asterisk, such as the later lines of a PostScript
// value, give nothing.
std::optional<PpdLine> ppd_line(std::string_view line) {
    if (!line.starts_with('*') || line.starts_with("*%")) return std::nullopt;
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    PpdLine parsed;
    // The asterisk sits at 0, so the colon is at 1 or later and the length cannot wrap below zero.
    std::string_view head = line.substr(1, colon - 1);
    parsed.value = line.substr(colon + 1);
    const std::size_t space = head.find_first_of(" \t");
    parsed.name = head.substr(0, space);
    if (space != std::string_view::npos) {
        std::string_view option = trimmed(head.substr(space + 1));
        const std::size_t slash = option.find('/');
        // With no slash the position is npos and substr takes the whole option; the name above
        // relies on the same when there is no blank.
        parsed.option = option.substr(0, slash);
        if (slash != std::string_view::npos) parsed.text = option.substr(slash + 1);
    }
    return parsed;
}

// Finds or adds the medium, so that the PageSize, PaperDimension and ImageableArea lines of one
// keyword fill a single entry. The reference points into ppd.media and is invalid once another
// medium is added, so use it before the next call.
PpdMedium& medium_named(PrinterPpd& ppd, std::string_view keyword) {
    auto found = std::ranges::find(ppd.media, keyword, &PpdMedium::keyword);
    if (found != ppd.media.end()) return *found;
    ppd.media.push_back({std::string(keyword), {}, {}, {}, {}});
    return ppd.media.back();
}

}  // namespace

// The match is exact, case included. The pointer refers into media: it must not outlive this
// object or a change to that vector.
const PpdMedium* PrinterPpd::find(std::string_view keyword) const {
    auto found = std::ranges::find(media, keyword, &PpdMedium::keyword);
    return found == media.end() ? nullptr : &*found;
}

PrinterPpd parse_ppd(std::string_view text) {
    PrinterPpd ppd;
    bool takes_custom = false;
    std::optional<double> min_width, max_width, min_height, max_height;
    PageMargins hardware_margins;
    // ImageableArea comes before or after PaperDimension; margins need both.
    std::vector<std::pair<std::string, std::vector<double>>> areas;

    for (std::string_view raw : core::split_lines(text)) {
        auto line = ppd_line(raw);
        if (!line) continue;
        // Names are compared whole, so "*DefaultPageSize: ..." and "*OpenUI *PageSize/...:
        // PickOne", whose name is "OpenUI", add no medium.
        if (line->name == "PageSize" && !line->option.empty()) {
            PpdMedium& medium = medium_named(ppd, line->option);
            // Many PPDs are in Latin-1; the text reaches the page as UTF-8.
            if (medium.text.empty()) medium.text = core::decode_utf8_lossy(trimmed(line->text));
        } else if (line->name == "PaperDimension" && !line->option.empty()) {
            const auto size = numbers(unquoted(line->value));
            // Checked before medium_named runs, so a malformed size neither adds a medium nor
            // disturbs one read earlier.
            if (size.size() == 2 && size[0] > 0 && size[1] > 0) {
                PpdMedium& medium = medium_named(ppd, line->option);
                medium.width_points = size[0];
                medium.height_points = size[1];
            }
        } else if (line->name == "ImageableArea" && !line->option.empty()) {
            auto area = numbers(unquoted(line->value));
            if (area.size() == 4) areas.emplace_back(std::string(line->option), std::move(area));
        } else if (line->name == "LandscapeOrientation") {
            // Any other value leaves the direction at its Plus90 default.
            if (trimmed(line->value) == "Minus90") ppd.landscape = LandscapeTurn::Minus90;
        } else if (line->name == "CustomPageSize" && line->option == "True") {
            takes_custom = true;
        } else if (line->name == "HWMargins") {
            const auto margins = numbers(line->value);
            if (margins.size() == 4) {
                hardware_margins = {margins[0], margins[1], margins[2], margins[3]};
            }
        } else if (line->name == "ParamCustomPageSize") {
            // "*ParamCustomPageSize Width: 1 points 10 161.28"
            std::string_view value = trimmed(line->value);
            const std::size_t unit_end = value.find("points");
            if (unit_end == std::string_view::npos) continue;
            // In "1 points 10 161.28" the word starts at 2, so the text from 8 on gives a range of
            // 10 to 161.28.
            const auto range = numbers(value.substr(unit_end + 6));
            if (range.size() != 2) continue;
            if (line->option == "Width") {
                min_width = range[0];
                max_width = range[1];
            } else if (line->option == "Height") {
                min_height = range[0];
                max_height = range[1];
            }
        }
    }

    for (const auto& [keyword, area] : areas) {
        PpdMedium& medium = medium_named(ppd, keyword);
        if (!medium.width_points || !medium.height_points) continue;
        // The area is left, bottom, right and top measured from the lower left corner, while
        // margins are distances from each edge. On an 81 by 252 medium, "4.32 4.32 76.08 235.44"
        // gives left 4.32, bottom 4.32, right 81 - 76.08 = 4.92 and top 252 - 235.44 = 16.56. An
        // area reaching past the paper counts as a margin of 0.
        medium.margins = PageMargins{std::max(0.0, area[0]), std::max(0.0, area[1]),
                                     std::max(0.0, *medium.width_points - area[2]),
                                     std::max(0.0, *medium.height_points - area[3])};
    }
    // Both limits of both sides are required; with one absent the range stays unset rather than
    // holding a made-up zero.
    if (takes_custom && min_width && max_width && min_height && max_height) {
        ppd.custom =
            CustomSizeRange{*min_width, *max_width, *min_height, *max_height, hardware_margins};
    }
    return ppd;
}

std::optional<PrinterPpd> read_printer_ppd(const std::filesystem::path& ppd_directory,
                                           const std::string& printer) {
    // The name becomes part of the path as it is; PrintingService::check_printer_label_size
    // validates it before calling.
    const std::filesystem::path path = ppd_directory / (printer + ".ppd");
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    // A missing file arrives here as an error code, not an exception, so a queue without a PPD
    // simply gives nothing.
    if (error || size > kLargestPpdBytes) return std::nullopt;
    std::ifstream file(path, std::ios::binary);
    if (!file) return std::nullopt;
    const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    if (file.bad()) return std::nullopt;
    return parse_ppd(text);
}

std::string_view landscape_turn_name(LandscapeTurn turn) {
    return turn == LandscapeTurn::Minus90 ? "minus90" : "plus90";
}

}  // namespace parcelo::printing
