/*
 * These tests run save_packing_list_csv, which takes CSV text and a suggested file name and
 * answers with the saved path or an error message. The fixture supplies a downloads folder and a
 * sample list; each test saves into that folder, then looks at both the answer and what is on
 * disk. Together they fix the file's bytes, mode and name, the order in which bad input is
 * refused, and what remains when a file cannot be created or fully written.
 */
#include "printing/packing_list_export.h"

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

class PackingListExportTest : public ::testing::Test {
  protected:
    PrintingEnvironment env_;
    // What the page writes: a byte order mark, CR LF line ends, UTF-8 names.
    std::string csv_ =
        "\xEF\xBB\xBF"
        "Buyer number,Buyer,Items,Labels printed,Item names\r\n1,Ren\xC3\xA9,2,1,\"Lot A; Lot "
        "\"\"B\"\"\"\r\n";
};

TEST_F(PackingListExportTest, SavesTheTextByteForByteUnderANewName) {
    // Taken before the save, so the number in the file name, milliseconds since the epoch, can't
    // be smaller than this.
    const auto before = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    auto saved = save_packing_list_csv(csv_, "parcelo-packing-list-2026-12-14.csv");
    ASSERT_TRUE(saved.has_value()) << saved.error();

    const std::filesystem::path path(*saved);
    EXPECT_TRUE(path.is_absolute());
    EXPECT_EQ(path.parent_path(), env_.downloads());
    std::smatch match;
    const std::string name = path.filename().string();
    ASSERT_TRUE(
        std::regex_match(name, match, std::regex("parcelo-packing-list-2026-12-14-([0-9]+)\\.csv")))
        << name;
    EXPECT_GE(std::stoll(match[1]), before);
    EXPECT_EQ(testing::read_file(path), csv_);

    struct stat status {};
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    // umask can only be read by setting it, so it is set to 0 and put back at once. With a mask of
    // 022 the expected mode is 0666 & ~022 = 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(status.st_mode & 0777, 0666 & ~mask);
}

TEST_F(PackingListExportTest, NamesFollowTheLabelPdfRules) {
    struct Case {
        std::string suggested;
        std::optional<std::string> pattern;  // nothing: "Invalid CSV filename"
    };
    // A name that doesn't end in lower-case ".csv" is replaced by the default stem, while one that
    // does but has a bad stem is an error. The stem must hold 1 to 100 characters, and a blank,
    // slash or further dot in it is refused.
    const std::vector<Case> cases = {
        {"show_12.csv", "show_12-[0-9]+\\.csv"},
        {"list.CSV", "parcelo-packing-list-[0-9]+\\.csv"},
        {"list.pdf", "parcelo-packing-list-[0-9]+\\.csv"},
        {"", "parcelo-packing-list-[0-9]+\\.csv"},
        {std::string(100, 'a') + ".csv", std::string(100, 'a') + "-[0-9]+\\.csv"},
        {".csv", std::nullopt},
        {std::string(101, 'a') + ".csv", std::nullopt},
        {"my list.csv", std::nullopt},
        {"../list.csv", std::nullopt},
        {"list.v2.csv", std::nullopt},
    };
    for (const auto& c : cases) {
        auto saved = save_packing_list_csv(csv_, c.suggested);
        if (c.pattern) {
            ASSERT_TRUE(saved.has_value()) << c.suggested << ": " << saved.error();
            EXPECT_TRUE(std::regex_match(std::filesystem::path(*saved).filename().string(),
                                         std::regex(*c.pattern)))
                << c.suggested << " saved as " << *saved;
            // The next case may fall into the same millisecond under the same stem.
            std::filesystem::remove(*saved);
        } else {
            ASSERT_FALSE(saved.has_value()) << c.suggested;
            EXPECT_EQ(saved.error(), "Invalid CSV filename") << c.suggested;
        }
    }
    // Seen from home/Downloads, "../list.csv" would land here.
    EXPECT_FALSE(std::filesystem::exists(env_.root() / "home/list.csv"));
}

TEST_F(PackingListExportTest, ChecksInOrderTextThenFolderThenName) {
    struct Case {
        std::string name;
        std::string csv;
        std::string suggested;
        std::string downloads;  // relative to the test's root
        std::string message;
    };
    testing::write_file(env_.root() / "a-file", "not a folder");
    // Some cases break two rules at once, so the message shows which check comes first: empty text
    // wins over a missing folder, and a missing folder wins over a bad name.
    const std::vector<Case> cases = {
        {"empty, no folder", "", "x.csv", "missing", "Invalid CSV or file larger than 10 MB"},
        {"too large", std::string(10'000'001, 'x'), "x.csv", "home/Downloads",
         "Invalid CSV or file larger than 10 MB"},
        {"missing folder, bad name", csv_, "my list.csv", "missing", "Downloads folder not found"},
        {"folder is a file", csv_, "x.csv", "a-file", "Downloads folder not found"},
        {"bad name", csv_, "my list.csv", "home/Downloads", "Invalid CSV filename"},
    };
    for (const auto& c : cases) {
        test_support::ScopedEnv downloads("XDG_DOWNLOAD_DIR", (env_.root() / c.downloads).c_str());
        auto saved = save_packing_list_csv(c.csv, c.suggested);
        ASSERT_FALSE(saved.has_value()) << c.name;
        EXPECT_EQ(saved.error(), c.message) << c.name;
    }
    EXPECT_FALSE(std::filesystem::exists(env_.root() / "missing"));  // never created
    EXPECT_THAT(env_.files_in(env_.downloads()), IsEmpty());

    // The limit is inclusive and counts a megabyte as 1,000,000 bytes: 10,000,000 bytes are saved,
    // while the 10,000,001 above are refused.
    auto largest = save_packing_list_csv(std::string(10'000'000, 'x'), "x.csv");
    EXPECT_TRUE(largest.has_value()) << largest.error();
}

TEST_F(PackingListExportTest, NeverReplacesAnExistingFile) {
    // The final name depends on the millisecond of the save, so a whole span of names is occupied
    // beforehand. The save has to happen within that span.
    env_.take_export_names_of_next_ten_seconds("taken", "csv");
    auto saved = save_packing_list_csv(csv_, "taken.csv");
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error(), "Could not create CSV: File exists (os error 17)");
    // Reading "mine" everywhere shows that no existing file was overwritten or cut short.
    for (const auto& file : env_.files_in(env_.downloads())) {
        ASSERT_EQ(testing::read_file(file), "mine") << file;
    }
}

TEST_F(PackingListExportTest, AFailedWriteLeavesNoFileBehind) {
    // Declared outside the block so that the result is still there once the size limit has ended.
    std::optional<std::expected<std::string, std::string>> saved;
    {
        // Half the text fits, so the write fails part way instead of at the start. A limit as
        // large as the text would let the save succeed.
        testing::FileSizeLimit disk_nearly_full(csv_.size() / 2);
        saved = save_packing_list_csv(csv_, "parcelo-packing-list-2026-12-14.csv");
    }
    ASSERT_FALSE(saved->has_value());
    EXPECT_EQ(saved->error(), "Could not save CSV: File too large (os error 27)");
    // The error is the one for saving, not for creating, so a partly written file has to be gone
    // again by now.
    EXPECT_THAT(env_.files_in(env_.downloads()), IsEmpty());
}

}  // namespace
}  // namespace parcelo::printing
