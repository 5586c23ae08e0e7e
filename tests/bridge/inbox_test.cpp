/*
 * Checks the order inbox at three levels: its JSON text form, the store that keeps it on disk, and
 * the sealed ledger that holds older acknowledged ids. An order enters through `intake`, waits in
 * `pending`, and leaves through `acknowledge`, which records its id so that a later delivery
 * counts as a duplicate. The store tests share a fixture directory and compare
 * `write_inbox(store.inbox())` with the bytes of the file, so memory and disk are held to the same
 * state. Loading a second store from the same path stands for a restart, and only what reached the
 * disk may survive it.
 */
#include "bridge/inbox.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

#include "bridge/inbox_store.h"
#include "bridge/sealed_ledger.h"
#include "core/durable_file.h"
#include "test_support/temp_dir.h"

namespace parcelo::bridge {
namespace {

using core::DurableStep;

// Everything but the id is fixed, so two orders built from one id compare equal. A test that
// changes `buyer` on one copy can then tell which copy the store kept.
TestOrder order(std::string id) {
    return TestOrder{std::move(id), "Ann", "Card", "sale", 1700000000000};
}

std::vector<TestOrder> orders(std::initializer_list<const char*> ids) {
    std::vector<TestOrder> result;
    for (const char* id : ids) result.push_back(order(id));
    return result;
}

// Pads with zeros to the eight digits a real id needs: 7 becomes "00000007" and 10001 becomes
// "00010001". The `min` keeps the unsigned subtraction from wrapping when the number already has
// more than eight digits.
std::string real_id(std::size_t n) {
    std::string digits = std::to_string(n);
    return std::string(8 - std::min<std::size_t>(8, digits.size()), '0') + digits;
}

// A file that cannot be read yields a marker instead of failing, so a before-and-after comparison
// also works when there was no file before.
std::string contents_of(const std::filesystem::path& path) {
    auto contents = core::read_whole_file(path);
    return contents ? *contents : "<absent>";
}

// The stream is a temporary, so it is flushed and closed by the end of the statement and a load on
// the next line sees the whole text. Binary mode keeps the bytes exactly as given.
void write_text(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Compares exact bytes, so member order, the lack of whitespace and the explicit `null` for a
// missing `createdAt` are all part of the form. A change to any of them fails here even if the
// reader would still accept the result.
TEST(InboxFormat, WritesTheCompactFileForm) {
    EXPECT_EQ(write_inbox(Inbox{}), R"({"pending":[],"acknowledged":[]})");
    Inbox inbox{{TestOrder{"12345678", "Ann", "Card", "giveaway", std::nullopt}},
                {"11111111", "22222222"}};
    EXPECT_EQ(
        write_inbox(inbox),
        R"({"pending":[{"orderId":"12345678","buyer":"Ann","item":"Card","type":"giveaway","createdAt":null}],)"
        R"("acknowledged":["11111111","22222222"]})");
    EXPECT_EQ(read_inbox(write_inbox(inbox)).value(), inbox);
}

TEST(InboxFormat, ReadsWhatMayBeOnDisk) {
    struct Case {
        const char* name;
        std::string text;
        bool valid;
    };
    // The reader is lenient about layout but strict about structure. Member order, whitespace,
    // unknown members and positional arrays are accepted, and the array record shows that
    // `createdAt` may be left out. A missing list, a wrong type, a repeated member or a third
    // array element is refused.
    const Case cases[] = {
        {"members in any order with whitespace",
         " {\n \"acknowledged\" : [\"1\"], \"pending\" : [] }\n", true},
        {"array form", R"([[["12345678","Ann","Card","sale"]],["87654321"]])", true},
        {"other members ignored", R"({"pending":[],"acknowledged":[],"version":2})", true},
        // The record rules guard intake; what was once stored is never refused for them.
        {"record that breaks the record rules",
         R"({"pending":[{"orderId":"x","buyer":"","item":"","type":"?","createdAt":0}],"acknowledged":[]})",
         true},
        {"cut short", R"({"pending":[],"acknow)", false},
        {"without acknowledged", R"({"pending":[]})", false},
        {"pending not an array", R"({"pending":{},"acknowledged":[]})", false},
        {"identifier not a string", R"({"pending":[],"acknowledged":[12345678]})", false},
        {"record missing a field",
         R"({"pending":[{"orderId":"12345678","buyer":"A","item":"I"}],"acknowledged":[]})", false},
        {"empty file", "", false},
        {"acknowledged given twice", R"({"pending":[],"acknowledged":[],"acknowledged":[]})",
         false},
        {"array form too long", R"([[],[],[]])", false},
    };
    for (const Case& c : cases) EXPECT_EQ(read_inbox(c.text).has_value(), c.valid) << c.name;
}

// Gives each test its own directory. Stores made inside a test body are gone before `dir_` is
// destroyed, and loads within one test that use the same kind read the same file.
class InboxStoreTest : public ::testing::Test {
  protected:
    InboxStore load(OrderKind kind = OrderKind::Real) {
        auto store = InboxStore::load(kind, file(kind));
        EXPECT_TRUE(store) << store.error();
        return std::move(*store);
    }
    std::filesystem::path file(OrderKind kind = OrderKind::Real) const {
        return dir_.path() / inbox_file_name(kind);
    }

    test_support::TempDir dir_;
};

// Having no file is the normal first start, not an error. Loading and draining must not create
// one, since neither changes the inbox.
TEST_F(InboxStoreTest, MissingFileGivesAnEmptyInboxAndWritesNothing) {
    InboxStore store = load();
    EXPECT_EQ(store.inbox(), Inbox{});
    EXPECT_EQ(store.drain(), "[]");
    EXPECT_FALSE(std::filesystem::exists(file()));
}

TEST_F(InboxStoreTest, UnreadableOrInvalidFileStopsLoadingAndStaysUntouched) {
    struct Case {
        OrderKind kind;
        std::string text;
        std::string message_start;
    };
    const Case cases[] = {
        {OrderKind::Simulated, "{\"pending\":[",
         "Saved inbox is invalid; refusing to lose orders: "},
        {OrderKind::Real, R"({"pending":[]})", "Real inbox invalid; refusing to lose orders: "},
    };
    // The refused text must still be in the file afterwards: it may be the last record of orders
    // not yet handled, so a failed load must not replace it with an empty inbox.
    for (const Case& c : cases) {
        write_text(file(c.kind), c.text);
        auto store = InboxStore::load(c.kind, file(c.kind));
        ASSERT_FALSE(store);
        EXPECT_TRUE(store.error().starts_with(c.message_start)) << store.error();
        EXPECT_GT(store.error().size(), c.message_start.size()) << "the reader's error follows";
        EXPECT_EQ(contents_of(file(c.kind)), c.text);
    }
    // A directory in the file's place cannot be read.
    std::filesystem::remove(file(OrderKind::Real));
    // The path has to be cleared first, because a directory cannot be created over a regular file.
    // Reading a directory then fails with error 21, which takes the "could not read" path and not
    // the "invalid" one.
    std::filesystem::create_directory(file(OrderKind::Real));
    auto store = InboxStore::load(OrderKind::Real, file(OrderKind::Real));
    ASSERT_FALSE(store);
    EXPECT_EQ(store.error(), "Could not read real inbox: Is a directory (os error 21)");
    std::filesystem::remove(file(OrderKind::Simulated));
    std::filesystem::create_directory(file(OrderKind::Simulated));
    EXPECT_EQ(InboxStore::load(OrderKind::Simulated, file(OrderKind::Simulated)).error(),
              "Could not read saved inbox: Is a directory (os error 21)");
}

TEST_F(InboxStoreTest, IntakeDropsDuplicatesAndKeepsTheHeldCopy) {
    InboxStore store = load();
    ASSERT_EQ(store.intake(orders({"11111111", "22222222"})).value(), 2u);
    ASSERT_EQ(store.acknowledge({"22222222"}).value(), 1u);

    // One batch covers each way to be a duplicate: "11111111" is pending, "22222222" is already
    // acknowledged, and the second "33333333" repeats an id from the same batch. Only the first
    // "33333333" is new, hence a count of 1. The altered buyers show that the copy held first wins
    // over a later one.
    std::vector<TestOrder> batch = orders({"11111111", "22222222", "33333333", "33333333"});
    batch[0].buyer = "Someone else";
    batch[3].buyer = "Second copy";
    EXPECT_EQ(store.intake(batch).value(), 1u);
    ASSERT_EQ(store.inbox().pending.size(), 2u);
    EXPECT_EQ(store.inbox().pending[0], order("11111111"));
    EXPECT_EQ(store.inbox().pending[1], order("33333333"));
    EXPECT_EQ(contents_of(file()), write_inbox(store.inbox()));
}

TEST_F(InboxStoreTest, FullInboxRefusesTheWholeBatch) {
    InboxStore store = load();
    // Fills the inbox to 498 in batches of 100, 100, 100, 100 and 98, two short of the 500 that
    // the rest of the test reaches.
    for (std::size_t first = 0; first < 498; first += 100) {
        std::vector<TestOrder> batch;
        for (std::size_t i = first; i < std::min<std::size_t>(first + 100, 498); ++i)
            batch.push_back(order(real_id(i)));
        ASSERT_TRUE(store.intake(batch));
    }
    const std::string file_at_498 = contents_of(file());

    // 498 + 3 would make 501, so nothing is taken, not even the two orders that would fit. The
    // file must stay as it was too. The next batch of two lands exactly on 500 and is accepted.
    auto refused = store.intake(orders({"90000001", "90000002", "90000003"}));
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().inbox_full);
    EXPECT_EQ(store.inbox().pending.size(), 498u);
    EXPECT_EQ(contents_of(file()), file_at_498);

    ASSERT_EQ(store.intake(orders({"90000001", "90000002"})).value(), 2u);
    EXPECT_TRUE(store.intake(orders({"90000003"})).error().inbox_full);
    // A batch of duplicates only is still accepted, and saved again.
    std::filesystem::remove(file());
    // Capacity counts only orders that are new, so a full inbox still accepts a batch it already
    // holds. The file was removed just before, so its return proves that the store saved again
    // even though the count is 0.
    EXPECT_EQ(store.intake({order("90000001"), order(real_id(7))}).value(), 0u);
    EXPECT_EQ(contents_of(file()), write_inbox(store.inbox()));
    EXPECT_EQ(store.inbox().pending.size(), 500u);
}

TEST_F(InboxStoreTest, EmptyChangesAreStillSaved) {
    InboxStore store = load(OrderKind::Simulated);
    EXPECT_EQ(store.intake({}).value(), 0u);
    EXPECT_EQ(contents_of(file(OrderKind::Simulated)), R"({"pending":[],"acknowledged":[]})");
    // Without this removal the check after `acknowledge` could pass on the file that `intake`
    // wrote.
    std::filesystem::remove(file(OrderKind::Simulated));
    EXPECT_EQ(store.acknowledge({}).value(), 0u);
    EXPECT_EQ(contents_of(file(OrderKind::Simulated)), R"({"pending":[],"acknowledged":[]})");
}

TEST_F(InboxStoreTest, AcknowledgementRecordsEveryIdentifierOnce) {
    InboxStore store = load();
    ASSERT_TRUE(store.intake(orders({"11111111", "22222222", "33333333"})));
    // Never-pending identifiers are recorded too, so their later delivery is a duplicate.
    EXPECT_EQ(store.acknowledge({"33333333", "44444444", "33333333", "11111111"}).value(), 2u);
    EXPECT_EQ(store.inbox().pending, orders({"22222222"}));
    EXPECT_EQ(store.inbox().acknowledged,
              (std::vector<std::string>{"33333333", "44444444", "11111111"}));
    EXPECT_EQ(store.acknowledge({"44444444"}).value(), 0u);
    EXPECT_EQ(store.inbox().acknowledged.size(), 3u);
    EXPECT_EQ(store.intake(orders({"44444444", "11111111"})).value(), 0u);
    EXPECT_EQ(contents_of(file()), write_inbox(store.inbox()));
}

TEST_F(InboxStoreTest, MalformedAcknowledgementsChangeNothing) {
    struct Case {
        OrderKind kind;
        std::vector<std::string> ids;
        const char* message;
    };
    // 501 ids of each kind, every one well formed on its own, so the refusal can come only from
    // their number.
    std::vector<std::string> many_real, many_simulated;
    for (std::size_t i = 0; i < 501; ++i) {
        many_real.push_back(real_id(i));
        many_simulated.push_back("SIM-" + std::to_string(1000 + i));
    }
    // The kinds do not accept each other's ids, and one bad id refuses the whole list: "1234567"
    // is a digit short, so the valid "12345678" beside it is not recorded either.
    const Case cases[] = {
        {OrderKind::Simulated, {"12345678"}, "Invalid acknowledgement"},
        {OrderKind::Real, {"SIM-1234"}, "Invalid real order acknowledgement"},
        {OrderKind::Real, {"12345678", "1234567"}, "Invalid real order acknowledgement"},
        {OrderKind::Real, many_real, "Invalid real order acknowledgement"},
        {OrderKind::Simulated, many_simulated, "Invalid acknowledgement"},
    };
    for (const Case& c : cases) {
        InboxStore store = load(c.kind);
        EXPECT_EQ(store.acknowledge(c.ids).error(), c.message);
        EXPECT_EQ(store.inbox(), Inbox{});
        // No file may appear, because a refused acknowledgement must be rejected before anything
        // is saved.
        EXPECT_FALSE(std::filesystem::exists(file(c.kind)));
    }
}

// The ledger never refuses an acknowledgement for its length (it once did
// past 20,000 ids): older ids move into the sealed ledger beside the inbox
// file, and their redelivery is still dropped. The sealed ledger, like the
// inbox file, is its owner's alone.
TEST_F(InboxStoreTest, LedgerNeverRefusesForLengthAndStillDropsRedelivery) {
    for (OrderKind kind : {OrderKind::Real, OrderKind::Simulated}) {
        SCOPED_TRACE(kind == OrderKind::Real ? "real" : "simulated");
        // Builds ids in the form each kind accepts, so the same numbers can drive both rounds.
        auto id = [kind](std::size_t n) {
            return kind == OrderKind::Real ? real_id(n) : "SIM-" + std::to_string(100000 + n);
        };
        // Writes the long ledger straight to the file, which is much quicker than acknowledging
        // 19,995 ids through the store and also shows that such a file loads.
        Inbox inbox;
        for (std::size_t i = 0; i < 19995; ++i) inbox.acknowledged.push_back(id(i));
        write_text(file(kind), write_inbox(inbox));
        InboxStore store = load(kind);

        // 20 new orders, acknowledged in two steps: both pass the old limit.
        std::vector<TestOrder> fresh;
        std::vector<std::string> fresh_ids;
        for (std::size_t i = 0; i < 20; ++i) {
            fresh.push_back(order(id(50000 + i)));
            fresh_ids.push_back(id(50000 + i));
        }
        EXPECT_EQ(store.intake(fresh).value(), 20u);
        // 19,995 + 10 gives 20,005 ids, which makes the store seal all but the newest
        // `kLiveLedgerKept`. The second ten then only join the live list. That is why the live
        // size below is `kLiveLedgerKept + 10` while the sealed count is 20,005 less
        // `kLiveLedgerKept`.
        EXPECT_EQ(store.acknowledge({fresh_ids.begin(), fresh_ids.begin() + 10}).value(), 10u);
        EXPECT_EQ(store.acknowledge({fresh_ids.begin() + 10, fresh_ids.end()}).value(), 10u);
        EXPECT_TRUE(store.inbox().pending.empty());

        // The inbox file keeps the newest ids; the rest are sealed beside it.
        // The first acknowledgement sealed, the second added to the newest.
        EXPECT_EQ(store.inbox().acknowledged.size(), kLiveLedgerKept + 10);
        EXPECT_EQ(store.inbox().acknowledged.back(), fresh_ids.back());
        EXPECT_EQ(store.sealed_count(), 20005u - kLiveLedgerKept);
        EXPECT_TRUE(std::filesystem::exists(sealed_ledger_file(file(kind))));
        struct stat status {};
        ASSERT_EQ(::stat(sealed_ledger_file(file(kind)).c_str(), &status), 0);
        // The mask drops the file type bits that `st_mode` also carries, leaving the permissions:
        // read and write for the owner, nothing for others.
        EXPECT_EQ(status.st_mode & 0777, 0600u);
        // The seeded real ids alone took about 220,000 bytes, at 11 bytes for each quoted id and
        // its comma. The bound shows that sealing really shrank the file rewritten on each change.
        EXPECT_LT(contents_of(file(kind)).size(), 40000u);

        // Redelivery of old and new ids alike is dropped, across a restart.
        EXPECT_EQ(store.intake({order(id(3)), order(fresh_ids[0]), order(fresh_ids[19])}).value(),
                  0u);
        InboxStore reloaded = load(kind);
        EXPECT_EQ(reloaded.intake({order(id(3)), order(fresh_ids[5]), order(id(19994))}).value(),
                  0u);
        // An id never seen before must still get in, or a store that dropped everything would pass
        // the checks above.
        EXPECT_EQ(reloaded.intake({order(id(60000))}).value(), 1u);
    }
}

TEST_F(InboxStoreTest, SealedIdsPastTheWindowDropUnlessStillQueued) {
    // Both lambdas below see this variable by reference, so raising it moves the clock of the
    // store made from them without any real waiting.
    std::int64_t now = 1'800'000'000'000;
    // The clock and the queue lookup belong to the store object, not to its file, so they must be
    // set again after each load. The lookup reports id 7 as the one order still queued.
    auto make = [&] {
        InboxStore store = load();
        store.set_clock([&] { return now; });
        store.set_queued_order_ids(
            [] { return std::expected<std::vector<std::string>, std::string>{{real_id(7)}}; });
        return store;
    };
    InboxStore store = make();
    // Acknowledges consecutive ids in parts of at most `kMaxIdsPerAcknowledgement`, since a longer
    // list would be refused whole. The `min` cuts the last part to what remains.
    auto acknowledge_range = [&](std::size_t from, std::size_t count) {
        std::vector<std::string> ids;
        for (std::size_t i = from; i < from + count; ++i) ids.push_back(real_id(i));
        for (std::size_t at = 0; at < ids.size(); at += kMaxIdsPerAcknowledgement) {
            std::vector<std::string> part(
                ids.begin() + static_cast<std::ptrdiff_t>(at),
                ids.begin() + static_cast<std::ptrdiff_t>(
                                  std::min(ids.size(), at + kMaxIdsPerAcknowledgement)));
            ASSERT_TRUE(store.acknowledge(part));
        }
    };
    acknowledge_range(0, kLiveLedgerIds + 1);  // seals ids 0..1000 at `now`
    EXPECT_EQ(store.sealed_count(), kLiveLedgerIds + 1 - kLiveLedgerKept);

    // 89 days on, the sealed ids still count.
    now += kLedgerWindowMs - 24LL * 60 * 60 * 1000;
    // The live list holds `kLiveLedgerKept` ids after the first sealing, so this many more brings
    // it to `kLiveLedgerIds + 1`, one past the limit, and forces another sealing. The new segment
    // is stamped 89 days after the first.
    acknowledge_range(10000, kLiveLedgerIds - kLiveLedgerKept + 1);  // seals again
    EXPECT_EQ(store.intake({order(real_id(3))}).value(), 0u);

    // Past the window, the first segment goes, except the id still queued.
    now += 2LL * 24 * 60 * 60 * 1000;
    // The first segment is now 91 days old and the second only two. This further sealing is what
    // rewrites the ledger, giving the store its chance to drop what has expired.
    acknowledge_range(20000, kLiveLedgerIds - kLiveLedgerKept + 1);
    // Reloading makes the checks below depend on what was written to disk.
    store = make();
    EXPECT_EQ(store.intake({order(real_id(7))}).value(), 0u);
    // Id 3 left with the first segment, so its order counts as new again. Id 7 has the same age
    // but is still queued, and id 10001 was acknowledged only two days ago, so both are still
    // dropped.
    EXPECT_EQ(store.intake({order(real_id(3))}).value(), 1u);
    EXPECT_EQ(store.intake({order(real_id(10001))}).value(), 0u);
}

// The sealed ledger is read as a stream, as strictly as any other file.
TEST(SealedLedgerFormat, ReadsTheFileFormStrictly) {
    struct Case {
        const char* text;
        const char* error;  // empty when the text is a ledger
        std::size_t ids;
    };
    // `ids` counts distinct ids within each segment, added over the segments. "2","1","2" in one
    // segment gives 2, while "1" in one and "1","3" in the next gives 1 + 2 = 3. The second case
    // also puts `format` after `segments`, so the reader cannot rely on seeing the format first.
    // An error of "*" requires a failure but leaves its wording open.
    const Case cases[] = {
        {R"({"format":"parcelo-inbox-ledger-v1","segments":[]})", "", 0},
        {R"({"segments":[{"acknowledged":["2","1","2"],"sealedAt":5,"note":{"a":[1]}}],)"
         R"("format":"parcelo-inbox-ledger-v1","later":true})",
         "", 2},
        {R"({"format":"parcelo-inbox-ledger-v1","segments":[{"sealedAt":1,"acknowledged":["1"]},)"
         R"({"sealedAt":2,"acknowledged":["1","3"]}]})",
         "", 3},
        {R"([])", "expected a JSON object", 0},
        {R"({"format":"other","segments":[]})", R"("format" is not "parcelo-inbox-ledger-v1")", 0},
        {R"({"segments":[]})", R"("format" is not "parcelo-inbox-ledger-v1")", 0},
        {R"({"format":"parcelo-inbox-ledger-v1"})", R"("segments" is not an array)", 0},
        {R"({"format":"parcelo-inbox-ledger-v1","segments":{}})", R"("segments" is not an array)",
         0},
        {R"({"format":"parcelo-inbox-ledger-v1","segments":[1]})", "a segment is not an object", 0},
        {R"({"format":"parcelo-inbox-ledger-v1","segments":[{"acknowledged":[]}]})",
         R"(a segment has no integer "sealedAt")", 0},
        {R"({"format":"parcelo-inbox-ledger-v1","segments":[{"sealedAt":1.5,"acknowledged":[]}]})",
         R"(a segment has no integer "sealedAt")", 0},
        {R"({"format":"parcelo-inbox-ledger-v1","segments":[{"sealedAt":1}]})",
         R"(a segment has no "acknowledged" array)", 0},
        {R"({"format":"parcelo-inbox-ledger-v1","segments":[{"sealedAt":1,"acknowledged":[7]}]})",
         "an identifier is not a string", 0},
        {R"({"format":"parcelo-inbox-ledger-v1","format":"parcelo-inbox-ledger-v1","segments":[]})",
         R"(duplicate member "format")", 0},
        {R"({"format":"parcelo-inbox-ledger-v1","segments":[]} x)", "*", 0},
        {R"({"format":"parcelo-inbox-ledger-v1","segments":[)", "*", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto ledger = SealedLedger::read(c.text);
        if (*c.error == '\0') {
            ASSERT_TRUE(ledger) << ledger.error();
            EXPECT_EQ(ledger->size(), c.ids);
        } else {
            ASSERT_FALSE(ledger);
            if (std::string_view(c.error) != "*") {
                EXPECT_EQ(ledger.error(), c.error);
            }
        }
    }
    // The two-segment case: "1" is in both segments and "3" only in the second, so a lookup has to
    // search beyond the first.
    auto ledger = SealedLedger::read(cases[2].text).value();
    EXPECT_TRUE(ledger.contains("1"));
    EXPECT_TRUE(ledger.contains("3"));
    EXPECT_FALSE(ledger.contains("2"));
    EXPECT_FALSE(ledger.contains(""));
}

// There is no inbox file here, so the ledger alone must stop the load. Starting without it would
// forget which orders were already acknowledged and let them in again.
TEST_F(InboxStoreTest, InvalidSealedLedgerStopsLoading) {
    write_text(sealed_ledger_file(file()), "{\"format\":\"other\",\"segments\":[]}");
    auto store = InboxStore::load(OrderKind::Real, file());
    ASSERT_FALSE(store);
    EXPECT_TRUE(
        store.error().starts_with("Real order ledger invalid; refusing to print orders twice"))
        << store.error();
}

// Runs each of the five save steps as the failing one, with and without an earlier file, ten
// rounds in all. A change must be all or nothing: an order held only in memory would vanish at a
// restart, and one held only in the file would come back.
TEST_F(InboxStoreTest, FailedSaveAtAnyStepChangesNeitherMemoryNorFile) {
    for (bool file_existed : {true, false}) {
        for (DurableStep failing : {DurableStep::Create, DurableStep::Write, DurableStep::Flush,
                                    DurableStep::Rename, DurableStep::DirectoryFlush}) {
            SCOPED_TRACE(std::string(durable_step_name(failing)) +
                         (file_existed ? ", file existed" : ", no file yet"));
            // The rounds share one directory, so the last round's file has to go before the store
            // is loaded. Removing a file that is not there is no error.
            std::filesystem::remove(file());
            InboxStore store = load();
            if (file_existed) {
                ASSERT_TRUE(store.intake(orders({"11111111", "22222222"})));
                ASSERT_TRUE(store.acknowledge({"11111111"}));
            }
            const Inbox before = store.inbox();
            const std::string file_before = contents_of(file());
            {
                // The injector returns 0 to let a step run and an error number to fail it. It
                // fails only once per change, so any later pass through the same step succeeds.
                // This matters for `DirectoryFlush`, which comes after the rename: the old
                // contents must be back in place even then.
                bool failed_once = false;
                core::ScopedDurableFaultInjector faults(
                    [&](DurableStep step, const std::filesystem::path&) {
                        if (step != failing || failed_once) return 0;
                        failed_once = true;
                        return EIO;
                    });
                auto intake = store.intake(orders({"33333333"}));
                ASSERT_FALSE(intake);
                // Callers tell a full inbox from a failed save by this flag, so an input/output
                // error must not set it.
                EXPECT_FALSE(intake.error().inbox_full);
                EXPECT_EQ(intake.error().error_text, "Input/output error (os error 5)");
                EXPECT_EQ(store.inbox(), before);
                EXPECT_EQ(contents_of(file()), file_before);

                // Arms the fault again, so that the acknowledgement meets its own failure. Its
                // list mixes an id that may be pending with one that was never delivered, and
                // neither may leave a trace.
                failed_once = false;
                EXPECT_EQ(store.acknowledge({"22222222", "44444444"}).error(),
                          "Input/output error (os error 5)");
                EXPECT_EQ(store.inbox(), before);
                EXPECT_EQ(contents_of(file()), file_before);
            }
            // Nothing is stuck: the next intake and acknowledgement work and reach the file.
            EXPECT_EQ(store.intake(orders({"33333333", "22222222"})).value(),
                      file_existed ? 1u : 2u);
            EXPECT_TRUE(store.acknowledge({"33333333"}));
            EXPECT_EQ(contents_of(file()), write_inbox(store.inbox()));
            EXPECT_EQ(store.inbox().pending, orders({"22222222"}));
        }
    }
}

TEST_F(InboxStoreTest, ReloadingKeepsPendingOrdersAndTheLedger) {
    Inbox saved;
    {
        InboxStore store = load(OrderKind::Simulated);
        std::vector<TestOrder> batch = orders({"SIM-0001", "SIM-0002", "SIM-0003"});
        // A missing time and a buyer with UTF-8 bytes, quotes and a backslash are what a faulty
        // writer or reader would most easily change on the way through the file.
        batch[1].createdAt.reset();
        batch[2].buyer = "J\xc3\xb6rg \"the\" \\ seller";
        ASSERT_TRUE(store.intake(batch));
        ASSERT_TRUE(store.acknowledge({"SIM-0001", "SIM-0009"}));
        // Copied out because the store ends with this scope, leaving the file as the only link to
        // the reloaded one.
        saved = store.inbox();
    }
    InboxStore reloaded = load(OrderKind::Simulated);
    EXPECT_EQ(reloaded.inbox(), saved);
    EXPECT_EQ(reloaded.drain(), write_order_records(saved.pending));
    // Three reasons to drop an order must survive the reload: "SIM-0001" was pending and then
    // acknowledged, "SIM-0009" was acknowledged without ever arriving, and "SIM-0002" is still
    // pending.
    EXPECT_EQ(reloaded.intake(orders({"SIM-0001", "SIM-0009", "SIM-0002"})).value(), 0u);
    // A finished save must not leave its temporary file beside the inbox.
    EXPECT_FALSE(std::filesystem::exists(dir_.path() / "simulated-inbox.tmp"));
}

}  // namespace
}  // namespace parcelo::bridge
