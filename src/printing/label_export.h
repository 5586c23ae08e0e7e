#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace parcelo::printing {

// Saves the PDF as a new file in the Downloads folder, named from the
// suggested name's stem and the current time in milliseconds, and answers the
// file's full path. Never overwrites or creates anything else.
std::expected<std::string, std::string> save_label_pdf(std::span<const std::uint8_t> pdf,
                                                       std::string_view suggested_name);

// The file-name stem for a suggested name: the name without ".pdf", or the
// default stem when it does not end so. Fails with "Invalid PDF filename" when
// the stem is empty, too long or has a character other than ASCII letters,
// digits, "-" and "_".
std::expected<std::string, std::string> export_stem(std::string_view suggested_name);

}  // namespace parcelo::printing
