#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace parcelo::printing {

// One kind of file that the page saves into the Downloads folder.
struct DownloadKind {
    std::string_view extension;     // with its dot, lower case: ".pdf"
    std::string_view default_stem;  // used when the suggested name lacks the extension
    std::string_view noun;          // in the failure texts: "PDF", "CSV"
};

// The file-name stem for a suggested name: the name without the kind's
// extension, or the default stem when it does not end so. Fails with
// "Invalid <noun> filename" when the stem is empty, longer than 100 bytes or
// has a character other than ASCII letters, digits, "-" and "_".
std::expected<std::string, std::string> download_stem(std::string_view suggested_name,
                                                      const DownloadKind& kind);

// Writes `content` as a new file in the Downloads folder named by the stem,
// "-", the current time in milliseconds and the extension, and answers the
// file's full path. The file is created exclusively: a save never replaces
// anything, not even an earlier save of the same millisecond. The folder must
// exist; it is never created. A save that fails after creating its file
// removes it again.
std::expected<std::string, std::string> save_new_download(std::string_view content,
                                                          std::string_view suggested_name,
                                                          const DownloadKind& kind);

}  // namespace parcelo::printing
