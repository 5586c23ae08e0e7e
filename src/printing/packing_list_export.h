#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

namespace parcelo::printing {

// Size bounds of a packing list, both ends included ("10 MB" in the message).
inline constexpr std::size_t kMinimumCsvBytes = 1;
inline constexpr std::size_t kMaximumCsvBytes = 10'000'000;

// Saves the page's packing list as a new CSV file in the Downloads folder,
// named from the suggested name's stem (without ".csv"; "parcelo-packing-list"
// otherwise) and the current time in milliseconds, and answers the file's
// full path. The page writes the CSV; this only checks its size and stores it
// byte for byte, under the same naming rules as a label PDF.
std::expected<std::string, std::string> save_packing_list_csv(std::string_view csv,
                                                              std::string_view suggested_name);

}  // namespace parcelo::printing
