/*
 * Checks how the pairing key is made, kept and compared, and how a bad key or inbox stops the
 * bridge from loading. The file cases prepare a key file, or none, in a temporary directory, call
 * load_or_create_pairing_key and then look at both the result and what is left on disk. Two rules
 * run through them: the contents of an existing file are kept, whatever is wrong with them, and a
 * half-made key file does not stay. The last test goes through load_bridge_state, which finds its
 * data under HOME.
 */
#include "bridge/pairing_key.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "bridge/bridge.h"
#include "bridge/bridge_state.h"
#include "core/durable_file.h"
#include "test_support/scoped_env.h"
#include "test_support/temp_dir.h"

namespace parcelo::bridge {
namespace {

// New keys use lower-case digits, so this upper-case one shows up any change of case during
// loading.
const std::string kUpperKey = "0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF";

// A failed read gives "<absent>", so a missing file shows up as a readable mismatch.
std::string contents_of(const std::filesystem::path& path) {
    auto contents = core::read_whole_file(path);
    return contents ? *contents : "<absent>";
}

// The unnamed stream closes at the end of the statement, so the file is complete before the caller
// goes on. Old contents are replaced, and binary mode keeps line ends as given.
void write_text(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

TEST(PairingKey, CreatedOnceWithOwnerOnlyAccessAndReused) {
    test_support::TempDir dir;
    const auto data = dir.path() / "home" / ".tolvane";  // parents are created too
    auto first = load_or_create_pairing_key(data);
    ASSERT_TRUE(first) << first.error();
    EXPECT_EQ(first->size(), 64u);
    EXPECT_EQ(first->find_first_not_of("0123456789abcdef"), std::string::npos) << *first;
    EXPECT_EQ(contents_of(data / "pairing-key"), *first);  // no line end
    struct stat status {};
    ASSERT_EQ(::stat((data / "pairing-key").c_str(), &status), 0);
    // The mask drops the file type bits; what remains must be read and write for the owner alone.
    EXPECT_EQ(status.st_mode & 0777, 0600u);

    // The second call must find the file and return the same key. Another directory must get a
    // different one, so the key can't be a constant.
    EXPECT_EQ(load_or_create_pairing_key(data).value(), *first);
    test_support::TempDir other;
    EXPECT_NE(load_or_create_pairing_key(other.path()).value(), *first);
}

TEST(PairingKey, AKeyFileThatCouldNotBeMadeWholeIsRemoved) {
    using core::DurableStep;
    for (DurableStep failing :
         {DurableStep::Write, DurableStep::Flush, DurableStep::DirectoryFlush}) {
        test_support::TempDir dir;
        {
            // The injector lasts until the end of this block, so the second load below runs
            // without faults. Returning an error number makes the step fail with it; 0 lets the
            // step go ahead.
            core::ScopedDurableFaultInjector fault(
                [&](DurableStep step, const std::filesystem::path&) {
                    return step == failing ? ENOSPC : 0;
                });
            auto failed = load_or_create_pairing_key(dir.path());
            ASSERT_FALSE(failed) << core::durable_step_name(failing);
            EXPECT_EQ(failed.error(), "No space left on device (os error 28)");
        }
        EXPECT_FALSE(std::filesystem::exists(dir.path() / "pairing-key"))
            << core::durable_step_name(failing);
        // Once space returns the next start makes a key instead of refusing an empty one.
        auto next = load_or_create_pairing_key(dir.path());
        ASSERT_TRUE(next) << core::durable_step_name(failing) << ": " << next.error();
        EXPECT_EQ(contents_of(dir.path() / "pairing-key"), *next);
    }
}

TEST(PairingKey, ACrashWhileTheKeyIsMadeLeavesNoKeyFile) {
    using core::DurableStep;
    for (DurableStep crashing : {DurableStep::Write, DurableStep::Flush}) {
        test_support::TempDir dir;
        // The crash needs a process of its own: the child ends inside the load, and the parent
        // then looks at the directory it left.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The process ends at that step, as in a power cut: nothing is cleaned up.
            core::ScopedDurableFaultInjector crash(
                [&](DurableStep step, const std::filesystem::path&) {
                    // _exit runs no destructors, so neither the loader nor the child's copy of dir
                    // can tidy up. Status 0 means that the step was reached; the status 1 below
                    // means that the load returned without reaching it, which fails the test in
                    // the parent.
                    if (step == crashing) ::_exit(0);
                    return 0;
                });
            (void)load_or_create_pairing_key(dir.path());
            ::_exit(1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << core::durable_step_name(crashing);
        EXPECT_FALSE(std::filesystem::exists(dir.path() / "pairing-key"))
            << core::durable_step_name(crashing);
        auto next = load_or_create_pairing_key(dir.path());
        ASSERT_TRUE(next) << core::durable_step_name(crashing) << ": " << next.error();
        EXPECT_EQ(contents_of(dir.path() / "pairing-key"), *next);
        EXPECT_EQ(std::filesystem::directory_iterator(dir.path())->path().filename(), "pairing-key")
            << "nothing else is left behind";
    }
}

TEST(PairingKey, AKeyFileOthersCanReadIsMadePrivateAndAnotherUsersIsRefused) {
    test_support::TempDir dir;
    const auto key_file = dir.path() / "pairing-key";
    // A key that others can read is still accepted, and the load tightens its mode from 0644 to
    // 0600.
    write_text(key_file, kUpperKey);
    ::chmod(key_file.c_str(), 0644);
    EXPECT_EQ(load_or_create_pairing_key(dir.path()).value(), kUpperKey);
    struct stat status {};
    ASSERT_EQ(::stat(key_file.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);

    // The checks above have already run at this point; only the change of owner needs root.
    if (::geteuid() != 0) GTEST_SKIP() << "giving the file to another user needs root";
    ASSERT_EQ(::chown(key_file.c_str(), 65534, 65534), 0);
    auto refused = load_or_create_pairing_key(dir.path());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), key_file.string() +
                                   " belongs to another user (uid 65534), who may know the key; "
                                   "remove it and pair the extension again");
    // The refused file stays as it was, since the message leaves its removal to the user.
    EXPECT_EQ(contents_of(key_file), kUpperKey);
}

TEST(PairingKey, ReadsTheFileTrimmedAndCaseKept) {
    struct Case {
        const char* name;
        std::string file;
    };
    const Case cases[] = {
        {"as written", kUpperKey},
        {"with line end", kUpperKey + "\n"},
        {"surrounded by spaces", "  \t" + kUpperKey + " \r\n"},
    };
    for (const Case& c : cases) {
        test_support::TempDir dir;
        write_text(dir.path() / "pairing-key", c.file);
        EXPECT_EQ(load_or_create_pairing_key(dir.path()).value(), kUpperKey) << c.name;
        // Trimming applies to the returned key alone; the file keeps its spaces and line end.
        EXPECT_EQ(contents_of(dir.path() / "pairing-key"), c.file) << c.name;
    }
}

TEST(PairingKey, InvalidOrUnreadableFileStopsLoadingAndIsKept) {
    struct Case {
        const char* name;
        std::string file;
        const char* error;
    };
    // The inner space case has 32 digits, a space and 31 more digits, so its length of 64 is right
    // and the space alone is at fault. An empty file counts as an invalid key, not a missing one,
    // so no new key is made for it.
    const Case cases[] = {
        {"63 digits", kUpperKey.substr(1), "Existing pairing key is invalid"},
        {"65 digits", kUpperKey + "a", "Existing pairing key is invalid"},
        {"a g", "g" + kUpperKey.substr(1), "Existing pairing key is invalid"},
        {"space inside", kUpperKey.substr(0, 32) + " " + kUpperKey.substr(33),
         "Existing pairing key is invalid"},
        {"empty", "", "Existing pairing key is invalid"},
        // Not UTF-8 counts as unreadable; a new key is never written over it.
        {"not UTF-8", "\xff" + kUpperKey.substr(1), "File exists (os error 17)"},
    };
    for (const Case& c : cases) {
        test_support::TempDir dir;
        write_text(dir.path() / "pairing-key", c.file);
        EXPECT_EQ(load_or_create_pairing_key(dir.path()).error(), c.error) << c.name;
        EXPECT_EQ(contents_of(dir.path() / "pairing-key"), c.file) << c.name;
    }
    test_support::TempDir dir;
    // A directory under the key's name can't be read as a file either, and gives the same error as
    // the text that is not UTF-8.
    std::filesystem::create_directory(dir.path() / "pairing-key");
    EXPECT_EQ(load_or_create_pairing_key(dir.path()).error(), "File exists (os error 17)");
}

TEST(PairingKey, ComparesLengthThenEveryByte) {
    EXPECT_TRUE(pairing_keys_match(kUpperKey, kUpperKey));
    std::string lower = kUpperKey;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_FALSE(pairing_keys_match(lower, kUpperKey));
    EXPECT_FALSE(pairing_keys_match(kUpperKey.substr(0, 63), kUpperKey));
    EXPECT_FALSE(pairing_keys_match("", kUpperKey));
    std::string last_differs = kUpperKey;
    // The key ends in F, so this changes its last character alone; a comparison that stopped early
    // would miss it.
    last_differs.back() = '0';
    EXPECT_FALSE(pairing_keys_match(last_differs, kUpperKey));
}

TEST(BridgeStateLoading, StopsWithTheStartUpMessages) {
    test_support::TempDir dir;
    {
        // HOME is a plain file, so the data directory cannot be made.
        write_text(dir.path() / "not-a-home", "x");
        test_support::ScopedEnv home("HOME", (dir.path() / "not-a-home").c_str());
        EXPECT_EQ(load_bridge_state().error(),
                  "Could not load secure desktop pairing key: Not a directory (os error 20)");
    }
    // From here on HOME is a real directory, and each stage below removes what stopped the one
    // before.
    test_support::ScopedEnv home("HOME", dir.path().c_str());
    const auto data = dir.path() / ".tolvane";
    std::filesystem::create_directories(data);
    write_text(data / "pairing-key", "short");
    EXPECT_EQ(load_bridge_state().error(),
              "Could not load secure desktop pairing key: Existing pairing key is invalid");
    EXPECT_EQ(contents_of(data / "pairing-key"), "short");

    write_text(data / "pairing-key", kUpperKey);
    // With both inboxes broken, the simulated one is reported first, as the "Saved inbox". The
    // real one gets its own message once the other file is gone.
    write_text(data / "real-inbox.json", "{");
    write_text(data / "simulated-inbox.json", "{");
    auto failed = load_bridge_state();
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error().starts_with("Saved inbox is invalid; refusing to lose orders: "))
        << failed.error();
    std::filesystem::remove(data / "simulated-inbox.json");
    failed = load_bridge_state();
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error().starts_with("Real inbox invalid; refusing to lose orders: "))
        << failed.error();
    // The broken file must stay in place, as it may still hold orders.
    EXPECT_EQ(contents_of(data / "real-inbox.json"), "{");

    std::filesystem::remove(data / "real-inbox.json");
    // Missing inbox files mean empty inboxes, not an error.
    auto loaded = load_bridge_state();
    ASSERT_TRUE(loaded) << loaded.error();
    EXPECT_EQ(get_pairing_key(**loaded), kUpperKey);
    EXPECT_FALSE(chrome_pairing_verified(**loaded));
    EXPECT_EQ(drain_orders(**loaded, OrderKind::Real), "[]");
    EXPECT_EQ(drain_orders(**loaded, OrderKind::Simulated), "[]");
    // Draining an empty inbox must not create its file.
    EXPECT_FALSE(std::filesystem::exists(data / "real-inbox.json"));
    EXPECT_FALSE(std::filesystem::exists(data / "simulated-inbox.json"));
}

}  // namespace
}  // namespace parcelo::bridge
