/*
 * Checks that folders and files meant for the owner alone really end up with owner-only modes, and
 * that new folders are flushed to disk through their parents. Modes are read back from the file
 * system after creating, reusing or tightening an entry. The durable-file fault injector serves as
 * a recorder of directory flushes here, and later as the source of a flush error. The creation
 * mask is shared by the whole process, so it is changed only within a scope.
 */
#include "core/private_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "core/durable_file.h"
#include "test_support/temp_dir.h"

namespace parcelo::core {
namespace {

// Uses lstat, so a link would show its own mode and not its target's. Keeping 07777 means a stray
// set-id or sticky bit also makes a comparison fail. A missing path leaves the zeroed struct as it
// is and gives 0, which none of the tests expects.
mode_t mode_of(const std::filesystem::path& path) {
    struct stat status {};
    ::lstat(path.c_str(), &status);
    return status.st_mode & 07777;
}

// Sets the process's file-creation mask for one scope.
class ScopedMask {
  public:
    // umask() returns the mask it replaces, so one call both sets the new one and saves the old
    // one for the destructor.
    explicit ScopedMask(mode_t mask) : saved_(::umask(mask)) {}
    ~ScopedMask() { ::umask(saved_); }

  private:
    mode_t saved_;
};

TEST(PrivateFiles, FoldersAndFilesGetTheirModeWhateverTheMask) {
    test_support::TempDir dir;
    ::chmod(dir.path().c_str(), 0755);
    // The mask 0277 takes the owner's write bit: a plain mkdir with 0700 would give 0500, and an
    // ordinary user could not then create the next folder inside it.
    for (mode_t mask : {0000, 0022, 0277}) {
        ScopedMask scoped(mask);
        // The mask is printed in decimal, so 0277 gives "mask191". The name only has to differ per
        // round, so that each round creates its folders anew.
        const auto folder = dir.path() / ("mask" + std::to_string(mask)) / "a" / "b";
        ASSERT_EQ(create_private_directories(folder), 0);
        EXPECT_EQ(mode_of(folder), 0700u) << std::oct << mask;
        EXPECT_EQ(mode_of(folder.parent_path()), 0700u) << std::oct << mask;
        EXPECT_EQ(create_private_directories(folder), 0) << "an existing folder is fine";

        // A durable write's file has its mode exactly, new or reused.
        const auto temporary = folder / "x.tmp";
        ASSERT_TRUE(write_temporary_file(temporary, "one", 0600, false));
        EXPECT_EQ(mode_of(temporary), 0600u) << std::oct << mask;
        ::chmod(temporary.c_str(), 0666);
        ASSERT_TRUE(write_temporary_file(temporary, "two", 0600, false));
        EXPECT_EQ(mode_of(temporary), 0600u) << std::oct << mask;
        // No mode is passed here, so this also pins 0600 as the default of a durable write.
        ASSERT_TRUE(write_file_durably(folder / "x.json", folder / "x.json.tmp", "three", {}));
        EXPECT_EQ(mode_of(folder / "x.json"), 0600u) << std::oct << mask;
    }
    EXPECT_EQ(mode_of(dir.path()), 0755u) << "folders that existed are left as they were";
}

// A first start makes ~/.tolvane, the data folder and the folders in it; each
// new folder's parent is flushed once the folder exists, or a power cut could
// take the folder back with every file saved in it.
TEST(PrivateFiles, EveryNewFolderIsFollowedByAFlushOfItsParent) {
    test_support::TempDir dir;
    const auto home = dir.path() / "home";
    std::vector<std::string> events;
    int failing = 0;
    // Each event lists what the parent holds at the moment of its flush, so a flush that came
    // before the folder was made would show up as a missing name.
    ScopedDurableFaultInjector recording([&](DurableStep step, const std::filesystem::path& path) {
        if (step != DurableStep::DirectoryFlush) return 0;
        std::set<std::string> names;  // what the flushed folder holds, in order
        // The iterator gives entries in no particular order; the set sorts them, which keeps the
        // event text stable.
        for (const auto& entry : std::filesystem::directory_iterator(path)) {
            names.insert(entry.path().filename().string());
        }
        std::string event = std::filesystem::relative(path, dir.path()).string() + ":";
        for (const std::string& name : names) event += " " + name;
        events.push_back(event);
        // Captured by reference, so setting it later turns the recorder into a fault without
        // installing a second injector.
        return failing;
    });
    ASSERT_EQ(create_private_directories(home / ".tolvane"), 0);
    ASSERT_EQ(create_private_directories(home / "share" / "app" / "show-history-v1"), 0);
    ASSERT_EQ(create_private_directories(home / "share" / "app" / "webview"), 0);
    ASSERT_EQ(create_private_directories(home / ".tolvane"), 0);  // there: nothing to flush
    // The first call creates home as well as .tolvane and so gives two events, the second creates
    // three folders, the third one, and the repeated call none: six in all.
    EXPECT_EQ(events, (std::vector<std::string>{
                          ".: home",
                          "home: .tolvane",
                          "home: .tolvane share",
                          "home/share: app",
                          "home/share/app: show-history-v1",
                          "home/share/app: show-history-v1 webview",
                      }));

    failing = EIO;
    // The errno of a failed parent flush reaches the caller as the result.
    EXPECT_EQ(create_private_directories(home / "share" / "app" / "more"), EIO);
}

TEST(PrivateFiles, OwnerOnlyTakesGroupAndOtherAccessAndNeverFollowsALink) {
    test_support::TempDir dir;
    const auto file = dir.path() / "inbox.json";
    std::ofstream(file) << "{}";
    ::chmod(file.c_str(), 0664);
    // The value returned is the mode before the change, so a second call, with nothing left to
    // take away, returns 0600.
    EXPECT_EQ(make_owner_only(file).value(), 0664u);
    EXPECT_EQ(mode_of(file), 0600u);
    EXPECT_EQ(make_owner_only(file).value(), 0600u);

    const auto folder = dir.path() / "folder";
    std::filesystem::create_directory(folder);
    ::chmod(folder.c_str(), 0775);
    EXPECT_EQ(make_owner_only(folder).value(), 0775u);
    // The owner's own bits stay, including the execute bit a folder needs to be entered: 0775
    // becomes 0700.
    EXPECT_EQ(mode_of(folder), 0700u);

    const auto target = dir.path() / "target";
    std::ofstream(target) << "not ours to change";
    ::chmod(target.c_str(), 0644);
    std::filesystem::create_symlink(target, dir.path() / "link");
    EXPECT_EQ(make_owner_only(dir.path() / "link").error(), ELOOP);
    EXPECT_EQ(mode_of(target), 0644u);
    EXPECT_EQ(make_owner_only(dir.path() / "missing").error(), ENOENT);

    // The skip comes last so that an ordinary user still runs everything above. Root could
    // normally change the mode of another user's file, so the EPERM below has to come from a check
    // of ownership.
    if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
    ASSERT_EQ(::chown(target.c_str(), 65534, 65534), 0);
    EXPECT_EQ(make_owner_only(target).error(), EPERM);
    EXPECT_EQ(mode_of(target), 0644u);
}

}  // namespace
}  // namespace parcelo::core
