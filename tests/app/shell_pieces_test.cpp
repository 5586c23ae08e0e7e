/*
 * Checks the pieces around the page one by one, without opening a window: which links leave the
 * page, how embedded files are found and decompressed, where the shim script is inserted, how JSON
 * is written for a script, and how host and token are compared. The link cases run as a
 * parameterised suite built with the click and with helpers; the others are plain tests, several
 * over tables. The asset test also reads PARCELO_ASSETS_DIR, so that directory must exist at run
 * time and match what was embedded.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "shell/embedded_assets.h"
#include "shell/gtk/link_policy.h"
#include "shell/headless/page_access.h"
#include "shell/headless/page_shim.h"
#include "shell/script_json.h"

namespace parcelo::shell {
namespace {

struct LinkCase {
    const char* uri;
    LinkActivation activation;
    bool external;
};
// GoogleTest finds this overload through the namespace of LinkCase and prints the URI for a case
// instead of the raw bytes of the struct.
void PrintTo(const LinkCase& c, std::ostream* out) { *out << c.uri; }

LinkActivation click(bool new_window, unsigned button = 1) {
    LinkActivation activation;
    activation.link_clicked = true;
    activation.new_window = new_window;
    activation.mouse_button = button;
    return activation;
}
// Works on its own copy, so a click can be passed straight in; the member pointer selects the flag
// to set, as in with(click(false), &LinkActivation::ctrl) for a plain click with Ctrl held.
LinkActivation with(LinkActivation activation, bool LinkActivation::*key) {
    activation.*key = true;
    return activation;
}

class LinkPolicy : public ::testing::TestWithParam<LinkCase> {};

TEST_P(LinkPolicy, DecidesWhatOpensInTheDefaultApplication) {
    EXPECT_EQ(opens_in_default_application(GetParam().uri, GetParam().activation),
              GetParam().external);
}

// Button 2 keeps a new-window link in the page, but does not matter once Shift is held. The last
// row fills LinkActivation by position, so reordering its members would change what that row
// tests.
INSTANTIATE_TEST_SUITE_P(
    Cases, LinkPolicy,
    ::testing::Values(
        LinkCase{"https://help.example/labels", click(true), true},
        LinkCase{"HTTP://example.com/", click(true), true},
        LinkCase{"mailto:seller@example.com", click(true), true},
        LinkCase{"tel:+15555550100", click(true), true},
        // A plain click on an ordinary link stays in the page.
        LinkCase{"https://example.com/", click(false), false},
        // Ctrl or Shift take any link out, whatever its target.
        LinkCase{"https://example.com/", with(click(false), &LinkActivation::ctrl), true},
        LinkCase{"https://example.com/", with(click(false, 2), &LinkActivation::shift), true},
        // Meta or Alt on a new-window link, or another button, do not.
        LinkCase{"https://example.com/", with(click(true), &LinkActivation::meta), false},
        LinkCase{"https://example.com/", with(click(true), &LinkActivation::alt), false},
        LinkCase{"https://example.com/", click(true, 2), false},
        // Only web, mail and telephone links, and only real clicks.
        LinkCase{"file:///etc/passwd", with(click(true), &LinkActivation::ctrl), false},
        LinkCase{"javascript:alert(1)", click(true), false},
        LinkCase{"parcelo://localhost/index.html", click(true), false},
        LinkCase{"https://example.com/", LinkActivation{false, true, 1, false, false, false, false},
                 false}));

TEST(EmbeddedAssets, ServesEveryPageFileByPathWithItsContentType) {
    // The root path is answered with the entry for the start page, whose key is its full name and
    // not the path asked for.
    auto start = find_asset("/");
    ASSERT_TRUE(start);
    EXPECT_EQ(start->key, "/index.html");
    EXPECT_FALSE(find_asset("/missing.html"));
    EXPECT_FALSE(find_asset("index.html"));
    EXPECT_FALSE(find_asset("/../CMakeLists.txt"));

    // Every file under assets/ is there and comes back byte for byte.
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(PARCELO_ASSETS_DIR)) {
        const std::string name = entry.path().filename().string();
        // This filter has to agree with the choice of files to embed: an extra file on either side
        // fails the lookup or the final count.
        if (!entry.is_regular_file() || name.starts_with(".") || name.ends_with("~") ||
            name.ends_with(".swp")) {
            continue;
        }
        ++files;
        // Keys are relative to the assets directory with a leading slash, so queue/model.mjs there
        // becomes /queue/model.mjs.
        const std::string key =
            "/" + std::filesystem::relative(entry.path(), PARCELO_ASSETS_DIR).generic_string();
        auto asset = find_asset(key);
        ASSERT_TRUE(asset) << key;
        auto bytes = decompress_asset(*asset);
        ASSERT_TRUE(bytes) << bytes.error();
        std::ifstream in(entry.path(), std::ios::binary);
        EXPECT_EQ(*bytes, std::string(std::istreambuf_iterator<char>(in), {})) << key;
    }
    // The loop shows that each file on disk is embedded; equal counts then rule out embedded
    // entries with no file behind them.
    EXPECT_EQ(files, embedded_assets().size());
}

TEST(EmbeddedAssets, ContentTypes) {
    // The extension decides, whatever its case. In /v1.2/README the only dots belong to the
    // directory, so the name has no extension and gets the general binary type.
    const std::pair<const char*, const char*> cases[] = {
        {"/index.html", "text/html; charset=utf-8"},
        {"/app.js", "text/javascript; charset=utf-8"},
        {"/queue/model.mjs", "text/javascript; charset=utf-8"},
        {"/style.CSS", "text/css; charset=utf-8"},
        {"/parcelo-header.png", "image/png"},
        {"/logo.svg", "image/svg+xml"},
        {"/sizes.json", "application/json; charset=utf-8"},
        {"/v1.2/README", "application/octet-stream"},
    };
    for (const auto& [name, type] : cases) EXPECT_EQ(content_type_for(name), type) << name;
}

TEST(EmbeddedAssets, DamagedDataIsAnErrorNotAPage) {
    EmbeddedAsset broken{"/broken.html", "not brotli at all"};
    EXPECT_FALSE(decompress_asset(broken));
}

TEST(PageShim, GoesBeforeEveryOtherScript) {
    const std::string shim = std::string("<script>") + kHeadlessPageShim + "</script>";
    // The @ marks where the shim is expected: after the head tag, else after the html tag, else at
    // the very start. The third row has a header element, which must not be taken for head.
    const std::pair<const char*, const char*> cases[] = {
        {"<!DOCTYPE html><html><head><title>P</title></head>",
         "<!DOCTYPE html><html><head>@<title>P</title></head>"},
        {"<HTML lang=en><HEAD data-x=1><script>x()</script>",
         "<HTML lang=en><HEAD data-x=1>@<script>x()</script>"},
        {"<html><body><header>h</header>", "<html>@<body><header>h</header>"},
        {"<p>bare</p>", "@<p>bare</p>"},
    };
    for (const auto& [html, expected] : cases) {
        std::string want = expected;
        want.replace(want.find('@'), 1, shim);
        EXPECT_EQ(inject_page_shim(html), want) << html;
    }
}

TEST(ScriptJson, EscapesLineSeparatorsAndRepairsBadText) {
    // The input holds the real separator characters, while the raw string expects each as a
    // six-character escape.
    EXPECT_EQ(json_for_script(nlohmann::json("a\u2028b\u2029c")), R"("a\u2028b\u2029c")");
    EXPECT_EQ(json_for_script(nlohmann::json{{"buyer", "Zoë </script>"}}),
              R"({"buyer":"Zoë </script>"})");
    // A lone 0xFF byte is not valid UTF-8 and comes out as U+FFFD, the three bytes EF BF BD.
    EXPECT_EQ(json_for_script(nlohmann::json(std::string("x\xff"))), "\"x\xEF\xBF\xBD\"");
    EXPECT_EQ(json_for_script(nullptr), "null");
}

TEST(PageAccess, HostMustNameLoopbackAndPort) {
    EXPECT_TRUE(is_loopback_host("127.0.0.1:4100", 4100));
    for (const char* host :
         {"localhost:4100", "127.0.0.1", "127.0.0.1:41000", "evil.example:4100", ""}) {
        EXPECT_FALSE(is_loopback_host(host, 4100)) << host;
    }
}

TEST(PageAccess, TokensAreRandomAndCompareWhole) {
    auto first = make_page_token();
    auto second = make_page_token();
    // Making a token can fail, so both results are checked before they are dereferenced.
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->size(), 64u);
    EXPECT_NE(*first, *second);
    EXPECT_TRUE(token_matches(*first, *first));
    EXPECT_FALSE(token_matches(first->substr(0, 63), *first));
    EXPECT_FALSE(token_matches("", ""));
    EXPECT_FALSE(token_matches(*second, *first));
}

}  // namespace
}  // namespace parcelo::shell
