#include "core/paths.h"

#include <gtest/gtest.h>

#include <fstream>

#include "test_support/scoped_env.h"
#include "test_support/temp_dir.h"

namespace parcelo::core {
namespace {

TEST(Paths, HomeFromEnvironmentOrAccount) {
    test_support::ScopedEnv home("HOME", "/some/home");
    EXPECT_EQ(home_directory(), std::filesystem::path("/some/home"));
    EXPECT_EQ(tolvane_directory(), std::filesystem::path("/some/home/.tolvane"));
    for (const char* value : {"", static_cast<const char*>(nullptr)}) {
        test_support::ScopedEnv unset("HOME", value);
        auto fallback = home_directory();
        ASSERT_TRUE(fallback);  // the test account has an entry
        EXPECT_FALSE(fallback->empty());
    }
}

TEST(Paths, AppDataDirectoryFollowsXdg) {
    test_support::ScopedEnv home("HOME", "/h");
    {
        test_support::ScopedEnv data("XDG_DATA_HOME", "/data");
        EXPECT_EQ(app_data_directory().value(), "/data/com.tolvane.desktop");
    }
    test_support::ScopedEnv data("XDG_DATA_HOME", nullptr);
    EXPECT_EQ(app_data_directory().value(), "/h/.local/share/com.tolvane.desktop");
}

TEST(Paths, DownloadsFromEnvironmentUserDirsOrDefault) {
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

TEST(Paths, TemporaryDirectory) {
    {
        test_support::ScopedEnv tmp("TMPDIR", "/var/tmp/x");
        EXPECT_EQ(temporary_directory(), "/var/tmp/x");
    }
    test_support::ScopedEnv tmp("TMPDIR", "");
    EXPECT_EQ(temporary_directory(), "/tmp");
}

}  // namespace
}  // namespace parcelo::core
