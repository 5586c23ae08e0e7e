/*
 * Checks how a label PDF is saved to the Downloads folder: which file stem a suggested name
 * yields, and what save_label_pdf then writes or refuses. Both return an expected, so each test
 * looks at a value or at the exact error text. The saving tests work on real files in the folders
 * of env_ and afterwards list the Downloads folder, so a leftover or replaced file shows up there
 * even when the returned error is right.
 */
#include "printing/label_export.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <regex>

#include "file_size_limit.h"
#include "printing_environment.h"

namespace parcelo::printing {
namespace {

using ::testing::IsEmpty;
using testing::PrintingEnvironment;

class LabelExportTest : public ::testing::Test {
  protected:
    PrintingEnvironment env_;
    // 2048 bytes lie well above the 100-byte minimum and above the 1024-byte limit that the
    // failed-write test sets; below that limit the write there would succeed.
    std::vector<std::uint8_t> pdf_ = testing::pdf_of_size(2048);
};

TEST_F(LabelExportTest, StemsFromSuggestedNames) {
    struct Case {
        std::string suggested;
        std::optional<std::string> stem;  // nothing: "Invalid PDF filename"
    };
    // Three outcomes are told apart. A name that does not end in a lowercase ".pdf" is not an
    // error but gets the default stem, which is why "label.PDF" passes. With the ending removed, 1
    // to 100 characters may remain: ".pdf" leaves none and 101 are too many. Spaces, slashes,
    // further dots and non-ASCII bytes are refused, not replaced.
    const std::vector<Case> cases = {
        {"tolvane-label-2x1in-test.pdf", "tolvane-label-2x1in-test"},
        {"tolvane-label-4x6in-order_17.pdf", "tolvane-label-4x6in-order_17"},
        {"label.PDF", "tolvane-label"},
        {"label", "tolvane-label"},
        {"", "tolvane-label"},
        {std::string(100, 'a') + ".pdf", std::string(100, 'a')},
        {".pdf", std::nullopt},
        {std::string(101, 'a') + ".pdf", std::nullopt},
        {"my label.pdf", std::nullopt},
        {"../x.pdf", std::nullopt},
        {"a/b.pdf", std::nullopt},
        {"label.v2.pdf", std::nullopt},
        {"\xC3\xA9tiquette.pdf", std::nullopt},
    };
    for (const auto& c : cases) {
        auto stem = export_stem(c.suggested);
        if (c.stem) {
            ASSERT_TRUE(stem.has_value()) << c.suggested;
            EXPECT_EQ(*stem, *c.stem);
        } else {
            ASSERT_FALSE(stem.has_value()) << c.suggested;
            EXPECT_EQ(stem.error(), "Invalid PDF filename");
        }
    }
}

TEST_F(LabelExportTest, SavesANewFileNamedByStemAndMilliseconds) {
    // Taken before the call, so the milliseconds in the file's name can be equal to it but not
    // smaller.
    const auto before = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    auto saved = save_label_pdf(pdf_, "tolvane-label-2x1in-test.pdf");
    ASSERT_TRUE(saved.has_value()) << saved.error();

    const std::filesystem::path path(*saved);
    EXPECT_TRUE(path.is_absolute());
    EXPECT_EQ(path.parent_path(), env_.downloads());
    std::smatch match;
    const std::string name = path.filename().string();
    ASSERT_TRUE(
        std::regex_match(name, match, std::regex("tolvane-label-2x1in-test-([0-9]+)\\.pdf")))
        << name;
    EXPECT_GE(std::stoll(match[1]), before);
    EXPECT_EQ(testing::read_file(path), testing::as_text(pdf_));

    struct stat status {};
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    // umask can only be read by setting it, so it is set to 0 and put back at once. The expected
    // mode follows from it: with a mask of 022, 0666 becomes 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(status.st_mode & 0777, 0666 & ~mask);

    auto defaulted = save_label_pdf(testing::pdf_of_size(100), "label.PDF");
    ASSERT_TRUE(defaulted.has_value()) << defaulted.error();
    EXPECT_TRUE(std::regex_match(std::filesystem::path(*defaulted).filename().string(),
                                 std::regex("tolvane-label-[0-9]+\\.pdf")));
}

TEST_F(LabelExportTest, ChecksInOrderPdfThenFolderThenName) {
    struct Case {
        std::string name;
        std::vector<std::uint8_t> pdf;
        std::string suggested;
        std::string downloads;  // relative to the test's root
        std::string message;
    };
    auto no_hyphen = testing::pdf_of_size(300);
    no_hyphen[4] = ' ';
    testing::write_file(env_.root() / "a-file", "not a folder");
    // The cases with two faults prove the order, since only the first check's message comes back.
    // 99 bytes with a missing folder reports the PDF, and a bad name with a missing folder reports
    // the folder.
    const std::vector<Case> cases = {
        {"99 bytes, no folder", testing::pdf_of_size(99), "x.pdf", "missing",
         "Invalid PDF or file larger than 10 MB"},
        {"too large", testing::pdf_of_size(10'000'001), "x.pdf", "home/Downloads",
         "Invalid PDF or file larger than 10 MB"},
        {"not a PDF", no_hyphen, "x.pdf", "home/Downloads",
         "Invalid PDF or file larger than 10 MB"},
        {"missing folder, bad name", pdf_, "my label.pdf", "missing", "Downloads folder not found"},
        {"folder is a file", pdf_, "x.pdf", "a-file", "Downloads folder not found"},
        {"bad name", pdf_, "my label.pdf", "home/Downloads", "Invalid PDF filename"},
    };
    for (const auto& c : cases) {
        test_support::ScopedEnv downloads("XDG_DOWNLOAD_DIR", (env_.root() / c.downloads).c_str());
        auto saved = save_label_pdf(c.pdf, c.suggested);
        ASSERT_FALSE(saved.has_value()) << c.name;
        EXPECT_EQ(saved.error(), c.message) << c.name;
    }
    EXPECT_FALSE(std::filesystem::exists(env_.root() / "missing"));  // never created
    EXPECT_THAT(env_.files_in(env_.downloads()), IsEmpty());
}

TEST_F(LabelExportTest, NeverReplacesAnExistingFile) {
    // The name holds the millisecond of the save, which a test cannot know beforehand, so a whole
    // span of names is occupied. The save has to fall within that span to meet an existing file.
    env_.take_export_names_of_next_ten_seconds("taken", "pdf");
    auto saved = save_label_pdf(pdf_, "taken.pdf");
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error(), "Could not create PDF: File exists (os error 17)");
    for (const auto& file : env_.files_in(env_.downloads())) {
        ASSERT_EQ(testing::read_file(file), "mine") << file;
    }
}

TEST_F(LabelExportTest, AFailedWriteLeavesNoFileBehind) {
    std::optional<std::expected<std::string, std::string>> saved;
    {
        // The limit ends with this block, before the checks below, because it applies to every
        // file the process writes. Of the 2048 bytes only the first 1024 fit, so the file already
        // exists when the write fails and has to be removed again.
        testing::FileSizeLimit disk_nearly_full(1024);
        saved = save_label_pdf(pdf_, "tolvane-label-2x1in-test.pdf");
    }
    ASSERT_FALSE(saved->has_value());
    // "Could not save" marks a failure after the file was created; a failure to create it reads
    // "Could not create PDF", as in the test above.
    EXPECT_EQ(saved->error(), "Could not save PDF: File too large (os error 27)");
    EXPECT_THAT(env_.files_in(env_.downloads()), IsEmpty());
}

}  // namespace
}  // namespace parcelo::printing
