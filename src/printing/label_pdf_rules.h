#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace parcelo::printing {

// Size bounds of a label PDF, both ends included ("10 MB" in the messages).
inline constexpr std::size_t kMinimumPdfBytes = 100;
inline constexpr std::size_t kMaximumPdfBytes = 10'000'000;

// PDF bytes from the page: within the size bounds and starting "%PDF-".
bool is_acceptable_pdf(std::span<const std::uint8_t> pdf);

// Whether the last component of `path` has the extension "pdf" in any letter
// case: the part after its last ".", where that "." is not the component's
// first character.
bool has_pdf_extension(std::string_view path);

// A submission attempt id: 36 characters, "-" at positions 8, 13, 18 and 23,
// a hexadecimal digit of either case everywhere else.
bool is_valid_request_id(std::string_view request_id);

}  // namespace parcelo::printing
