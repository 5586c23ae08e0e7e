// The directory rules of the Linux seam.

#include <gtest/gtest.h>

#include <fstream>

#include "platform/platform.h"
#include "test_support/scoped_env.h"
#include "test_support/temp_dir.h"

namespace parcelo::platform {
namespace {

TEST(Directories, HomeFromEnvironmentOrAccount) {
    test_support::ScopedEnv home("HOME", "/some/home");
    EXPECT_EQ(home_directory(), std::filesystem::path("/some/home"));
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
    test_support::ScopedEnv config("XDG_CONFIG_HOME", nullptr);
    test_support::ScopedEnv download("XDG_DOWNLOAD_DIR", nullptr);
    EXPECT_EQ(downloads_directory().value(), dir.path() / "Downloads");

    std::filesystem::create_directories(dir.path() / ".config");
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
    test_support::ScopedEnv tmp("TMPDIR", "");
    EXPECT_EQ(temporary_directory(), "/tmp");
}

}  // namespace
}  // namespace parcelo::platform
