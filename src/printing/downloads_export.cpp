#include "printing/downloads_export.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>

#include "core/durable_file.h"
#include "core/system_error.h"
#include "core/unicode_text.h"
#include "platform/platform.h"

namespace parcelo::printing {
namespace {

constexpr std::size_t kMaximumStemBytes = 100;

bool is_stem_character(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_';
}

}  // namespace

std::expected<std::string, std::string> download_stem(std::string_view suggested_name,
                                                      const DownloadKind& kind) {
    std::string_view stem = kind.default_stem;
    if (suggested_name.ends_with(kind.extension)) {
        stem = suggested_name.substr(0, suggested_name.size() - kind.extension.size());
    }
    // The character set keeps the name inside the Downloads folder: no "/",
    // no "..", nothing a shell or a file manager would read specially.
    if (stem.empty() || stem.size() > kMaximumStemBytes ||
        !std::ranges::all_of(stem, is_stem_character)) {
        return std::unexpected("Invalid " + std::string(kind.noun) + " filename");
    }
    return std::string(stem);
}

std::expected<std::string, std::string> save_new_download(std::string_view content,
                                                          std::string_view suggested_name,
                                                          const DownloadKind& kind) {
    const std::string noun(kind.noun);
    auto downloads = platform::downloads_directory();
    if (!downloads) return std::unexpected(downloads.error());
    struct stat status {};
    if (::stat(downloads->c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
        return std::unexpected("Downloads folder not found");
    }

    auto stem = download_stem(suggested_name, kind);
    if (!stem) return std::unexpected(stem.error());

    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    if (since_epoch.count() < 0) {
        return std::unexpected("The system clock reads earlier than 1970, so the " + noun +
                               " cannot be named.");
    }
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
    std::error_code ignored;  // a relative folder stays relative if the working directory is gone
    std::filesystem::path folder = std::filesystem::absolute(*downloads, ignored);
    if (folder.empty()) folder = *downloads;
    const std::filesystem::path path =
        folder / (*stem + "-" + std::to_string(millis) + std::string(kind.extension));

    // Exclusive: a save never replaces a file, not even an earlier save.
    platform::FileDescriptor fd(
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (!fd.is_open())
        return std::unexpected("Could not create " + noun + ": " + core::last_system_error_text());
    int error = core::write_all(fd.get(), content);
    // A close that fails can mean the data never reached the file.
    if (int closed = fd.close(); error == 0) error = closed;
    if (error != 0) {
        // A cut-off file under a normal-looking name would pass for a good
        // export: the file is this save's own, so it goes.
        ::unlink(path.c_str());
        return std::unexpected("Could not save " + noun + ": " + core::system_error_text(error));
    }
    return core::decode_utf8_lossy(path.string());
}

}  // namespace parcelo::printing
