// Reading the page sizes that CUPS lists for a queue, as lpoptions prints
// them for the label drivers CUPS ships, a driverless label printer, an
// office printer and a raw queue, and matching a label against them.

#include "printing/printer_page_sizes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "printing/label_size.h"

namespace parcelo::printing {
namespace {

// lpoptions -p <printer> -l, cut to the lines that matter.
constexpr const char* kZebraZpl =
    "PageSize/Media Size: A4 A5 A5Rotated w90h18 w90h162 w108h36 w144h72 w162h90 w288h432 "
    "*w288h360 Custom.WIDTHxHEIGHT\n"
    "Resolution/Resolution: *203dpi 300dpi 600dpi\n";
// These four sizes are listed portrait: w81h252 is 81/72 by 252/72, or 1.125 x 3.5 in. The line
// has no Custom entry, so a label that matches none of them has to come back as Missing, where the
// Zebra listing could fall back to a custom size.
constexpr const char* kDymo =
    "PageSize/Media Size: *w81h252 w101h252 w54h144 w162h225\n"
    "Resolution/Resolution: 136dpi 203dpi *300dpi\n";
// Sizes are written directly in inches with a variant after them, and no choice carries the star
// of a default. The match has to look past ".Borderless" while the keyword itself stays whole.
constexpr const char* kDriverless =
    "PageSize/Media Size: 2.25x1.25.Borderless 2x1.Borderless 4x6.Borderless\n"
    "ColorModel/Output Mode: FastGray *Gray\n";
// None of these names carries a measure in inches, so the check knows that sizes exist but has
// nothing to compare or to suggest.
constexpr const char* kOffice =
    "PageSize/Media Size: *Letter Legal A4 Env10\n"
    "Duplex/2-Sided Printing: *None DuplexNoTumble DuplexTumble\n";

// Leaves out the PPD and the feed direction, so the answer rests on the lpoptions names alone. "P"
// is the printer name that the expected messages repeat.
LabelFitCheck fit(const char* output, LabelSize label) {
    return check_label_fit("P", parse_page_sizes(output), label);
}

TEST(PrinterPageSizesTest, MatchesTheLabelAgainstEachKindOfQueue) {
    struct Case {
        const char* name;
        const char* output;
        LabelSize label;
        LabelFit fit;
        std::string message;
    };
    // The advice for the DYMO row comes from w54h144: 54/72 by 144/72 is 0.75 x 2 in, close to a 2
    // x 1 label only once turned. The last two rows keep two kinds of nothing apart: no PageSize
    // line at all gives Unknown, because nothing can be checked, while a PageSize line without
    // choices gives Missing.
    const std::vector<Case> cases = {
        {"ZPL, a named size",
         kZebraZpl,
         {2, 1},
         LabelFit::NamedSize,
         "Printer P offers 2 × 1 in labels."},
        {"ZPL, the default choice",
         kZebraZpl,
         {4, 5},
         LabelFit::NamedSize,
         "Printer P offers 4 × 5 in labels."},
        {"ZPL, only as a custom size",
         kZebraZpl,
         {2.5, 1.5},
         LabelFit::CustomSize,
         "Printer P prints 2.5 × 1.5 in labels as a custom size."},
        {"DYMO lacks 2 x 1",
         kDymo,
         {2, 1},
         LabelFit::Missing,
         "Printer P cannot print 2 × 1 in labels. Choose 0.75 × 2 in, printed turned."},
        {"DYMO, a landscape label on its portrait roll",
         kDymo,
         {3.5, 1.125},
         LabelFit::NamedSize,
         "Printer P offers 3.5 × 1.125 in labels; it prints turned."},
        {"driverless, a size with a variant",
         kDriverless,
         {2.25, 1.25},
         LabelFit::NamedSize,
         "Printer P offers 2.25 × 1.25 in labels."},
        {"driverless lacks 3 x 2",
         kDriverless,
         {3, 2},
         LabelFit::Missing,
         "Printer P cannot print 3 × 2 in labels. Choose 2.25 × 1.25 in."},
        {"office printer",
         kOffice,
         {4, 6},
         LabelFit::Missing,
         "Printer P cannot print 4 × 6 in labels. It offers no size that it states in inches."},
        {"raw queue",
         "",
         {2, 1},
         LabelFit::Unknown,
         "CUPS lists no page sizes for printer P, so it cannot be checked for 2 × 1 in labels."},
        {"no sizes at all",
         "PageSize/Media Size: \n",
         {2, 1},
         LabelFit::Missing,
         "Printer P cannot print 2 × 1 in labels. It offers no page sizes."},
    };
    for (const auto& c : cases) {
        const LabelFitCheck check = fit(c.output, c.label);
        EXPECT_EQ(check.fit, c.fit) << c.name;
        EXPECT_EQ(check.message, c.message) << c.name;
    }
}

// Two limits apply, each side taken by itself. The rows put the limit for a fit at 3.6 points,
// which is 0.05 in: for a 144 point side, 147.6 still fits and 147.7 does not. The tighter limit
// for an exact match accepts 145 x 71 but not 146.
TEST(PrinterPageSizesTest, ASizeMatchesWithinAFiftiethOfAnInchAndIsExactWithinAPoint) {
    struct Case {
        const char* keyword;
        LabelSize label;
        // Whether the keyword counts as a named size. When this is false, the two flags below it
        // are not compared.
        bool fits;
        bool exact;
        bool turned;
    };
    // Metric names are converted to points before they are compared: 48 mm is 48 / 25.4 * 72 =
    // 136.1 points, almost 8 short of 144, so it fails where 50 mm passes. A unit that is not
    // known, a name without a height and a Custom entry with numbers in it must not become named
    // sizes.
    const std::vector<Case> cases = {
        {"w144h72", {2, 1}, true, true, false},
        {"w145h71", {2, 1}, true, true, false},
        {"w146h72", {2, 1}, true, false, false},
        {"w147.6h72", {2, 1}, true, false, false},  // 0.05 in off
        {"w147.7h72", {2, 1}, false, false, false},
        {"w144h75.7", {2, 1}, false, false, false},
        {"w72h144", {2, 1}, true, true, true},
        {"w79h252", {3.5, 1.125}, true, false, true},  // DYMO 30252 on the 450's driver
        {"w162.5h90", {2.25, 1.25}, true, true, false},
        {"2x1in", {2, 1}, true, true, false},
        {"51x25.5mm", {2, 1}, true, true, false},  // 144.6 x 72.3 pt
        {"50x25mm", {2, 1}, true, false, false},   // 141.7 x 70.9 pt
        {"48x25mm", {2, 1}, false, false, false},
        {"5.1x2.55cm", {2, 1}, true, true, false},
        {"2x1ft", {2, 1}, false, false, false},
        {"w144", {2, 1}, false, false, false},
        {"Custom.144x72", {2, 1}, false, false, false},
    };
    for (const auto& c : cases) {
        // The listing holds one choice and nothing else, so a match can come only from the keyword
        // under test.
        const std::string output = std::string("PageSize/Media Size: ") + c.keyword + "\n";
        const LabelFitCheck check = fit(output.c_str(), c.label);
        // Only NamedSize is tested for, so a row that does not fit leaves open which other outcome
        // it gets.
        EXPECT_EQ(check.fit == LabelFit::NamedSize, c.fits) << c.keyword;
        // Without a named match there may be no medium, and reading through the empty optional
        // below would be undefined.
        if (!c.fits) continue;
        EXPECT_EQ(check.exact, c.exact) << c.keyword;
        EXPECT_EQ(check.turned, c.turned) << c.keyword;
        EXPECT_EQ(check.medium->keyword, c.keyword);
    }
}

TEST(PrinterPageSizesTest, ReadsOnlyThePageSizeLine) {
    // Each extra line is a trap: an error message, a PageRegion line with the same "Media Size"
    // text, and an InputSlot line with its own star and Custom entry. The wanted line adds a
    // double space and a CRLF ending, neither of which may produce an empty or damaged keyword.
    const PrinterPageSizes sizes = parse_page_sizes(
        "lpoptions: Unable to get PPD file for Raw: Not Found\n"
        "PageRegion/Media Size: w144h72\n"
        "InputSlot/Media Source: *Roll Custom.Slot\n"
        "PageSize/Media Size: *w81h252  Custom.WIDTHxHEIGHT\r\n");
    EXPECT_TRUE(sizes.listed);
    // The Custom.WIDTHxHEIGHT choice sets this flag and is not counted among the named sizes,
    // which is why the list below has one entry.
    EXPECT_TRUE(sizes.custom_sizes);
    // This has to stop the test on failure, since the next lines index the first element.
    ASSERT_EQ(sizes.named.size(), 1u);
    EXPECT_EQ(sizes.named[0].keyword, "w81h252");
    EXPECT_EQ(sizes.named[0].width_points, 81);
    EXPECT_EQ(sizes.named[0].height_points, 252);
}

TEST(LabelSizeTest, MediaOptionAndTextKeepTheShortestForm) {
    EXPECT_EQ(media_option({2, 1}), "media=Custom.2x1in");
    EXPECT_EQ(media_option({2.25, 1.25}), "media=Custom.2.25x1.25in");
    // 7/3 has no finite decimal form, so it is cut to four decimals, while 1.5 gets no padding
    // zeros.
    EXPECT_EQ(media_option({7.0 / 3, 1.5}), "media=Custom.2.3333x1.5in");
    EXPECT_EQ(label_size_text({4, 6}), "4 × 6 in");
    EXPECT_EQ(label_size_text({2.25, 1.25}), "2.25 × 1.25 in");
    // Both ends of the range are allowed: 0.5 and 8 pass, while 0.49 and 8.01 fail. One bad side
    // is enough to refuse the size.
    EXPECT_TRUE(is_valid_label_size({0.5, 8}));
    EXPECT_FALSE(is_valid_label_size({0.49, 1}));
    EXPECT_FALSE(is_valid_label_size({2, 8.01}));
    EXPECT_FALSE(is_valid_label_size({0, 0}));
}

}  // namespace
}  // namespace parcelo::printing
