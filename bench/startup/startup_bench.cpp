// Start-up time and memory of the parcelo window against the floor: a bare
// GTK window with a WebKit view loading the same index.html from a file,
// measured in the same run, alternating, and compared as ratios.
//
// Needs an X display: xvfb-run -a -s "-screen 0 1280x1024x24" <build>/bin/startup_bench
// It starts parcelo with its own home in a temporary folder and needs the
// order bridge's port 17841 free.
//
// Figures: "bridge" is the time from spawning parcelo until its order bridge
// answers a request; "page" is the time from spawning until the window shows
// the painted page (more than 16 distinct colours); "PSS" is the proportional
// set size summed over the process and its WebKit helper processes, read from
// /proc/PID/smaps_rollup two seconds after the page was painted.

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "platform/platform.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr int kRuns = 5;
constexpr auto kSettle = 2s;
constexpr auto kGiveUp = 60s;

double milliseconds_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

pid_t spawn(const std::vector<std::string>& arguments,
            const std::map<std::string, std::string>& overrides) {
    parcelo::platform::FileDescriptor null_output(::open("/dev/null", O_WRONLY | O_CLOEXEC));
    parcelo::platform::SpawnOptions options;
    options.standard_output = null_output.get();
    options.standard_error = null_output.get();
    for (const auto& [name, value] : overrides) {
        options.environment_overrides.push_back(name + "=" + value);
    }
    auto pid = parcelo::platform::spawn_process(
        arguments.front(), std::vector<std::string>(arguments.begin() + 1, arguments.end()),
        options);
    if (!pid) {
        std::fprintf(stderr, "cannot start %s: %s\n", arguments.front().c_str(),
                     parcelo::platform::error_description(pid.error()).c_str());
        std::exit(1);
    }
    return *pid;
}

bool bridge_answers() {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(17841);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool answered = false;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        const char request[] = "OPTIONS /pairing HTTP/1.1\r\nHost: 127.0.0.1:17841\r\n\r\n";
        ::send(fd, request, sizeof request - 1, MSG_NOSIGNAL);
        char reply[64] = {};
        answered = ::recv(fd, reply, sizeof reply - 1, 0) > 0 &&
                   std::string(reply).starts_with("HTTP/1.1 200");
    }
    ::close(fd);
    return answered;
}

// Windows come and go while the benchmark looks at them: a run's window may be
// destroyed between listing it and asking for its name or its pixels. Xlib's
// default handler ends the process on such an error; here the request just
// fails, and the caller sees that as "not there yet". Any other error still
// goes to the default handler.
XErrorHandler default_error_handler = nullptr;

int ignore_vanished_windows(Display* display, XErrorEvent* error) {
    switch (error->error_code) {
        case BadWindow:    // the window was destroyed
        case BadDrawable:  // the same, for a request on its pixels
        case BadMatch:     // unmapped meanwhile, so it has no pixels to get
            return 0;
        default:
            return default_error_handler(display, error);
    }
}

// The viewable top-level window titled "Parcelo" that belongs to no other run.
std::optional<Window> find_window(Display* display) {
    Window root = DefaultRootWindow(display), parent, *children = nullptr;
    unsigned count = 0;
    std::optional<Window> found;
    if (!XQueryTree(display, root, &root, &parent, &children, &count)) return found;
    for (unsigned i = 0; i < count && !found; ++i) {
        char* name = nullptr;
        XWindowAttributes attributes;
        if (XFetchName(display, children[i], &name) && name && std::string(name) == "Parcelo" &&
            XGetWindowAttributes(display, children[i], &attributes) &&
            attributes.map_state == IsViewable) {
            found = children[i];
        }
        if (name) XFree(name);
    }
    if (children) XFree(children);
    return found;
}

bool shows_painted_page(Display* display, Window window) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes)) return false;
    XImage* image =
        XGetImage(display, window, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
    if (!image) return false;
    std::unordered_set<unsigned long> colours;
    for (int y = 0; y < image->height && colours.size() <= 16; y += 2) {
        for (int x = 0; x < image->width && colours.size() <= 16; x += 2) {
            colours.insert(XGetPixel(image, x, y));
        }
    }
    XDestroyImage(image);
    return colours.size() > 16;
}

std::vector<pid_t> process_and_descendants(pid_t top) {
    std::map<pid_t, std::vector<pid_t>> children;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (!std::all_of(name.begin(), name.end(), ::isdigit)) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string text((std::istreambuf_iterator<char>(stat)), {});
        auto close = text.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream fields(text.substr(close + 2));
        char state;
        pid_t parent;
        fields >> state >> parent;
        children[parent].push_back(std::stoi(name));
    }
    std::vector<pid_t> all{top};
    for (std::size_t i = 0; i < all.size(); ++i) {
        for (pid_t child : children[all[i]]) all.push_back(child);
    }
    return all;
}

std::string command_name(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(in, name);
    return name;
}

// PSS in MiB of `top` and its descendants, leaving out the Whatnot monitor,
// which is a program of its own.
double pss_mib(pid_t top) {
    long kib = 0;
    for (pid_t pid : process_and_descendants(top)) {
        if (command_name(pid).starts_with("parcelo-whatnot")) continue;
        std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
        std::string line;
        while (std::getline(in, line)) {
            if (line.starts_with("Pss:")) kib += std::stol(line.substr(4));
        }
    }
    return kib / 1024.0;
}

struct Sample {
    double bridge_ms = 0;  // 0 when the program has no bridge
    double page_ms = 0;
    double pss = 0;
};

std::optional<Sample> measure(Display* display, const std::vector<std::string>& command,
                              const std::map<std::string, std::string>& environment,
                              bool has_bridge) {
    Sample sample;
    const auto start = Clock::now();
    const pid_t pid = spawn(command, environment);
    bool bridge_up = !has_bridge, page_up = false;
    while ((!bridge_up || !page_up) && Clock::now() - start < kGiveUp) {
        if (!bridge_up && bridge_answers()) {
            sample.bridge_ms = milliseconds_since(start);
            bridge_up = true;
        }
        if (!page_up) {
            if (auto window = find_window(display);
                window && shows_painted_page(display, *window)) {
                sample.page_ms = milliseconds_since(start);
                page_up = true;
            }
        }
        std::this_thread::sleep_for(2ms);
    }
    if (page_up) {
        std::this_thread::sleep_for(kSettle);
        sample.pss = pss_mib(pid);
    }
    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Let the WebKit helpers of this run go before the next one starts.
    std::this_thread::sleep_for(500ms);
    if (!bridge_up || !page_up) return std::nullopt;
    return sample;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main() {
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "startup_bench needs an X display; run it under xvfb-run\n");
        return 2;
    }
    default_error_handler = XSetErrorHandler(ignore_vanished_windows);
    const fs::path bin = PARCELO_BIN_DIR;
    const fs::path index = PARCELO_INDEX_HTML;
    char pattern[] = "/tmp/parcelo-startup-bench-XXXXXX";
    const fs::path root = ::mkdtemp(pattern);
    const std::map<std::string, std::string> environment = {
        {"HOME", (root / "home").string()},
        {"XDG_DATA_HOME", (root / "data").string()},
        {"XDG_CACHE_HOME", (root / "cache").string()},
        {"XDG_CONFIG_HOME", (root / "config").string()},
        {"TMPDIR", "/tmp"},
        {"PARCELO_WHATNOT_ENDPOINT", "127.0.0.1:1"},
    };
    fs::create_directories(root / "home");

    std::vector<double> parcelo_bridge, parcelo_page, parcelo_pss, floor_page, floor_pss;
    for (int run = 0; run < kRuns; ++run) {
        auto floor = measure(display, {(bin / "startup_floor_window").string(), index.string()},
                             environment, false);
        auto parcelo = measure(display, {(bin / "parcelo").string()}, environment, true);
        if (!floor || !parcelo) {
            std::fprintf(stderr, "run %d: %s did not come up\n", run + 1,
                         floor ? "parcelo" : "the floor");
            fs::remove_all(root);
            return 1;
        }
        floor_page.push_back(floor->page_ms);
        floor_pss.push_back(floor->pss);
        parcelo_bridge.push_back(parcelo->bridge_ms);
        parcelo_page.push_back(parcelo->page_ms);
        parcelo_pss.push_back(parcelo->pss);
    }
    fs::remove_all(root);

    const double page_ratio = median(parcelo_page) / median(floor_page);
    const double pss_ratio = median(parcelo_pss) / median(floor_pss);
    std::printf("startup bench, median of %d alternating runs\n", kRuns);
    std::printf("  floor   (bare WebKit window, file page): page %7.0f ms   PSS %6.1f MiB\n",
                median(floor_page), median(floor_pss));
    std::printf(
        "  parcelo (window, embedded page, bridge): page %7.0f ms   PSS %6.1f MiB   bridge answers "
        "%5.0f ms\n",
        median(parcelo_page), median(parcelo_pss), median(parcelo_bridge));
    std::printf("  ratio parcelo / floor: start-up %.2f, memory %.2f (goal: each at most 1.20)\n",
                page_ratio, pss_ratio);
    XCloseDisplay(display);
    return 0;
}
