#pragma once

// A private world for one run of the application: its own home, XDG
// directories and temporary directory under a fresh folder, and an
// installation folder holding a copy of parcelo beside the monitor the test
// wants (the real one, a script, or none).

#include <httplib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "app_process.h"
#include "test_support/temp_dir.h"

namespace parcelo::test_support {

inline std::filesystem::path built_program(const std::string& name) {
    return std::filesystem::path(PARCELO_BIN_DIR) / name;
}

inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void write_file(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Where a running headless page server answers.
struct PageAddress {
    int port = 0;
    std::string token;
};

// "Parcelo page: http://127.0.0.1:PORT/?token=TOKEN"
inline std::optional<PageAddress> parse_page_line(const std::string& line) {
    const std::string prefix = "Parcelo page: http://127.0.0.1:";
    if (line.rfind(prefix, 0) != 0) return std::nullopt;
    const auto slash = line.find("/?token=", prefix.size());
    if (slash == std::string::npos) return std::nullopt;
    return PageAddress{std::stoi(line.substr(prefix.size(), slash - prefix.size())),
                       line.substr(slash + 8)};
}

class AppWorld {
  public:
    enum class Monitor { Real, Missing, Script };

    // The endpoint the real monitor checks: a loopback port nobody listens on
    // unless a test says otherwise.
    explicit AppWorld(Monitor monitor = Monitor::Missing, const std::string& script = "") {
        std::filesystem::create_directories(home());
        std::filesystem::create_directories(tmp());
        std::filesystem::create_directories(bin());
        std::filesystem::copy_file(built_program("parcelo"), parcelo());
        if (monitor == Monitor::Real) {
            std::filesystem::copy_file(built_program("parcelo-whatnot-monitor"), monitor_path());
        } else if (monitor == Monitor::Script) {
            write_file(monitor_path(), script);
            ::chmod(monitor_path().c_str(), 0755);
        }
        environment_ = {
            {"HOME", home().string()},
            {"XDG_DATA_HOME", (root_.path() / "data").string()},
            {"XDG_CONFIG_HOME", (root_.path() / "config").string()},
            {"XDG_CACHE_HOME", (root_.path() / "cache").string()},
            {"TMPDIR", tmp().string()},
            {"PARCELO_WHATNOT_ENDPOINT", "127.0.0.1:1"},
            {"PARCELO_TEST_ROOT", root_.path().string()},
            {"DISPLAY", ""},
            {"WAYLAND_DISPLAY", ""},
        };
    }

    const std::filesystem::path& root() const { return root_.path(); }
    std::filesystem::path home() const { return root_.path() / "home"; }
    std::filesystem::path tolvane() const { return home() / ".tolvane"; }
    std::filesystem::path tmp() const { return root_.path() / "tmp"; }
    std::filesystem::path bin() const { return root_.path() / "bin"; }
    std::filesystem::path parcelo() const { return bin() / "parcelo"; }
    std::filesystem::path monitor_path() const { return bin() / "parcelo-whatnot-monitor"; }
    std::map<std::string, std::string>& environment() { return environment_; }

    std::unique_ptr<AppProcess> start(std::vector<std::string> arguments = {"--headless"}) {
        return std::make_unique<AppProcess>(parcelo(), arguments, environment_);
    }

    // Starts headless and waits for the page line.
    std::unique_ptr<AppProcess> start_headless(PageAddress& address) {
        auto process = start();
        auto line = process->line_starting("Parcelo page: ");
        if (line) {
            if (auto parsed = parse_page_line(*line)) address = *parsed;
        }
        return process;
    }

  private:
    TempDir root_;
    std::map<std::string, std::string> environment_;
};

// A command over the headless transport: {status, parsed body, body as sent}.
struct Invoked {
    int status = 0;
    nlohmann::json body;
    std::string text;
};

inline Invoked invoke(const PageAddress& page, const std::string& command,
                      const nlohmann::json& arguments = nullptr,
                      const httplib::Headers& extra_headers = {}, bool with_token = true) {
    httplib::Client client("127.0.0.1", page.port);
    client.set_read_timeout(30, 0);
    httplib::Headers headers = extra_headers;
    if (with_token) headers.emplace("X-Parcelo-Token", page.token);
    auto result = client.Post(("/__parcelo/invoke/" + command).c_str(), headers, arguments.dump(),
                              "application/json");
    if (!result) return {-1, nullptr, {}};
    return {result->status, nlohmann::json::parse(result->body, nullptr, false), result->body};
}

}  // namespace parcelo::test_support
