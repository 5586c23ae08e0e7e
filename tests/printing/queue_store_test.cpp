/*
 * Exercises QueueStore against real files: what a save writes, which inputs it refuses, and what
 * remains on disk when a step fails. The protocol under test is optimistic: a caller loads a
 * revision, passes it to save() with the new job list, and gets the next revision back, or an
 * error text if the file has moved on. Most tests compare the exact bytes of the queue file and
 * its ".bak" sibling before and after a call. Faults are injected through the durable file layer,
 * so the store runs its normal path up to the failing step.
 */
#include "printing/queue_store.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "core/durable_file.h"
#include "printing_environment.h"

namespace parcelo::printing {
namespace {

using core::Json;
using ::testing::HasSubstr;
using testing::PrintingEnvironment;
using ::testing::StartsWith;

// The status is taken as given, valid or not, so the same helper builds jobs the store must
// refuse.
Json job(const std::string& id, const std::string& status = "pending") {
    return {{"id", id}, {"buyer", "buyer of " + id}, {"status", status}, {"item", "Card #" + id}};
}

// Ids run from "order-0" to "order-(count-1)" and never repeat, so a list from here can break the
// size limit but not the duplicate rule.
Json jobs_of(std::size_t count) {
    Json jobs = Json::array();
    for (std::size_t i = 0; i < count; ++i) jobs.push_back(job("order-" + std::to_string(i)));
    return jobs;
}

// The environment is declared before the store, so the variables already point into the temporary
// root when the store is constructed, and the store is destroyed first.
class QueueStoreTest : public ::testing::Test {
  protected:
    // The placeholder lets a comparison fail with a readable value when the file is missing, where
    // "" would look like an empty file.
    std::string queue_bytes() const {
        return testing::read_file(env_.queue_file()).value_or("<absent>");
    }
    // Goes around the store, as another process would. The folder is created first because the
    // environment leaves it out.
    void write_queue(std::string_view text) {
        std::filesystem::create_directories(env_.app_data());
        testing::write_file(env_.queue_file(), text);
    }
    // concat() extends the file name itself, giving "print-queue-v1.json.bak"; operator/ would
    // name an entry inside the queue file.
    std::filesystem::path sibling(const char* suffix) const {
        return std::filesystem::path(env_.queue_file()).concat(suffix);
    }

    PrintingEnvironment env_;
    QueueStore store_;
};

// Follows the revision through three saves: each passes the number the previous one returned, 0 to
// 1, 1 to 2, 2 to 3, and the backup stays exactly one version behind.
TEST_F(QueueStoreTest, FirstStartThenSavesThatKeepABackupOfThePreviousVersion) {
    auto first = store_.load();
    ASSERT_TRUE(first.has_value()) << first.error();
    EXPECT_FALSE(first->exists);
    EXPECT_EQ(first->revision, 0u);
    EXPECT_EQ(first->jobs, Json::array());
    EXPECT_FALSE(first->backup_exists);
    EXPECT_FALSE(std::filesystem::exists(env_.app_data()));  // a load creates nothing

    // A queue that does not exist yet counts as revision 0, so that is what the first save must
    // expect.
    ASSERT_EQ(store_.save(Json::array({job("A")}), 0), 1u);
    const std::string version_1 = queue_bytes();
    // Compares bytes, not parsed JSON, so the layout is part of the contract: no spaces,
    // schema_version first, and the job's members in name order although job() lists "id" first.
    EXPECT_EQ(
        version_1,
        R"({"schema_version":1,"revision":1,"jobs":[{"buyer":"buyer of A","id":"A","item":"Card #A","status":"pending"}]})");
    // There was no earlier version to keep, so the first save makes no backup.
    EXPECT_FALSE(std::filesystem::exists(sibling(".bak")));

    ASSERT_EQ(store_.save(Json::array({job("A", "submitted"), job("B")}), 1), 2u);
    EXPECT_EQ(testing::read_file(sibling(".bak")), version_1);
    const std::string version_2 = queue_bytes();

    // An empty list is an ordinary save. It writes a new version with no jobs and does not delete
    // the file.
    ASSERT_EQ(store_.save(Json::array(), 2), 3u);
    EXPECT_EQ(testing::read_file(sibling(".bak")), version_2);

    auto loaded = store_.load();
    ASSERT_TRUE(loaded.has_value());
    EXPECT_TRUE(loaded->exists);
    EXPECT_EQ(loaded->revision, 3u);
    EXPECT_EQ(loaded->jobs, Json::array());
    EXPECT_TRUE(loaded->backup_exists);
    // Both the queue and its backup are written under a temporary name first; after a successful
    // save neither name may remain, since a leftover blocks the next save.
    for (const char* leftover : {".tmp", ".bak.tmp"})
        EXPECT_FALSE(std::filesystem::exists(sibling(leftover)));

    // The answer has its own member names and order: backup_exists becomes "backupExists", and the
    // schema version is left out.
    EXPECT_EQ(loaded->answer().value().text(),
              R"({"exists":true,"revision":3,"jobs":[],"backupExists":true})");
}

TEST_F(QueueStoreTest, AStaleRevisionOverwritesNothing) {
    // With no file the actual revision is 0, so expecting 3 is stale even though there is nothing
    // to overwrite.
    auto no_file = store_.save(jobs_of(1), 3);
    ASSERT_FALSE(no_file.has_value());
    EXPECT_EQ(
        no_file.error(),
        "Queue changed since it was read: expected revision 3, actual 0. Nothing overwritten.");
    EXPECT_FALSE(std::filesystem::exists(env_.queue_file()));

    ASSERT_EQ(store_.save(jobs_of(1), 0), 1u);
    ASSERT_EQ(store_.save(jobs_of(2), 1), 2u);
    const std::string saved = queue_bytes();
    // Plays a second page that read revision 1 before the other one saved revision 2. Its three
    // jobs must not replace the two already stored.
    auto second_writer = store_.save(jobs_of(3), 1);
    ASSERT_FALSE(second_writer.has_value());
    EXPECT_EQ(
        second_writer.error(),
        "Queue changed since it was read: expected revision 1, actual 2. Nothing overwritten.");
    EXPECT_EQ(queue_bytes(), saved);

    // Another process replaced the file: its revision counts, not what this
    // store wrote last.
    write_queue(R"({"schema_version":1,"revision":5,"jobs":[]})");
    // Revision 2 is what this store itself wrote last, so a store that trusted its own memory
    // would accept it. The refusal with "actual 5" shows that the file is read again for each
    // check.
    auto after_other_writer = store_.save(jobs_of(3), 2);
    ASSERT_FALSE(after_other_writer.has_value());
    EXPECT_EQ(
        after_other_writer.error(),
        "Queue changed since it was read: expected revision 2, actual 5. Nothing overwritten.");
    EXPECT_EQ(store_.save(jobs_of(3), 5), 6u);
}

// Eight threads offer different lists for the same revision. Reading the current revision and
// replacing the file must act as one step; otherwise two threads could both see revision 1 and
// both succeed.
TEST_F(QueueStoreTest, ConcurrentSavesOfOneRevisionLetExactlyOneThrough) {
    ASSERT_EQ(store_.save(jobs_of(1), 0), 1u);
    // A default-constructed std::expected holds a value, here 0, so a slot that no thread filled
    // would count as a success and break the count below.
    std::vector<std::expected<std::uint64_t, std::string>> results(8);
    std::vector<std::thread> writers;
    for (std::size_t i = 0; i < results.size(); ++i) {
        // The index is captured by value because the loop variable changes while threads run. Each
        // thread writes only its own slot, so the vector needs no lock.
        writers.emplace_back([&, i] { results[i] = store_.save(jobs_of(i + 1), 1); });
    }
    // The results may be read only after the joins, which make the threads' writes visible here.
    for (auto& writer : writers) writer.join();
    EXPECT_EQ(std::ranges::count_if(results, [](const auto& r) { return r.has_value(); }), 1);
    auto loaded = store_.load();
    ASSERT_TRUE(loaded.has_value());
    // One save went through, so the revision moved by one step, from 1 to 2.
    EXPECT_EQ(loaded->revision, 2u);
}

// Runs a table of job lists through save() and checks the exact message of each refusal.
TEST_F(QueueStoreTest, JobListRules) {
    // Puts a valid job in front, so the job under test has index 1. The messages count from zero,
    // and a store that always named job 0 would fail here.
    auto with = [](Json job_value) { return Json::array({job("first"), std::move(job_value)}); };
    Json no_buyer = job("x");
    no_buyer.erase("buyer");
    Json no_status = job("x");
    no_status.erase("status");

    struct Case {
        std::string name;
        Json jobs;
        std::string message;  // empty: accepted
    };
    // The blank check sees past white space, including the Unicode spaces U+3000 and U+00A0, but
    // ids are compared untrimmed, so "A" and " A" are two jobs. Statuses must match exactly, case
    // included. In the last entry the second job repeats the id "A" and also lacks a buyer and a
    // status; the id message shows which rule is checked first.
    const std::vector<Case> cases = {
        {"empty list", Json::array(), ""},
        {"1000 jobs", jobs_of(1000), ""},
        {"1001 jobs", jobs_of(1001), "Queue limit exceeded (1000 jobs)"},
        {"\"A\" and \" A\" differ", Json::array({job("A"), job(" A")}), ""},
        {"empty buyer", with({{"id", "x"}, {"buyer", ""}, {"status", "failed"}}), ""},
        {"every status",
         Json::array({job("1", "pending"), job("2", "printing"), job("3", "submitted"),
                      job("4", "uncertain"), job("5", "tested"), job("6", "failed")}),
         ""},
        {"not an object", with(Json::array({"x"})), "Job 1 is missing string id"},
        {"no id", with({{"buyer", "b"}, {"status", "pending"}}), "Job 1 is missing string id"},
        {"numeric id", with({{"id", 7}, {"buyer", "b"}, {"status", "pending"}}),
         "Job 1 is missing string id"},
        {"blank id", Json::array({job("   ")}), "Job 0 has an empty or duplicate id"},
        {"blank id of Unicode spaces", Json::array({job("\u3000\u00A0")}),
         "Job 0 has an empty or duplicate id"},
        {"repeated id", Json::array({job("A"), job("B"), job("A")}),
         "Job 2 has an empty or duplicate id"},
        {"no buyer", with(no_buyer), "Job 1 is missing buyer"},
        {"numeric buyer", with({{"id", "x"}, {"buyer", 5}, {"status", "pending"}}),
         "Job 1 is missing buyer"},
        {"no status", with(no_status), "Job 1 has an unrecognized status"},
        {"Pending", with(job("x", "Pending")), "Job 1 has an unrecognized status"},
        {"completed", with(job("x", "completed")), "Job 1 has an unrecognized status"},
        {"first failing rule wins", Json::array({job("A"), Json::object({{"id", "A"}})}),
         "Job 1 has an empty or duplicate id"},
    };
    // Advances only when a list is accepted. The 1000 jobs are saved as revision 2, the 1001 are
    // refused, and the next list must still be accepted at revision 2, so a refusal that used up a
    // revision would show.
    std::uint64_t revision = 0;
    for (const auto& c : cases) {
        auto saved = store_.save(c.jobs, revision);
        if (c.message.empty()) {
            ASSERT_TRUE(saved.has_value()) << c.name << ": " << saved.error();
            revision = *saved;
        } else {
            ASSERT_FALSE(saved.has_value()) << c.name;
            EXPECT_EQ(saved.error(), c.message) << c.name;
        }
    }
}

// The store interprets only a few members of a job; the rest must survive a save and a load
// unchanged, whatever their type.
TEST_F(QueueStoreTest, KeepsEveryOtherMemberAndWritesThemInNameOrder) {
    // Picks values that are easily damaged: "Buyer" differs from "buyer" only in case, "big" is
    // the largest unsigned 64-bit number and would lose digits as a double, and createdAt is a
    // null that must not be dropped.
    const Json record = Json::parse(R"({
        "status":"submitted","id":"o-1","buyer":"Ana","zeta":{"b":[1,2.5,null],"a":true},
        "cupsJobId":"Rollo_X1040-3","createdAt":null,"receivedAt":1767312000123,"Buyer":"other",
        "printRequestId":"0f8fad5b-d9cb-469f-a165-70867728950e","big":18446744073709551615,"neg":-3,"unicode":"\u00e9\ud83d\ude00"})");
    ASSERT_EQ(store_.save(Json::array({record}), 0), 1u);
    const std::string text = queue_bytes();
    // Names sort by byte value, so the capital letter puts "Buyer" ahead of "big".
    EXPECT_THAT(
        text,
        HasSubstr(R"([{"Buyer":"other","big":18446744073709551615,"buyer":"Ana","createdAt":null,)"
                  R"("cupsJobId":"Rollo_X1040-3","id":"o-1","neg":-3,"printRequestId":)"));
    // Sorting reaches nested objects, where "a" now precedes "b", while the array keeps its own
    // order.
    EXPECT_THAT(text, HasSubstr(R"("zeta":{"a":true,"b":[1,2.5,null]}}])"));
    auto loaded = store_.load();
    ASSERT_TRUE(loaded.has_value());
    // Objects compare by content, so the changed member order does not matter here; a lost or
    // altered value would.
    EXPECT_EQ(loaded->jobs, Json::array({record}));
}

// Each entry is written to disk as it stands and then loaded. A file that cannot be used must give
// an error, never an empty queue, because the next save would then replace data that might still
// be recovered.
TEST_F(QueueStoreTest, ReadingTheQueueFile) {
    const std::string one_job = R"([{"id":"A","buyer":"b","status":"pending","extra":1}])";
    struct Case {
        std::string name;
        std::string file;
        std::string error;  // empty: loads
    };
    // 4294967297 is 2^32 + 1 and would pass as schema 1 if it were cut to 32 bits. Schema 0 with
    // text for "jobs" gets the "invalid" message and not the "unsupported" one, which fixes the
    // order of those checks. Stored jobs obey the same rules as saved ones. The last file is valid
    // JSON padded with 8 MiB of spaces, so its size alone is the reason for the refusal.
    const std::vector<Case> cases = {
        {"members in any order, unknown ones ignored",
         R"( {"jobs":)" + one_job + R"(,"note":"x","revision":7,"schema_version":1} )", ""},
        {"not JSON", "{oops", "Queue data is invalid; it was NOT replaced: "},
        {"empty file", "", "Queue data is invalid; it was NOT replaced: "},
        {"trailing text", R"({"schema_version":1,"revision":1,"jobs":[]} x)",
         "Queue data is invalid; it was NOT replaced: "},
        {"member twice", R"({"schema_version":1,"revision":1,"revision":2,"jobs":[]})",
         "Queue data is invalid; it was NOT replaced: "},
        {"not an object", "[]", "Queue data is invalid; it was NOT replaced: "},
        {"no jobs", R"({"schema_version":1,"revision":1})",
         "Queue data is invalid; it was NOT replaced: "},
        {"jobs not an array", R"({"schema_version":1,"revision":1,"jobs":{}})",
         "Queue data is invalid; it was NOT replaced: "},
        {"negative revision", R"({"schema_version":1,"revision":-1,"jobs":[]})",
         "Queue data is invalid; it was NOT replaced: "},
        {"fractional revision", R"({"schema_version":1,"revision":1.5,"jobs":[]})",
         "Queue data is invalid; it was NOT replaced: "},
        {"schema as text", R"({"schema_version":"1","revision":1,"jobs":[]})",
         "Queue data is invalid; it was NOT replaced: "},
        {"schema beyond 32 bits", R"({"schema_version":4294967297,"revision":1,"jobs":[]})",
         "Queue data is invalid; it was NOT replaced: "},
        {"invalid UTF-8", "{\"schema_version\":1,\"revision\":1,\"jobs\":[],\"x\":\"\xFF\"}",
         "Queue data is invalid; it was NOT replaced: "},
        {"schema 2", R"({"schema_version":2,"revision":1,"jobs":[]})",
         "Unsupported queue format 2; existing data was NOT modified"},
        {"shape is checked before the version",
         R"({"schema_version":0,"revision":1,"jobs":"not checked"})",
         "Queue data is invalid; it was NOT replaced: "},
        {"stored job without buyer",
         R"({"schema_version":1,"revision":1,"jobs":[{"id":"A","status":"pending"}]})",
         "Job 0 is missing buyer"},
        {"1001 stored jobs",
         R"({"schema_version":1,"revision":1,"jobs":)" + jobs_of(1001).dump() + "}",
         "Queue limit exceeded (1000 jobs)"},
        {"over 8 MiB",
         R"({"schema_version":1,"revision":1,"jobs":[]})" + std::string(8'388'608, ' '),
         "Queue file is unexpectedly large. Existing file was NOT modified."},
    };
    for (const auto& c : cases) {
        write_queue(c.file);
        auto loaded = store_.load();
        if (c.error.empty()) {
            ASSERT_TRUE(loaded.has_value()) << c.name << ": " << loaded.error();
            EXPECT_EQ(loaded->revision, 7u);
            EXPECT_EQ(loaded->jobs, Json::parse(one_job));
            // The revision read from the file is the one a save has to name, so 7 leads to 8.
            ASSERT_EQ(store_.save(loaded->jobs, 7), 8u);
            EXPECT_THAT(queue_bytes(),
                        ::testing::Not(HasSubstr("note")));  // unknown members are not kept
            continue;
        }
        ASSERT_FALSE(loaded.has_value()) << c.name;
        EXPECT_THAT(loaded.error(), StartsWith(c.error)) << c.name;
        // A table entry ending in ": " is only a prefix. Some detail must follow it, but its
        // wording is left open.
        if (c.error.ends_with(": ")) {
            EXPECT_GT(loaded.error().size(), c.error.size()) << c.name;
        }

        // Every save is blocked the same way and leaves the file alone.
        auto saved = store_.save(jobs_of(1), 1);
        ASSERT_FALSE(saved.has_value()) << c.name;
        // Several of these files carry revision 1, the one this save expects, so a check of the
        // revision alone would let it through. The same text as from load() shows that a save
        // validates the existing file first.
        EXPECT_EQ(saved.error(), loaded.error()) << c.name;
        EXPECT_EQ(queue_bytes(), c.file) << c.name;
    }
}

TEST_F(QueueStoreTest, LimitsAndUnusablePlaces) {
    write_queue(R"({"schema_version":1,"revision":18446744073709551615,"jobs":[]})");
    // The expected revision matches the stored one, so only the increment can fail; unsigned
    // arithmetic would wrap it to 0, the number of a queue that does not exist.
    auto overflow = store_.save(jobs_of(1), UINT64_MAX);
    ASSERT_FALSE(overflow.has_value());
    EXPECT_EQ(overflow.error(), "Queue revision overflow");

    write_queue(R"({"schema_version":1,"revision":4,"jobs":[]})");
    Json huge = jobs_of(2);
    // This one member is already 8 MiB, so the surrounding JSON pushes the file over the limit.
    // Were it saved, load() would refuse the file as too large.
    huge[0]["notes"] = std::string(8'388'608, 'n');
    auto too_large = store_.save(huge, 4);
    ASSERT_FALSE(too_large.has_value());
    EXPECT_EQ(too_large.error(), "Queue file is too large; nothing was saved");
    EXPECT_EQ(queue_bytes(), R"({"schema_version":1,"revision":4,"jobs":[]})");

    std::filesystem::remove(env_.queue_file());
    // A directory under the queue's name exists but cannot be read as a file. It must be reported
    // as an error, not taken for a first start.
    std::filesystem::create_directory(env_.queue_file());
    auto unreadable = store_.load();
    ASSERT_FALSE(unreadable.has_value());
    EXPECT_EQ(unreadable.error(), "Cannot read queue file: Is a directory (os error 21)");

    // A dangling link where the directory belongs: nothing to read, and
    // nothing can be created there either.
    std::filesystem::create_directories(env_.root() / "other-data");
    // The link's target does not exist, yet the link occupies the name, so creating the directory
    // fails with error 17, "File exists".
    std::filesystem::create_symlink(env_.root() / "gone",
                                    env_.root() / "other-data/com.tolvane.desktop");
    // Changes the variable after store_ was constructed. The error expected below can only come
    // from the new place, so the store looks up its path at the time of the call.
    test_support::ScopedEnv data_home("XDG_DATA_HOME", (env_.root() / "other-data").c_str());
    auto no_directory = store_.save(jobs_of(1), 0);
    ASSERT_FALSE(no_directory.has_value());
    // Only the start and the end of the message are fixed; the system's text between them is left
    // open.
    EXPECT_THAT(no_directory.error(), StartsWith("Cannot create app data directory: "));
    EXPECT_THAT(no_directory.error(), ::testing::EndsWith(" (os error 17)"));
}

// The backup holds revision 9, but the load still reports revision 0 and no queue. Restoring it is
// left to the caller, who learns from backup_exists that there is something to restore.
TEST_F(QueueStoreTest, ABackupWithoutAQueueFileIsReportedButNotUsed) {
    std::filesystem::create_directories(env_.app_data());
    testing::write_file(sibling(".bak"), R"({"schema_version":1,"revision":9,"jobs":[]})");
    auto loaded = store_.load();
    ASSERT_TRUE(loaded.has_value());
    EXPECT_FALSE(loaded->exists);
    EXPECT_EQ(loaded->revision, 0u);
    EXPECT_TRUE(loaded->backup_exists);
}

TEST_F(QueueStoreTest, ALeftoverTemporaryFileBlocksSavesUntilRemoved) {
    ASSERT_EQ(store_.save(jobs_of(1), 0), 1u);
    // Tries both temporary names, the queue's and the backup's. The message is the same for both,
    // as is the rule: a file that is already there is neither overwritten nor deleted by the
    // blocked save.
    for (const char* leftover : {".tmp", ".bak.tmp"}) {
        testing::write_file(sibling(leftover), "half written");
        const std::string before = queue_bytes();
        auto blocked = store_.save(jobs_of(2), 1);
        ASSERT_FALSE(blocked.has_value()) << leftover;
        EXPECT_EQ(blocked.error(), "Cannot create temporary queue file: File exists (os error 17)");
        EXPECT_EQ(queue_bytes(), before);
        EXPECT_EQ(testing::read_file(sibling(leftover)), "half written");
        std::filesystem::remove(sibling(leftover));
    }
    // The blocked attempts used up no revision, so 1 is still the right number once the leftovers
    // are gone.
    EXPECT_EQ(store_.save(jobs_of(2), 1), 2u);
}

// A fault at any step of a save leaves the queue file whole: the old version,
// or, once its rename has happened, the new one. No temporary file stays
// behind to block the next save, not even after a full disk.
TEST_F(QueueStoreTest, FaultsAtEveryStepOfASave) {
    using core::DurableStep;
    // One fault to inject and the message it must produce.
    struct Case {
        const char* file;  // the temporary file whose step fails
        DurableStep step;
        std::string message;
    };
    // Four steps for each of the two temporary files. Create, write and flush give the same
    // messages for both files; only the rename message tells the backup from the queue. The flush
    // of the directory has a test of its own below.
    const std::vector<Case> cases = {
        {".bak.tmp", DurableStep::Create,
         "Cannot create temporary queue file: Input/output error (os error 5)"},
        {".bak.tmp", DurableStep::Write,
         "Cannot write temporary queue file: No space left on device (os error 28)"},
        {".bak.tmp", DurableStep::Flush,
         "Cannot sync temporary queue file: Input/output error (os error 5)"},
        {".bak.tmp", DurableStep::Rename,
         "Cannot update queue backup; primary unchanged: Input/output error (os error 5)"},
        {".tmp", DurableStep::Create,
         "Cannot create temporary queue file: Input/output error (os error 5)"},
        {".tmp", DurableStep::Write,
         "Cannot write temporary queue file: No space left on device (os error 28)"},
        {".tmp", DurableStep::Flush,
         "Cannot sync temporary queue file: Input/output error (os error 5)"},
        {".tmp", DurableStep::Rename, "Cannot replace queue file: Input/output error (os error 5)"},
    };
    for (const auto& c : cases) {
        const std::string label = std::string(c.file) + " " + core::durable_step_name(c.step);
        // Each case gets a new root and a new store, so files from one fault cannot influence the
        // next. The environment comes before the store, as in the fixture.
        PrintingEnvironment env;
        QueueStore store;
        const auto queue = env.queue_file();
        const auto backup = std::filesystem::path(queue).concat(".bak");
        const auto temporary = std::filesystem::path(queue).concat(c.file);
        // Two saves are needed for a full starting point: version 2 in the queue and version 1 in
        // the backup, so that damage to either can be seen.
        ASSERT_EQ(store.save(jobs_of(1), 0), 1u);
        ASSERT_EQ(store.save(jobs_of(2), 1), 2u);
        const std::string version_1 = testing::read_file(backup).value();
        const std::string version_2 = testing::read_file(queue).value();

        {
            // The rename step is reported with its target, the others with the temporary file.
            const auto target = c.step == DurableStep::Rename
                                    ? (std::string(c.file) == ".tmp" ? queue : backup)
                                    : temporary;
            // The callback's result is the errno to fail with, and 0 lets the step run. The
            // injector lives only in this block, so the save after it meets no fault.
            core::ScopedDurableFaultInjector fault(
                [&](DurableStep step, const std::filesystem::path& path) {
                    // Both the step and the path must match, because a single save passes through
                    // the same steps for the backup and for the queue.
                    if (step != c.step || path != target) return 0;
                    return c.step == DurableStep::Write ? ENOSPC : EIO;
                });
            auto saved = store.save(jobs_of(3), 2);
            ASSERT_FALSE(saved.has_value()) << label;
            EXPECT_EQ(saved.error(), c.message) << label;
        }
        // Holds even for the fault in the queue's own rename, which then has not taken place.
        EXPECT_EQ(testing::read_file(queue), version_2) << label;
        // Only a backup that was replaced whole can hold the queue's current version.
        const auto backup_now = testing::read_file(backup);
        // The backup is version 1 if the fault struck before its rename and may be version 2 if it
        // struck later. Anything else would be a partly written file.
        EXPECT_TRUE(backup_now == version_1 || backup_now == version_2) << label;
        EXPECT_FALSE(std::filesystem::exists(temporary)) << label;

        // Repeats the save with the same expected revision. It succeeds only if the failed attempt
        // left no temporary file behind and did not advance the revision.
        auto next = store.save(jobs_of(3), 2);
        ASSERT_TRUE(next.has_value()) << label << ": " << next.error();
        EXPECT_EQ(*next, 3u);
        // Whatever state the fault left the backup in, the next save brings it to the version it
        // replaces.
        EXPECT_EQ(testing::read_file(backup), version_2) << label;
    }
}

// With no earlier version to fall back on, a failed first save must look like no save at all: no
// file, and a load that reports a first start and not an error.
TEST_F(QueueStoreTest, FaultsInTheFirstSaveLeaveNoQueueFile) {
    using core::DurableStep;
    for (DurableStep step :
         {DurableStep::Create, DurableStep::Write, DurableStep::Flush, DurableStep::Rename}) {
        PrintingEnvironment env;
        QueueStore store;
        {
            // The path is ignored, so the chosen step fails wherever the save first reaches it.
            core::ScopedDurableFaultInjector fault(
                [&](DurableStep s, const std::filesystem::path&) { return s == step ? EIO : 0; });
            EXPECT_FALSE(store.save(jobs_of(1), 0).has_value()) << core::durable_step_name(step);
        }
        EXPECT_FALSE(std::filesystem::exists(env.queue_file())) << core::durable_step_name(step);
        auto loaded = store.load();
        ASSERT_TRUE(loaded.has_value());
        EXPECT_FALSE(loaded->exists);
    }
}

// Until the directory is flushed a power cut can undo the rename, so the
// page must not take the save as done and acknowledge what it holds.
TEST_F(QueueStoreTest, AFailedDirectoryFlushFailsTheSave) {
    {
        // The flush of the queue's own folder after the rename; making that
        // folder (and flushing its parent) goes well.
        core::ScopedDurableFaultInjector fault(
            [](core::DurableStep step, const std::filesystem::path& path) {
                // Tells the two directory flushes apart by content: only the queue's own folder
                // holds the file, and only after the rename.
                return step == core::DurableStep::DirectoryFlush &&
                               std::filesystem::exists(path / "print-queue-v1.json")
                           ? EIO
                           : 0;
            });
        auto saved = store_.save(jobs_of(1), 0);
        ASSERT_FALSE(saved.has_value());
        EXPECT_EQ(saved.error(), "Cannot sync queue directory: Input/output error (os error 5)");
    }
    // The new version is in place; a page that loads again carries on from it.
    auto loaded = store_.load();
    ASSERT_TRUE(loaded.has_value()) << loaded.error();
    // The save reported an error, yet the file now stands at revision 1. Repeating it with
    // revision 0 would be refused as stale, so a caller has to load again after this error.
    EXPECT_EQ(loaded->revision, 1u);
    EXPECT_EQ(store_.save(jobs_of(2), 1), 2u);
}

// An exception is treated differently from an error code: the store can no longer vouch for its
// state, so it refuses further work, loads included.
TEST_F(QueueStoreTest, AnInternalFaultBreaksTheLockForGood) {
    ASSERT_EQ(store_.save(jobs_of(1), 0), 1u);
    const std::string saved = queue_bytes();
    {
        core::ScopedDurableFaultInjector fault(
            [](core::DurableStep, const std::filesystem::path&) -> int {
                // Thrown from the first durable step the save reaches. save() must catch it and
                // return its text, since callers expect an error value.
                throw std::runtime_error("simulated fault");
            });
        auto faulted = store_.save(jobs_of(2), 1);
        ASSERT_FALSE(faulted.has_value());
        EXPECT_THAT(faulted.error(), HasSubstr("simulated fault"));
    }
    // The injector is gone by now, so these refusals come from the store alone. The second round
    // shows that a refused call does not clear the condition.
    for (int attempt = 0; attempt < 2; ++attempt) {
        auto load = store_.load();
        ASSERT_FALSE(load.has_value());
        EXPECT_EQ(load.error(), "Queue storage lock unavailable");
        auto save = store_.save(jobs_of(2), 1);
        ASSERT_FALSE(save.has_value());
        EXPECT_EQ(save.error(), "Queue storage lock unavailable");
    }
    // The file itself is untouched; only this store object has stopped working.
    EXPECT_EQ(queue_bytes(), saved);
}

}  // namespace
}  // namespace parcelo::printing
