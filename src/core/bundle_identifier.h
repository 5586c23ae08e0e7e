#pragma once

#include <string_view>

namespace parcelo::core {

// The application's identifier: it names the application data directory, the
// web view's cache and the single-instance socket.
inline constexpr std::string_view kBundleIdentifier = "com.tolvane.desktop";

}  // namespace parcelo::core
