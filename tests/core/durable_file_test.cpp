/*
 * Drives the durable write path, in which new contents go to a temporary file that is then renamed
 * over the target, along with the whole-file reader and the leftover remover that go with it.
 * Outcomes are judged from the file system itself: the target's contents and mode, and whether the
 * temporary name still exists. An injected fault makes a chosen step report an error, so the error
 * path of that step runs on a healthy disk. Each test works in a temporary directory of its own,
 * so the fixed file names never meet between tests.
 */
#include "core/durable_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "test_support/temp_dir.h"

namespace parcelo::core {
namespace {

TEST(DurableFile, ReplacesTargetAndHonoursMode) {
    test_support::TempDir dir;
    auto target = dir.path() / "data.json";
    auto temporary = dir.path() / "data.tmp";
    ASSERT_TRUE(write_file_durably(target, temporary, "old", {}));
    // The second write meets an existing target, so the checks below cover replacing contents and
    // setting the mode in one go.
    ASSERT_TRUE(write_file_durably(target, temporary, "new contents",
                                   {.mode = 0600, .flush_directory = true}));
    EXPECT_EQ(read_whole_file(target).value(), "new contents");
    EXPECT_FALSE(std::filesystem::exists(temporary));
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    // st_mode also holds the file type; masking with 0777 turns a regular file's 0100600 into the
    // 0600 that was asked for.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(DurableFile, ExclusiveCreationRefusesLeftover) {
    test_support::TempDir dir;
    auto temporary = dir.path() / "x.tmp";
    ASSERT_TRUE(write_temporary_file(temporary, "leftover", 0666, false));
    // The last argument asks for exclusive creation. The leftover makes that fail at Create with
    // EEXIST, before a byte is written, which is why the old contents are still there afterwards.
    auto again = write_temporary_file(temporary, "new", 0666, true);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().step, DurableStep::Create);
    EXPECT_EQ(again.error().error_number, EEXIST);
    EXPECT_EQ(read_whole_file(temporary).value(), "leftover");
    // Without exclusivity a leftover is simply overwritten.
    ASSERT_TRUE(write_temporary_file(temporary, "new", 0666, false));
    EXPECT_EQ(read_whole_file(temporary).value(), "new");
}

TEST(DurableFile, InjectedFaultAtEachStepLeavesTargetWhole) {
    for (DurableStep failing : {DurableStep::Create, DurableStep::Write, DurableStep::Flush,
                                DurableStep::Rename, DurableStep::DirectoryFlush}) {
        test_support::TempDir dir;
        auto target = dir.path() / "data.json";
        auto temporary = dir.path() / "data.tmp";
        ASSERT_TRUE(write_file_durably(target, temporary, "previous", {}));
        {
            // The callback answers each step with an errno value, 0 meaning that the step goes
            // ahead. The injector lives only in this inner block, so the write that sets up
            // "previous" and the recovery writes further down run without faults.
            ScopedDurableFaultInjector faults([&](DurableStep step, const std::filesystem::path&) {
                return step == failing ? EIO : 0;
            });
            auto result = write_file_durably(target, temporary, "next", {.flush_directory = true});
            ASSERT_FALSE(result) << durable_step_name(failing);
            EXPECT_EQ(result.error().step, failing);
            EXPECT_EQ(result.error().text(), "Input/output error (os error 5)");
        }
        // A directory flush fails only after the rename has happened.
        const char* expected = failing == DurableStep::DirectoryFlush ? "next" : "previous";
        EXPECT_EQ(read_whole_file(target).value(), expected) << durable_step_name(failing);
        // Nothing is left that would block or confuse the next write.
        EXPECT_FALSE(std::filesystem::exists(temporary)) << durable_step_name(failing);
        // Exclusive creation would fail with EEXIST on any leftover, so success proves the name is
        // free.
        EXPECT_TRUE(write_temporary_file(temporary, "x", 0666, true)) << durable_step_name(failing);
        std::filesystem::remove(temporary);
        EXPECT_TRUE(write_file_durably(target, temporary, "after", {}));
        EXPECT_EQ(read_whole_file(target).value(), "after");
    }
}

TEST(DurableFile, RemovingALeftoverSaysWhetherThereWasOne) {
    test_support::TempDir dir;
    auto leftover = dir.path() / "x.tmp";
    ASSERT_TRUE(write_temporary_file(leftover, "half", 0666, false));
    EXPECT_EQ(remove_leftover_file(leftover), true);
    EXPECT_FALSE(std::filesystem::exists(leftover));
    EXPECT_EQ(remove_leftover_file(leftover), false);
    // A parent folder that does not exist counts as no leftover, not as an error.
    EXPECT_EQ(remove_leftover_file(dir.path() / "absent" / "x.tmp"), false);
}

TEST(DurableFile, ReadReportsMissingFile) {
    test_support::TempDir dir;
    auto missing = read_whole_file(dir.path() / "absent");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), ENOENT);
}

TEST(DurableFile, ReadTakesUpToTheLimitAndRefusesMore) {
    test_support::TempDir dir;
    auto file = dir.path() / "file";
    // Both sides of the limit, and limits below, at and above the reader's
    // own chunk size.
    for (std::size_t limit : {std::size_t{0}, std::size_t{5}, std::size_t{65535},
                              std::size_t{65536}, std::size_t{200000}}) {
        // A file of exactly limit bytes is read and one byte more is refused. With limit 0 an
        // empty file reads as an empty string, while a single byte already gives EFBIG.
        ASSERT_TRUE(write_file_durably(file, dir.path() / "file.tmp", std::string(limit, 'x'), {}));
        EXPECT_EQ(read_whole_file(file, limit).value().size(), limit) << limit;
        ASSERT_TRUE(
            write_file_durably(file, dir.path() / "file.tmp", std::string(limit + 1, 'x'), {}));
        auto over = read_whole_file(file, limit);
        ASSERT_FALSE(over) << limit;
        EXPECT_EQ(over.error(), EFBIG) << limit;
        // Read without a limit of its own, the same file comes back whole, so the refusal above
        // came from the limit and not from the file.
        EXPECT_EQ(read_whole_file(file).value().size(), limit + 1) << limit;
    }
}

}  // namespace
}  // namespace parcelo::core
