#include "printing/show_history.h"

#include <gtest/gtest.h>

#include "core/durable_file.h"
#include "printing_environment.h"

namespace parcelo::printing {
namespace {

using core::Json;
using testing::PrintingEnvironment;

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

    Json shows = answer(history_.list());
    ASSERT_EQ(shows.size(), 3u);
    EXPECT_EQ(shows[0]["showStart"], 2000);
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

    Json found = answer(history_.find_orders({"200", "101", "999"}));
    ASSERT_EQ(found.size(), 2u);
    EXPECT_FALSE(std::filesystem::exists(folder() / "show-900.json.tmp"));
    auto file = core::read_whole_file(folder() / "show-900.json");
    ASSERT_TRUE(file);
    EXPECT_TRUE(file->starts_with(R"({"format":"parcelo-show-history-v1","showStart":900,)"));
}

TEST_F(ShowHistoryTest, AStaleIndexIsRecomputedFromTheShowFiles) {
    answer(history_.archive(Json::array({printed("100", 1000)}), 900, 2000));
    std::filesystem::remove(folder() / "index.json");
    Json shows = answer(history_.list());
    ASSERT_EQ(shows.size(), 1u);
    EXPECT_EQ(shows[0]["orders"], 1);
    EXPECT_TRUE(std::filesystem::exists(folder() / "index.json"));
}

TEST_F(ShowHistoryTest, AFailedWriteLeavesTheShowAsItWas) {
    answer(history_.archive(Json::array({printed("100", 1000)}), 900, 2000));
    const auto before = core::read_whole_file(folder() / "show-900.json");
    core::ScopedDurableFaultInjector failing(
        [](core::DurableStep step, const std::filesystem::path&) {
            return step == core::DurableStep::Rename ? EIO : 0;
        });
    EXPECT_FALSE(history_.archive(Json::array({printed("101", 1100)}), 900, 2000));
    EXPECT_EQ(core::read_whole_file(folder() / "show-900.json"), before);
}

TEST_F(ShowHistoryTest, RefusesJobsTheQueueWouldRefuse) {
    EXPECT_EQ(history_
                  .archive(Json::array({{{"id", "1"}, {"buyer", "b"}, {"status", "Done"}}}), 0,
                           std::nullopt)
                  .error(),
              "Job 0 has an unrecognized status");
}

}  // namespace
}  // namespace parcelo::printing
