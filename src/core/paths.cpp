#include "core/paths.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <vector>

#include "core/bundle_identifier.h"

namespace parcelo::core {
namespace {

std::optional<std::string> non_empty_env(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') return std::nullopt;
    return std::string(value);
}

// Expands "$HOME/..." and "${HOME}/..." as xdg-user-dirs writes them; the file
// is a shell fragment but only this form is produced in practice.
std::optional<std::filesystem::path> read_user_dirs_download(const std::filesystem::path& home,
                                                             const std::filesystem::path& config) {
    std::ifstream in(config / "user-dirs.dirs");
    std::string line;
    while (std::getline(in, line)) {
        const std::string key = "XDG_DOWNLOAD_DIR=\"";
        if (!line.starts_with(key) || line.size() < key.size() + 1 || line.back() != '"') continue;
        std::string value = line.substr(key.size(), line.size() - key.size() - 1);
        for (const std::string prefix : {"$HOME", "${HOME}"}) {
            if (value.starts_with(prefix)) {
                value = home.string() + value.substr(prefix.size());
                break;
            }
        }
        if (value.empty() || value.front() != '/') return std::nullopt;
        return std::filesystem::path(value);
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::filesystem::path> home_directory() {
    if (auto home = non_empty_env("HOME")) return std::filesystem::path(*home);

    long size_hint = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size_hint > 0 ? static_cast<size_t>(size_hint) : 16384);
    passwd entry{};
    passwd* result = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &result) != 0 ||
        result == nullptr || result->pw_dir == nullptr || *result->pw_dir == '\0') {
        return std::nullopt;
    }
    return std::filesystem::path(result->pw_dir);
}

std::optional<std::filesystem::path> tolvane_directory() {
    auto home = home_directory();
    if (!home) return std::nullopt;
    return *home / ".tolvane";
}

std::expected<std::filesystem::path, std::string> app_data_directory() {
    if (auto data_home = non_empty_env("XDG_DATA_HOME"); data_home && data_home->front() == '/') {
        return std::filesystem::path(*data_home) / kBundleIdentifier;
    }
    auto home = home_directory();
    if (!home) return std::unexpected("could not determine the home directory");
    return *home / ".local" / "share" / kBundleIdentifier;
}

std::expected<std::filesystem::path, std::string> downloads_directory() {
    if (auto dir = non_empty_env("XDG_DOWNLOAD_DIR"); dir && dir->front() == '/') {
        return std::filesystem::path(*dir);
    }
    auto home = home_directory();
    if (!home) return std::unexpected("could not determine the home directory");
    std::filesystem::path config = *home / ".config";
    if (auto config_home = non_empty_env("XDG_CONFIG_HOME"); config_home && config_home->front() == '/') {
        config = *config_home;
    }
    if (auto from_file = read_user_dirs_download(*home, config)) return *from_file;
    return *home / "Downloads";
}

std::filesystem::path temporary_directory() {
    if (auto tmp = non_empty_env("TMPDIR")) return std::filesystem::path(*tmp);
    return "/tmp";
}

}  // namespace parcelo::core
