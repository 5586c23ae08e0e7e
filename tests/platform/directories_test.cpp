// The directory rules of the Linux seam.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "platform/platform.h"
#include "test_support/scoped_env.h"
#include "test_support/temp_dir.h"

namespace parcelo::platform {
namespace {

// A HOME with text in it is used as it stands; when it is empty or unset, the directory comes from
// the account's entry instead.
TEST(Directories, HomeFromEnvironmentOrAccount) {
    test_support::ScopedEnv home("HOME", "/some/home");
    EXPECT_EQ(home_directory(), std::filesystem::path("/some/home"));
    // The cast gives both elements the same pointer type, without which the list's type could not
    // be deduced.
    for (const char* value : {"", static_cast<const char*>(nullptr)}) {
        test_support::ScopedEnv unset("HOME", value);
        auto fallback = home_directory();
        ASSERT_TRUE(fallback);  // the test account has an entry
        EXPECT_FALSE(fallback->empty());
    }
}

TEST(Directories, DownloadsFromEnvironmentUserDirsOrDefault) {
    test_support::TempDir dir;
    test_support::ScopedEnv home("HOME", dir.path().c_str());
    // Cleared, like the variable below, so that settings of the desktop running the tests cannot
    // leak in.
    test_support::ScopedEnv config("XDG_CONFIG_HOME", nullptr);
    test_support::ScopedEnv download("XDG_DOWNLOAD_DIR", nullptr);
    EXPECT_EQ(downloads_directory().value(), dir.path() / "Downloads");

    std::filesystem::create_directories(dir.path() / ".config");
    // The text $HOME is in the file literally and is expanded on reading. The unnamed stream
    // closes at the end of the statement, so the file is complete before the next call reads it.
    std::ofstream(dir.path() / ".config" / "user-dirs.dirs")
        << "# comment\nXDG_DOWNLOAD_DIR=\"$HOME/Fetched\"\n";
    EXPECT_EQ(downloads_directory().value(), dir.path() / "Fetched");

    test_support::ScopedEnv explicit_dir("XDG_DOWNLOAD_DIR", "/elsewhere");
    EXPECT_EQ(downloads_directory().value(), "/elsewhere");
}

TEST(Directories, TemporaryDirectory) {
    {
        test_support::ScopedEnv tmp("TMPDIR", "/var/tmp/x");
        EXPECT_EQ(temporary_directory(), "/var/tmp/x");
    }
    // An empty TMPDIR counts as unset.
    test_support::ScopedEnv tmp("TMPDIR", "");
    EXPECT_EQ(temporary_directory(), "/tmp");
}

// Starts from a directory that is accepted, then spoils one property at a time: its mode, being a
// link, being a relative path and being set at all. In each case the answer is the cache
// directory, not an error.
TEST(Directories, RuntimeDirectoryOnlyWhenPrivateElseTheCache) {
    test_support::TempDir dir;
    const auto runtime = dir.path() / "run";
    std::filesystem::create_directory(runtime);
    test_support::ScopedEnv home("HOME", dir.path().c_str());
    test_support::ScopedEnv cache("XDG_CACHE_HOME", nullptr);
    test_support::ScopedEnv runtime_env("XDG_RUNTIME_DIR", runtime.c_str());

    ::chmod(runtime.c_str(), 0700);
    EXPECT_EQ(user_runtime_directory().value(), runtime);
    // Others may write there, or at least look in: not a place for the guard.
    for (mode_t open_mode : {0777, 0755, 0710}) {
        ::chmod(runtime.c_str(), open_mode);
        // Mode 0710 gives the group nothing but search permission, and that alone is enough to
        // rule the directory out.
        EXPECT_EQ(user_runtime_directory().value(), dir.path() / ".cache") << std::oct << open_mode;
    }
    ::chmod(runtime.c_str(), 0700);
    // The link's target has just been put back to 0700 and would be accepted by its own path, so
    // the refusal is due to the link.
    std::filesystem::create_directory_symlink(runtime, dir.path() / "link");
    {
        test_support::ScopedEnv link("XDG_RUNTIME_DIR", (dir.path() / "link").c_str());
        EXPECT_EQ(user_runtime_directory().value(), dir.path() / ".cache");
    }
    {
        test_support::ScopedEnv relative("XDG_RUNTIME_DIR", "run");
        // Also shows that the fallback takes XDG_CACHE_HOME when it is set, ahead of .cache under
        // HOME.
        test_support::ScopedEnv cache_env("XDG_CACHE_HOME", "/elsewhere/cache");
        EXPECT_EQ(user_runtime_directory().value(), "/elsewhere/cache");
    }
    test_support::ScopedEnv unset("XDG_RUNTIME_DIR", nullptr);
    EXPECT_EQ(user_runtime_directory().value(), dir.path() / ".cache");
}

}  // namespace
}  // namespace parcelo::platform
