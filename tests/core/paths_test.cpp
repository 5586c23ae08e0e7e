/*
 * Checks that the per-user folders follow HOME and XDG_DATA_HOME as they are set at the time of
 * the call.
 */
#include "core/paths.h"

#include <gtest/gtest.h>

#include "test_support/scoped_env.h"

namespace parcelo::core {
namespace {

TEST(Paths, TolvaneDirectoryIsInHome) {
    test_support::ScopedEnv home("HOME", "/some/home");
    EXPECT_EQ(tolvane_directory(), std::filesystem::path("/some/home/.tolvane"));
}

TEST(Paths, AppDataDirectoryFollowsXdg) {
    test_support::ScopedEnv home("HOME", "/h");
    {
        test_support::ScopedEnv data("XDG_DATA_HOME", "/data");
        EXPECT_EQ(app_data_directory().value(), "/data/com.tolvane.desktop");
    }
    // With the variable unset, the folder falls back to .local/share under HOME.
    test_support::ScopedEnv data("XDG_DATA_HOME", nullptr);
    EXPECT_EQ(app_data_directory().value(), "/h/.local/share/com.tolvane.desktop");
}

}  // namespace
}  // namespace parcelo::core
