#include "whatnot/token_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "core/order_feed_contract.h"
#include "test_support/scoped_env.h"
#include "test_support/temp_dir.h"

namespace parcelo::whatnot {
namespace {

using test_support::ScopedEnv;
using test_support::TempDir;

constexpr const char* kToken = "wn_pat_tk_storeTestToken7f3a";

std::filesystem::path token_file(const TempDir& home) {
    return home.path() / ".tolvane" / orders::kTokenFileName;
}

// Every file under `folder` whose bytes hold `needle`.
std::vector<std::filesystem::path> files_holding(const std::filesystem::path& folder,
                                                 const std::string& needle) {
    std::vector<std::filesystem::path> found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), {});
        if (bytes.find(needle) != std::string::npos) found.push_back(entry.path());
    }
    return found;
}

// Without a session bus the token goes to its file, 0600 whatever the
// file-creation mask, and nowhere else.
TEST(TokenStore, WithoutAKeyringTheTokenIsAFileOfTheUserAlone) {
    TempDir home;
    ScopedEnv home_env("HOME", home.path().c_str());
    ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", nullptr);
    ScopedEnv runtime("XDG_RUNTIME_DIR", home.path().c_str());
    const mode_t previous_mask = ::umask(0);
    auto place = save_token(kToken);
    ::umask(previous_mask);
    ASSERT_TRUE(place) << place.error();
    EXPECT_EQ(*place, TokenPlace::File);

    struct stat status {};
    ASSERT_EQ(::stat(token_file(home).c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0600u);
    EXPECT_EQ(files_holding(home.path(), kToken), std::vector{token_file(home)});

    auto loaded = load_token();
    ASSERT_TRUE(loaded && *loaded);
    EXPECT_EQ((*loaded)->token, kToken);
    EXPECT_EQ((*loaded)->place, TokenPlace::File);
    EXPECT_EQ(token_hint(kToken), "7f3a");

    // A second save replaces the first in place.
    ASSERT_TRUE(save_token("wn_pat_tk_second"));
    EXPECT_EQ((*load_token())->token, "wn_pat_tk_second");
    EXPECT_TRUE(files_holding(home.path(), kToken).empty());

    ASSERT_TRUE(forget_token());
    auto gone = load_token();
    ASSERT_TRUE(gone);
    EXPECT_FALSE(*gone);
    EXPECT_FALSE(std::filesystem::exists(token_file(home)));
}

// Run on a private session bus with an unlocked keyring (see CMakeLists.txt):
// the token goes to the keyring and no file of ours holds it.
TEST(TokenStoreWithKeyring, TheKeyringHoldsTheTokenAndNoFileDoes) {
    if (std::getenv("PARCELO_TEST_KEYRING") == nullptr) GTEST_SKIP() << "needs a test keyring";
    const std::filesystem::path home(std::getenv("HOME"));
    auto place = save_token(kToken);
    ASSERT_TRUE(place) << place.error();
    EXPECT_EQ(*place, TokenPlace::Keyring);
    EXPECT_FALSE(std::filesystem::exists(home / ".tolvane" / orders::kTokenFileName));
    // The keyring's own store is encrypted: the token's bytes are in no file.
    EXPECT_TRUE(files_holding(home, kToken).empty());

    auto loaded = load_token();
    ASSERT_TRUE(loaded && *loaded) << (loaded ? "none" : loaded.error());
    EXPECT_EQ((*loaded)->token, kToken);
    EXPECT_EQ((*loaded)->place, TokenPlace::Keyring);

    ASSERT_TRUE(forget_token());
    auto gone = load_token();
    ASSERT_TRUE(gone);
    EXPECT_FALSE(*gone);
}

}  // namespace
}  // namespace parcelo::whatnot
