// Reading the driver files of the label printers sellers own (excerpts of
// the PPDs that Debian's DYMO and Brother QL drivers and CUPS's sample DYMO
// driver install) and fitting labels onto their rolls: turned where the
// roll is listed portrait, within a twentieth of an inch of the design,
// inside the custom size range the driver states, and refused with advice
// where nothing fits.

#include "printing/printer_ppd.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "printing/printer_page_sizes.h"

namespace parcelo::printing {
namespace {

// Debian's DYMO LabelWriter 450.
constexpr const char* kDymo450Ppd = R"(*PPD-Adobe: "4.3"
*LandscapeOrientation: Minus90
*OpenUI *PageSize: PickOne
*DefaultPageSize: w79h252
*PageSize w162h90/11354 Multi-Purpose: "<</PageSize[162 90]/ImagingBBox null>>setpagedevice"
*PageSize w79h252/30252 Address: "<</PageSize[79 252]/ImagingBBox null>>setpagedevice"
*PageSize w79h252.1/30320 Address: "<</PageSize[79 252]/ImagingBBox null>>setpagedevice"
*PageSize w167h288/30256 Shipping: "<</PageSize[167 288]/ImagingBBox null>>setpagedevice"
*CloseUI: *PageSize
*ImageableArea w162h90/11354 Multi-Purpose: "2.88 4.32 159.12 85.68"
*ImageableArea w79h252/30252 Address: "4.32 4.32 76.08 235.44"
*ImageableArea w79h252.1/30320 Address: "4.32 4.32 76.08 235.44"
*ImageableArea w167h288/30256 Shipping: "4.08 4.32 163.68 271.20"
*PaperDimension w162h90/11354 Multi-Purpose: "162.00 90.00"
*PaperDimension w79h252/30252 Address: "78.96 252.00"
*PaperDimension w79h252.1/30320 Address: "78.96 252.00"
*PaperDimension w167h288/30256 Shipping: "166.56 288.00"
*% Custom page size support
*HWMargins:      0 0 0 0
*CustomPageSize True/Custom Page Size: "pop pop pop <</PageSize[5 -2 roll]>>setpagedevice"
*ParamCustomPageSize Width:        1 points 10 161.28
*ParamCustomPageSize Height:       2 points 10 7680
*ParamCustomPageSize WidthOffset/Width Offset:  3 points 0 0
)";
// The listing and the PPD are joined by keyword, so these names must equal the ones in the
// *PageSize lines above. w79h252 and w79h252.1 both measure 78.96 x 252 points there, and the
// cases below expect the first, which is also the starred default.
constexpr const char* kDymo450Sizes =
    "PageSize/Media Size: w162h90 *w79h252 w79h252.1 w167h288 Custom.WIDTHxHEIGHT\n";

// Brother QL-800 (Debian's ptouch driver).
constexpr const char* kQl800Ppd = R"(*PPD-Adobe: "4.3"
*LandscapeOrientation: Plus90
*HWMargins: 4.32 8.40 4.32 8.4
*CustomPageSize True: "pop pop pop
<</PageSize [ 5 -2 roll ] /ImagingBBox null>>setpagedevice"
*End
*ParamCustomPageSize Width: 1 points 36 100000
*ParamCustomPageSize Height: 2 points 36 100000
*PageSize 29x90mm/29mm x 90mm (1.1" x 3.5"): "<</PageSize[82 255]/ImagingBBox null>>setpagedevice"
*PageSize 62x29mm/62mm x 29mm (2.3" x 1.1"): "<</PageSize[176 82]/ImagingBBox null>>setpagedevice"
*ImageableArea 29x90mm/29mm x 90mm (1.1" x 3.5"): "4.32 8.40 77.68 246.60"
*ImageableArea 62x29mm/62mm x 29mm (2.3" x 1.1"): "4.32 8.40 171.68 73.60"
*PaperDimension 29x90mm/29mm x 90mm (1.1" x 3.5"): "82 255"
*PaperDimension 62x29mm/62mm x 29mm (2.3" x 1.1"): "176 82"
)";
// The keywords are in millimetres but the PPD gives whole points. The expected messages follow the
// PPD: 82/72 and 255/72 give 1.139 x 3.542 in, where 29 mm itself would give 1.142.
constexpr const char* kQl800Sizes = "PageSize/Page Size: 29x90mm *62x29mm Custom.WIDTHxHEIGHT\n";

// CUPS's sample DYMO driver: named sizes only, no direction stated.
constexpr const char* kSampleDymoPpd = R"(*PPD-Adobe: "4.3"
*PageSize w81h252/Address: "<</PageSize[81 252]>>setpagedevice"
*ImageableArea w81h252/Address: "2 14.89999961853 79 237.100006103516"
*PaperDimension w81h252/Address: "81 252"
)";

// Checks the parser by itself, one driver style at a time, before the fitting tests rely on what
// it reads.
TEST(PrinterPpdTest, ReadsSizesPrintableAreasCustomRangeAndDirection) {
    const PrinterPpd dymo = parse_ppd(kDymo450Ppd);
    EXPECT_EQ(dymo.landscape, LandscapeTurn::Minus90);
    // The lookup takes the exact keyword and hands back a pointer, so the result has to be checked
    // for null before use.
    const PpdMedium* roll = dymo.find("w79h252");
    ASSERT_NE(roll, nullptr);
    EXPECT_EQ(roll->text, "30252 Address");
    // The width comes from *PaperDimension (78.96), not from the 79 in the keyword or in the
    // setpagedevice code.
    EXPECT_DOUBLE_EQ(*roll->width_points, 78.96);
    EXPECT_DOUBLE_EQ(*roll->height_points, 252);
    ASSERT_TRUE(roll->margins.has_value());
    EXPECT_DOUBLE_EQ(roll->margins->left, 4.32);
    EXPECT_DOUBLE_EQ(roll->margins->bottom, 4.32);
    // *ImageableArea gives the left, bottom, right and top edges measured from the lower left
    // corner, so the far margins are differences: 78.96 - 76.08 = 2.88 and 252 - 235.44 = 16.56.
    // Subtraction leaves rounding noise, hence the tolerance.
    EXPECT_NEAR(roll->margins->right, 2.88, 1e-9);
    EXPECT_NEAR(roll->margins->top, 16.56, 1e-9);
    ASSERT_TRUE(dymo.custom.has_value());
    // The last two numbers of a *ParamCustomPageSize line are the smallest and largest value in
    // points. 161.28 points is 2.24 in, the width limit that the refusal messages quote.
    EXPECT_DOUBLE_EQ(dymo.custom->max_width, 161.28);
    EXPECT_DOUBLE_EQ(dymo.custom->max_height, 7680);

    // This driver states its custom size support before its named sizes, and the quoted code of
    // *CustomPageSize runs over two lines, so the parser has to get past both to reach the rest.
    const PrinterPpd ql = parse_ppd(kQl800Ppd);
    EXPECT_EQ(ql.landscape, LandscapeTurn::Plus90);
    ASSERT_TRUE(ql.custom.has_value());
    EXPECT_DOUBLE_EQ(ql.custom->min_width, 36);
    // *HWMargins lists left, bottom, right and top, so the second number, 8.40, is the bottom
    // margin for custom sizes.
    EXPECT_DOUBLE_EQ(ql.custom->margins.bottom, 8.4);

    // A Latin-1 PPD's text still reaches the page as valid UTF-8.
    const PrinterPpd latin = parse_ppd("*PageSize w72h72/Etiquette \xE9t\xE9: \"\"\n");
    // Each byte that is not valid UTF-8 becomes one replacement character, so the two \xE9 bytes
    // give two of them and the letters between survive.
    EXPECT_EQ(latin.find("w72h72")->text, "Etiquette \uFFFDt\uFFFD");

    const PrinterPpd sample = parse_ppd(kSampleDymoPpd);
    EXPECT_EQ(sample.landscape, LandscapeTurn::Plus90);  // the PPD format's default
    // Without a *CustomPageSize entry the range stays empty, which is not the same as a range of
    // zero.
    EXPECT_FALSE(sample.custom.has_value());
}

// One label tried on one driver. The PPD and the listing describe the same queue and have to be
// given as a pair.
struct FitCase {
    const char* name;
    const char* ppd;
    const char* sizes;
    LabelSize label;
    // Automatic may turn the label where that helps, while AsDesigned and Turned each allow one
    // orientation only.
    FeedDirection feed;
    LabelFit fit;
    bool turned;
    // Stays empty for a custom size, whose medium has no keyword, and is not compared when the
    // outcome is Missing.
    const char* keyword;
    std::string message;
};

TEST(PrinterPpdTest, FitsLabelsOntoTheRollsOfRealDrivers) {
    // The rows fix the order of choice. A named size in either orientation beats a custom size: on
    // the QL-800, 3.5 x 1.1 in is 252 x 79.2 points and would fit the custom range upright, yet
    // the turned 82 x 255 roll wins, being 2.8 and 3 points off. Among custom sizes upright comes
    // first: 2 x 1 stays upright, while 3 x 1 is 216 points wide, over the 161.28 limit, and is
    // turned. With Turned, 2.25 x 1.25 may not use w162h90, which matches it only upright.
    const std::vector<FitCase> cases = {
        {"DYMO 450: an address label turned onto the 30252 roll",
         kDymo450Ppd,
         kDymo450Sizes,
         {3.5, 1.125},
         FeedDirection::Automatic,
         LabelFit::NamedSize,
         true,
         "w79h252",
         "Printer P offers 3.5 × 1.125 in labels as 30252 Address (1.097 × 3.5 in); it prints "
         "turned."},
        {"DYMO 450: as designed it would be cut short, so it is refused",
         kDymo450Ppd,
         kDymo450Sizes,
         {3.5, 1.125},
         FeedDirection::AsDesigned,
         LabelFit::Missing,
         false,
         "",
         "Printer P cannot print 3.5 × 1.125 in labels. It takes custom sizes from 0.139 × 0.139 "
         "in to 2.24 × 106.667 in. Choose 30252 Address (1.097 × 3.5 in), printed turned, and "
         "set Feed direction to Automatic."},
        {"DYMO 450: within the custom range, upright",
         kDymo450Ppd,
         kDymo450Sizes,
         {2, 1},
         FeedDirection::Automatic,
         LabelFit::CustomSize,
         false,
         "",
         "Printer P prints 2 × 1 in labels as a custom size."},
        {"DYMO 450: too wide for a custom size, so a custom size turned",
         kDymo450Ppd,
         kDymo450Sizes,
         {3, 1},
         FeedDirection::Automatic,
         LabelFit::CustomSize,
         true,
         "",
         "Printer P prints 3 × 1 in labels as a custom size; it prints turned."},
        {"DYMO 450: too wide either way, no roll of its size",
         kDymo450Ppd,
         kDymo450Sizes,
         {3, 2.5},
         FeedDirection::Automatic,
         LabelFit::Missing,
         false,
         "",
         "Printer P cannot print 3 × 2.5 in labels. It takes custom sizes from 0.139 × 0.139 in "
         "to 2.24 × 106.667 in. Choose 30256 Shipping (2.313 × 4 in), printed turned."},
        {"DYMO 450: turned on purpose",
         kDymo450Ppd,
         kDymo450Sizes,
         {2.25, 1.25},
         FeedDirection::Turned,
         LabelFit::CustomSize,
         true,
         "",
         "Printer P prints 2.25 × 1.25 in labels as a custom size; it prints turned."},
        {"QL-800: DK-1201 turned",
         kQl800Ppd,
         kQl800Sizes,
         {3.5, 1.1},
         FeedDirection::Automatic,
         LabelFit::NamedSize,
         true,
         "29x90mm",
         "Printer P offers 3.5 × 1.1 in labels as 29mm x 90mm (1.1\" x 3.5\") (1.139 × 3.542 in); "
         "it prints turned."},
        {"QL-800: DK-1209 upright",
         kQl800Ppd,
         kQl800Sizes,
         {2.4, 1.1},
         FeedDirection::Automatic,
         LabelFit::NamedSize,
         false,
         "62x29mm",
         "Printer P offers 2.4 × 1.1 in labels as 62mm x 29mm (2.3\" x 1.1\") (2.444 × 1.139 in)."},
        {"sample DYMO: named sizes only",
         kSampleDymoPpd,
         "PageSize/Media Size: *w81h252\n",
         {3, 1},
         FeedDirection::Automatic,
         LabelFit::Missing,
         false,
         "",
         "Printer P cannot print 3 × 1 in labels. Choose Address (1.125 × 3.5 in), printed "
         "turned."},
    };
    for (const FitCase& c : cases) {
        const PrinterPpd ppd = parse_ppd(c.ppd);
        // Passing the PPD is what brings the driver's own size text, its measured dimensions and
        // its custom range into the answer.
        const LabelFitCheck check =
            check_label_fit("P", parse_page_sizes(c.sizes), c.label, &ppd, c.feed);
        EXPECT_EQ(check.fit, c.fit) << c.name;
        EXPECT_EQ(check.turned, c.turned) << c.name;
        EXPECT_EQ(check.message, c.message) << c.name;
        // The driver's landscape direction is reported for every outcome, refusals included.
        EXPECT_EQ(check.landscape, ppd.landscape) << c.name;
        if (c.fit == LabelFit::Missing) {
            EXPECT_FALSE(check.medium.has_value()) << c.name;
            // A refusal has no medium, so there is no keyword left to compare.
            continue;
        }
        ASSERT_TRUE(check.medium.has_value()) << c.name;
        EXPECT_EQ(check.medium->keyword, c.keyword) << c.name;
    }
}

TEST(PrinterPpdTest, TheMediumCarriesItsExactSizeAndPrintableArea) {
    const PrinterPpd ppd = parse_ppd(kDymo450Ppd);
    // The feed direction is left to its default, which lets the label turn here as Automatic does.
    const LabelFitCheck check =
        check_label_fit("P", parse_page_sizes(kDymo450Sizes), {3.5, 1.125}, &ppd);
    const core::Json answer = label_fit_json(check);
    EXPECT_EQ(answer.at("fit"), "named");
    EXPECT_EQ(answer.at("turned"), true);
    EXPECT_EQ(answer.at("landscape"), "minus90");
    // The medium keeps the roll's own portrait sides although the label is turned, so a 3.5 in
    // wide label reports a height of 3.5. The values are points divided by 72 and are not rounded
    // as they are in the message.
    EXPECT_DOUBLE_EQ(answer.at("medium").at("widthInches").get<double>(), 78.96 / 72);
    EXPECT_DOUBLE_EQ(answer.at("medium").at("heightInches").get<double>(), 3.5);
    // Margins are converted to inches as well: 16.56 / 72 = 0.23.
    EXPECT_DOUBLE_EQ(answer.at("medium").at("margins").at("top").get<double>(), 16.56 / 72);
    // The roll is 78.96 points wide and the label needs 81. That gap of 2.04 is inside the limit
    // for a fit but more than the one point allowed for an exact match.
    EXPECT_FALSE(check.exact);

    const PrinterPpd ql = parse_ppd(kQl800Ppd);
    // 3 x 1 in is 216 x 72 points. Neither named roll comes close in either orientation, but both
    // sides lie between 36 and 100000, so a custom size is used.
    const LabelFitCheck custom = check_label_fit("P", parse_page_sizes(kQl800Sizes), {3, 1}, &ql);
    EXPECT_EQ(custom.fit, LabelFit::CustomSize);
    EXPECT_DOUBLE_EQ(custom.medium->margins.top, 8.4);  // the driver's margins for custom sizes
    // With no listing the fit is Unknown and there is no medium. The member is still written, as
    // null, so a reader can rely on finding it.
    EXPECT_TRUE(
        label_fit_json(check_label_fit("P", parse_page_sizes(""), {2, 1})).at("medium").is_null());
}

TEST(PrinterPpdTest, ReadsTheQueuesFileAndNothingElse) {
    // The test run's seed is part of the folder name, which makes it unlikely that two runs meet
    // in the shared temporary directory.
    const auto folder =
        std::filesystem::temp_directory_path() /
        ("parcelo-ppd-test-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
    std::filesystem::create_directories(folder);
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the file is read back.
    std::ofstream(folder / "DYMO_450.ppd") << kDymo450Ppd;
    const auto read = read_printer_ppd(folder, "DYMO_450");
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->landscape, LandscapeTurn::Minus90);
    // A queue without a file of its own name gives an empty result, even though another queue's
    // PPD lies in the same folder.
    EXPECT_FALSE(read_printer_ppd(folder, "Raw_Queue").has_value());
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace parcelo::printing
