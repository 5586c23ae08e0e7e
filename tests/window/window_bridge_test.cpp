// The window's page bridge in the real WebKitGTK view: a fixture page calls
// commands through window.parcelo with no import, gets answers and failure
// texts back (also for calls it cannot read), hears the event, has local storage and random UUIDs,
// goes on repainting while a command takes its time (as one waiting on CUPS does),
// and a click on a link with target "_blank" goes to the default application while the page stays
// where it is. A page of another site never gets into the view, nor to the commands. Runs under
// xvfb-run.

#include <arpa/inet.h>
#include <brotli/encode.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <thread>

#include "shell/embedded_assets.h"
#include "shell/main_window.h"
#include "test_support/temp_dir.h"

namespace parcelo::shell {

namespace {

constexpr const char* kFixturePage = R"HTML(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>Parcelo</title>
<style>body { margin: 0 } a { display: block; height: 300px; background: #123456; color: #fff }</style>
</head><body>
<a id="help" href="https://help.example/labels?from=window" target="_blank">Help</a>
<div id="swatch" style="height: 100px; background: #000"></div>
<script>
const record = (line) => window.parcelo.invoke('record', { line });
document.addEventListener('click', () => record('clicked'));
(async () => {
  try {
    record('key ' + await window.parcelo.invoke('get_pairing_key'));
    try { await window.parcelo.invoke('fail_please', { ignored: true }); }
    catch (failure) { record('rejected ' + failure); }
    // Calls the native side cannot read are answered too, never left hanging.
    for (const [label, name, args] of [['lone surrogate', 'echo', { text: 'half \ud800' }],
                                       ['unreadable name', 'echo\udc00', null]]) {
      try { await window.parcelo.invoke(name, args); record(label + ' answered'); }
      catch (failure) { record(label + ' rejected ' + failure); }
    }
    const back = await window.parcelo.invoke('echo', { text: 'a\u2028b\u2029c' });
    record('echo ' + (back.text === 'a\u2028b\u2029c'));
    // Text written by the native side arrives as written, members unsorted.
    record('written ' + Object.keys(await window.parcelo.invoke('written')).join(','));
    localStorage.setItem('tvn-probe', 'kept');
    record('storage ' + localStorage.getItem('tvn-probe') + ' ' + crypto.randomUUID().length);
    const unlisten = await window.parcelo.listen('parcelo-real-orders-ready',
        (event) => record('event ' + JSON.stringify(event.payload)));
    // A command that takes its time, and an event that repaints the page.
    await window.parcelo.listen('hold', () => window.parcelo.invoke('hold'));
    await window.parcelo.listen('paint', (event) => {
      document.getElementById('swatch').style.background = event.payload;
    });
    // Sent away by script to a page of another origin.
    await window.parcelo.listen('go', (event) => { location.href = event.payload; });
    record('listening ' + typeof unlisten);
    setInterval(() => record('at ' + location.href), 200);
  } catch (error) {
    record('error ' + error);
  }
})();
</script></body></html>)HTML";

std::string compress(const std::string& text) {
    std::string out(BrotliEncoderMaxCompressedSize(text.size()), '\0');
    std::size_t size = out.size();
    BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT,
                          text.size(), reinterpret_cast<const std::uint8_t*>(text.data()), &size,
                          reinterpret_cast<std::uint8_t*>(out.data()));
    out.resize(size);
    return out;
}

// What the page sent to the "record" command, in order.
class Recorder {
  public:
    void add(std::string line) {
        std::lock_guard lock(mutex_);
        lines_.push_back(std::move(line));
        changed_.notify_all();
    }
    bool wait_for_prefix(const std::string& prefix,
                         std::chrono::seconds limit = std::chrono::seconds(30)) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return find(prefix).has_value(); });
    }
    std::optional<std::string> find(const std::string& prefix) const {
        for (const auto& line : lines_) {
            if (line.starts_with(prefix)) return line;
        }
        return std::nullopt;
    }
    std::vector<std::string> lines() {
        std::lock_guard lock(mutex_);
        return lines_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> lines_;
};

// A page of another origin that sends the view back to the application's
// page and, in the same turn, posts a command straight to the handler: by
// then the view's address already names the application's page.
constexpr const char* kForeignPage = R"HTML(<!DOCTYPE html>
<html><head><meta charset="utf-8"></head><body><script>
location.href = 'parcelo://localhost/index.html';
const line = JSON.stringify({ line: 'foreign page reached the commands' });
const channel = window.webkit.messageHandlers.parcelo;
channel.postMessage(JSON.stringify({ id: 1, name: 'record', args: line }));
if (window.parcelo) window.parcelo.invoke('record', { line: 'foreign page had the bridge' });
</script></body></html>)HTML";

// Serves kForeignPage on a loopback port to whoever asks, until destroyed.
class ForeignSite {
  public:
    ForeignSite() {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener_, 16);
        socklen_t length = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        url_ = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/";
        thread_ = std::thread([this] {
            for (int connection; (connection = ::accept(listener_, nullptr, nullptr)) >= 0;) {
                char buffer[4096];
                (void)::recv(connection, buffer, sizeof buffer, 0);
                ++requests_;
                const std::string body = kForeignPage;
                const std::string answer =
                    "HTTP/1.1 200 OK\r\nContent-Type: text/html; "
                    "charset=utf-8\r\nContent-Length: " +
                    std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
                (void)::send(connection, answer.data(), answer.size(), MSG_NOSIGNAL);
                ::close(connection);
            }
        });
    }
    ~ForeignSite() {
        ::shutdown(listener_, SHUT_RDWR);
        thread_.join();
        ::close(listener_);
    }
    const std::string& url() const { return url_; }
    int requests() const { return requests_.load(); }

  private:
    int listener_ = -1;
    std::atomic<int> requests_{0};
    std::string url_;
    std::thread thread_;
};

// The colour of the window's pixel at x, y, as ImageMagick names it
// ("#00FF00"), or empty when there is no window to look at.
std::string window_pixel(int x, int y) {
    const std::string command =
        "import -window \"$(xdotool search --onlyvisible --name '^Parcelo$' | head -n 1)\" -crop "
        "1x1+" +
        std::to_string(x) + "+" + std::to_string(y) + " -depth 8 txt:- 2>/dev/null";
    std::string output;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[512];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            output.append(buffer, n);
        ::pclose(pipe);
    }
    const std::size_t hash = output.find('#', output.find('\n'));
    return hash == std::string::npos ? "" : output.substr(hash, 7);
}

}  // namespace

// The fixture page stands in for the application's own page.
std::span<const EmbeddedAsset> embedded_assets() {
    static const std::string compressed = compress(kFixturePage);
    static const EmbeddedAsset assets[] = {{"/index.html", compressed}};
    return assets;
}

namespace {

TEST(WindowBridge, PageTalksToTheNativeSideAndLinksLeaveForTheDefaultApplication) {
    test_support::TempDir root;
    // A default application for https links that only writes down the URL.
    const auto opened = root.path() / "opened";
    const auto applications = root.path() / "data" / "applications";
    std::filesystem::create_directories(applications);
    std::filesystem::create_directories(root.path() / "config");
    const auto probe = root.path() / "link-probe";
    std::ofstream(probe) << "#!/bin/sh\necho \"$1\" >> '" << opened.string() << "'\n";
    std::filesystem::permissions(probe, std::filesystem::perms::owner_all);
    std::ofstream(applications / "link-probe.desktop")
        << "[Desktop Entry]\nType=Application\nName=Link probe\nMimeType=x-scheme-handler/https;\n"
        << "Exec=" << probe.string() << " %u\n";
    std::ofstream(root.path() / "config" / "mimeapps.list")
        << "[Default Applications]\nx-scheme-handler/https=link-probe.desktop\n";
    ::setenv("HOME", root.path().c_str(), 1);
    ::setenv("XDG_DATA_HOME", (root.path() / "data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (root.path() / "config").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (root.path() / "cache").c_str(), 1);

    Recorder recorder;
    ForeignSite foreign;
    std::atomic<WindowShell*> window{nullptr};
    std::atomic<bool> held{false};
    auto made =
        make_main_window([&](std::string_view name, const Json& arguments) -> CommandAnswer {
            if (name == "hold") {
                // While this command runs, the page is asked to repaint: the
                // window must show it before the command is done.
                if (held.exchange(true)) return core::JsonText(Json(nullptr));
                (void)window.load()->emit("paint", "#00ff00");
                const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
                bool repainted = false;
                while (!repainted && std::chrono::steady_clock::now() < deadline) {
                    repainted = window_pixel(50, 350) == "#00FF00";
                }
                recorder.add(repainted ? "held: repainted meanwhile" : "held: no repaint");
                return core::JsonText(Json(nullptr));
            }
            if (name == "record") {
                recorder.add(arguments.at("line").get<std::string>());
                return core::JsonText(Json(nullptr));
            }
            if (name == "get_pairing_key") return core::JsonText(Json("k3y"));
            if (name == "echo") return core::JsonText(arguments);
            if (name == "written") return core::JsonText::already_written(R"({"z":1,"a":[2,3]})");
            return std::unexpected("No command " + std::string(name));
        });
    ASSERT_TRUE(made) << made.error();
    WindowShell& shell = **made;
    window.store(&shell);

    bool link_opened = false;
    std::thread driver([&] {
        if (recorder.wait_for_prefix("listening")) {
            (void)shell.emit("parcelo-real-orders-ready", nullptr);
            if (recorder.wait_for_prefix("event")) {
                // Asked until the page's listener is there to take it.
                for (int i = 0; i < 40; ++i) {
                    (void)shell.emit("hold", nullptr);
                    if (recorder.wait_for_prefix("held", std::chrono::seconds(1))) break;
                }
                // The link fills the top of the page, which starts at the window's corner.
                std::system(
                    "xdotool search --onlyvisible --name '^Parcelo$' mousemove --window %1 100 100 "
                    "click 1");
                const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
                while (!link_opened && std::chrono::steady_clock::now() < deadline) {
                    std::ifstream in(opened);
                    std::string line;
                    link_opened = static_cast<bool>(std::getline(in, line));
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                }
                // A few more reports of where the page is.
                std::this_thread::sleep_for(std::chrono::milliseconds(600));
                // Sent away to another site, which tries its way back in.
                (void)shell.emit("go", foreign.url());
                recorder.wait_for_prefix("foreign", std::chrono::seconds(3));
                std::this_thread::sleep_for(std::chrono::milliseconds(600));
            }
        }
        shell.request_exit(0);
    });
    const int status = shell.run([] {});
    driver.join();

    EXPECT_EQ(status, 0);
    const auto lines = recorder.lines();
    auto has = [&](const std::string& line) {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    };
    EXPECT_TRUE(has("key k3y"));
    EXPECT_TRUE(has("rejected No command fail_please"));
    auto line = [&](const std::string& prefix) { return recorder.find(prefix).value_or("<none>"); };
    EXPECT_THAT(
        line("lone surrogate"),
        ::testing::StartsWith("lone surrogate rejected Command echo arguments are not JSON: "));
    EXPECT_THAT(line("unreadable name"),
                ::testing::StartsWith("unreadable name rejected Command message is not JSON: "));
    EXPECT_TRUE(has("echo true"));
    EXPECT_TRUE(has("written z,a"));
    EXPECT_TRUE(has("storage kept 36"));
    EXPECT_TRUE(has("listening function"));
    EXPECT_TRUE(has("event null"));
    EXPECT_TRUE(has("held: repainted meanwhile")) << line("held");
    EXPECT_TRUE(has("clicked"));
    ASSERT_TRUE(link_opened);
    std::ifstream in(opened);
    std::string url;
    std::getline(in, url);
    EXPECT_EQ(url, "https://help.example/labels?from=window");
    // The page never left.
    for (const auto& line : lines) {
        if (line.starts_with("at ")) {
            EXPECT_EQ(line, "at parcelo://localhost/index.html");
        }
    }
    EXPECT_TRUE(has("at parcelo://localhost/index.html"));
    // The other site's page was never even fetched, and nothing of it reached the command table.
    EXPECT_EQ(foreign.requests(), 0);
    EXPECT_FALSE(recorder.find("foreign")) << recorder.find("foreign").value_or("");
    // Local storage lives under the application data directory.
    EXPECT_TRUE(std::filesystem::exists(root.path() / "data" / "com.tolvane.desktop" / "webview"));
}

}  // namespace
}  // namespace parcelo::shell
