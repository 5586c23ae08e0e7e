// Where things are on a Linux desktop: the XDG base and user directories (the
// data, cache and runtime folders, Downloads), the system's temporary
// directory, and the running executable from /proc. No POSIX call answers
// these, so the portable build takes them from here too.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <system_error>

#include "platform/platform.h"

namespace parcelo::platform {
namespace {

std::optional<std::string> non_empty_env(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') return std::nullopt;
    return std::string(value);
}

std::optional<std::filesystem::path> absolute_env_path(const char* name) {
    auto value = non_empty_env(name);
    if (!value || value->front() != '/') return std::nullopt;
    return std::filesystem::path(*value);
}

constexpr const char* kNoHomeDirectory = "could not determine the home directory";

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

std::expected<std::filesystem::path, std::string> application_data_directory(
    std::string_view bundle_identifier) {
    if (auto data_home = absolute_env_path("XDG_DATA_HOME")) return *data_home / bundle_identifier;
    auto home = home_directory();
    if (!home) return std::unexpected(kNoHomeDirectory);
    return *home / ".local" / "share" / bundle_identifier;
}

std::expected<std::filesystem::path, std::string> downloads_directory() {
    if (auto dir = absolute_env_path("XDG_DOWNLOAD_DIR")) return *dir;
    auto home = home_directory();
    if (!home) return std::unexpected(kNoHomeDirectory);
    const std::filesystem::path config =
        absolute_env_path("XDG_CONFIG_HOME").value_or(*home / ".config");
    if (auto from_file = read_user_dirs_download(*home, config)) return *from_file;
    return *home / "Downloads";
}

std::filesystem::path temporary_directory() {
    if (auto tmp = non_empty_env("TMPDIR")) return std::filesystem::path(*tmp);
    return "/tmp";
}

std::expected<std::filesystem::path, std::string> user_runtime_directory() {
    if (auto runtime = absolute_env_path("XDG_RUNTIME_DIR")) {
        // Anyone who could write to it could take the guard over.
        struct stat status {};
        if (::lstat(runtime->c_str(), &status) == 0 && S_ISDIR(status.st_mode) &&
            status.st_uid == ::geteuid() && (status.st_mode & 077) == 0) {
            return *runtime;
        }
    }
    if (auto cache = absolute_env_path("XDG_CACHE_HOME")) return *cache;
    auto home = home_directory();
    if (!home) return std::unexpected(kNoHomeDirectory);
    return *home / ".cache";
}

std::optional<std::filesystem::path> executable_directory() {
    std::error_code error;
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error || !executable.has_parent_path()) return std::nullopt;
    return executable.parent_path();
}

}  // namespace parcelo::platform
