/*
 * Tests ShowHistory, which files finished jobs into one JSON file per show and keeps an index of
 * figures beside them. Jobs go in through archive(), with a show's start and end or with neither,
 * in which case their own times decide the show; list(), load() and find_orders() read them back.
 * The times are small made-up numbers, so it is easy to see which show a job falls in. The
 * remaining tests cover file modes, a missing index, a failed write and refused jobs.
 */
#include "printing/show_history.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/durable_file.h"
#include "printing_environment.h"

namespace parcelo::printing {
namespace {

using core::Json;
using testing::PrintingEnvironment;

// The defaults describe a label that counts as printed: submitted and completed. Members in extra
// replace defaults of the same name or are added, so a test states only what differs.
Json printed(const std::string& id, std::int64_t received_at, Json extra = Json::object()) {
    Json job = {{"id", id},
                {"buyer", "buyer of " + id},
                {"status", "submitted"},
                {"receivedAt", received_at},
                {"cupsStatus", "completed"},
                {"item", "Lot"}};
    job.update(extra);
    return job;
}

// Parses the returned text so that tests can look at single members instead of comparing whole
// strings.
Json answer(const std::expected<core::JsonText, std::string>& text) {
    EXPECT_TRUE(text) << text.error();
    return Json::parse(text->text());
}

class ShowHistoryTest : public ::testing::Test {
  protected:
    std::filesystem::path folder() const { return env_.app_data() / "show-history-v1"; }
    PrintingEnvironment env_;
    ShowHistory history_;
};

// Walks one history through its normal life: two named shows, two jobs without a show, then the
// reading calls and a repeated archive.
TEST_F(ShowHistoryTest, FilesJobsByShowListsTheFiguresAndLoadsAShow) {
    Json first = Json::array({printed("100", 1000), printed("101", 1500)});
    EXPECT_EQ(answer(history_.archive(first, 900, 2000))["archived"], 2);
    // A reprint copy counts as a label of the same order.
    Json second = Json::array({printed("200", 2500),
                               printed("REPRINT-1-abcdef", 2600, {{"originalOrderId", "200"}}),
                               printed("201", 2700, {{"cupsStatus", "unknown"}})});
    answer(history_.archive(second, 2000, 3000));
    // Without a show, each job goes to the show it falls in; earlier ones to 0.
    answer(history_.archive(Json::array({printed("102", 1800), printed("050", 10)}), std::nullopt,
                            std::nullopt));

    // The newest show comes first. Job 102 at 1800 lies between 900 and 2000 and joins that show;
    // job 050 at 10 precedes both shows and lands in show 0, which makes three.
    Json shows = answer(history_.list());
    ASSERT_EQ(shows.size(), 3u);
    EXPECT_EQ(shows[0]["showStart"], 2000);
    // Three jobs but two orders, as the reprint belongs to 200. The labels are also two: 200 and
    // its reprint, while 201 has an unknown print status.
    EXPECT_EQ(shows[0]["orders"], 2);
    EXPECT_EQ(shows[0]["labelsPrinted"], 2);
    EXPECT_EQ(shows[1]["showStart"], 900);
    EXPECT_EQ(shows[1]["orders"], 3);
    EXPECT_EQ(shows[2]["showStart"], 0);

    Json loaded = answer(history_.load(900));
    EXPECT_EQ(loaded["showEnd"], 2000);
    ASSERT_EQ(loaded["jobs"].size(), 3u);
    EXPECT_EQ(loaded["jobs"][2]["id"], "102");

    // Archiving a job again (after a crash between history and queue)
    // replaces it: one copy only.
    answer(history_.archive(Json::array({printed("100", 1000)}), 900, std::nullopt));
    EXPECT_EQ(answer(history_.load(900))["jobs"].size(), 3u);

    // Order 999 was never archived. It is left out of the result and does not make the call fail.
    Json found = answer(history_.find_orders({"200", "101", "999"}));
    ASSERT_EQ(found.size(), 2u);
    EXPECT_FALSE(std::filesystem::exists(folder() / "show-900.json.tmp"));
    auto file = core::read_whole_file(folder() / "show-900.json");
    ASSERT_TRUE(file);
    EXPECT_TRUE(file->starts_with(R"({"format":"parcelo-show-history-v1","showStart":900,)"));
}

// Counted and placed as the page does: a label is printed only when its job
// was submitted and completed, and a reprint copy without a receipt time
// belongs to the show in which it was made, not to its order's time of sale.
TEST_F(ShowHistoryTest, CountsPrintedLabelsAndPlacesCopiesAsThePageDoes) {
    // Archiving an empty list still records the show and its bounds, which gives the jobs below
    // two shows to be sorted into.
    answer(history_.archive(Json::array(), 900, 2000));
    answer(history_.archive(Json::array(), 2000, 3000));
    // The two times point to different shows: createdAt 1000 to the one from 900, reprintedAt 2500
    // to the one from 2000. The later show must win.
    Json copy = {{"id", "REPRINT-2500-abcdef"},
                 {"originalOrderId", "SIM-1"},
                 {"buyer", "b"},
                 {"status", "submitted"},
                 {"cupsStatus", "completed"},
                 {"createdAt", 1000},
                 {"reprintedAt", 2500},
                 {"reprint", true}};
    // Completed, but with status "tested", so it counts as a job and not as a printed label.
    // Having no receipt time, it is placed by createdAt 1100.
    Json tested = {{"id", "SIM-2"},
                   {"buyer", "b"},
                   {"status", "tested"},
                   {"cupsStatus", "completed"},
                   {"createdAt", 1100}};
    answer(history_.archive(Json::array({copy, tested}), std::nullopt, std::nullopt));

    Json shows = answer(history_.list());
    ASSERT_EQ(shows.size(), 2u);
    EXPECT_EQ(shows[0]["showStart"], 2000);
    EXPECT_EQ(shows[0]["jobs"], 1);
    EXPECT_EQ(shows[0]["labelsPrinted"], 1);
    EXPECT_EQ(shows[1]["showStart"], 900);
    EXPECT_EQ(shows[1]["jobs"], 1);
    EXPECT_EQ(shows[1]["labelsPrinted"], 0);
}

TEST_F(ShowHistoryTest, TheFolderAndItsFilesAreTheOwnersAloneWhateverTheMask) {
    // A mask of 0 removes no permission bits, so the modes checked below must come from the code
    // itself. The mask belongs to the process and is put back before anything is asserted.
    const mode_t mask = ::umask(0);
    auto archived = history_.archive(Json::array({printed("100", 1000)}), 900, 2000);
    ::umask(mask);
    answer(archived);
    auto mode_of = [](const std::filesystem::path& path) {
        struct stat status {};
        EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
        // Keeps the permission bits and drops the file type, which st_mode also carries.
        return status.st_mode & 0777;
    };
    EXPECT_EQ(mode_of(folder()), 0700u);
    EXPECT_EQ(mode_of(folder() / "show-900.json"), 0600u);
    EXPECT_EQ(mode_of(folder() / "index.json"), 0600u);
}

TEST_F(ShowHistoryTest, AStaleIndexIsRecomputedFromTheShowFiles) {
    answer(history_.archive(Json::array({printed("100", 1000)}), 900, 2000));
    // The index is derived data: list() must rebuild its figures from the show files and write it
    // again, not report an empty history.
    std::filesystem::remove(folder() / "index.json");
    Json shows = answer(history_.list());
    ASSERT_EQ(shows.size(), 1u);
    EXPECT_EQ(shows[0]["orders"], 1);
    EXPECT_TRUE(std::filesystem::exists(folder() / "index.json"));
}

TEST_F(ShowHistoryTest, AFailedWriteLeavesTheShowAsItWas) {
    answer(history_.archive(Json::array({printed("100", 1000)}), 900, 2000));
    const auto before = core::read_whole_file(folder() / "show-900.json");
    // Fails each rename and stays active to the end of the test. The new content can then exist
    // only under a temporary name, so the show file must keep its old bytes.
    core::ScopedDurableFaultInjector failing(
        [](core::DurableStep step, const std::filesystem::path&) {
            return step == core::DurableStep::Rename ? EIO : 0;
        });
    EXPECT_FALSE(history_.archive(Json::array({printed("101", 1100)}), 900, 2000));
    EXPECT_EQ(core::read_whole_file(folder() / "show-900.json"), before);
}

// The message is the one the queue gives for the same mistake, index from zero included, so a job
// that could not be queued cannot enter the history either.
TEST_F(ShowHistoryTest, RefusesJobsTheQueueWouldRefuse) {
    EXPECT_EQ(history_
                  .archive(Json::array({{{"id", "1"}, {"buyer", "b"}, {"status", "Done"}}}), 0,
                           std::nullopt)
                  .error(),
              "Job 0 has an unrecognized status");
}

}  // namespace
}  // namespace parcelo::printing
