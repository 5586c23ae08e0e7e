#pragma once

#include <string_view>

namespace parcelo::printing {

// The printing texts that name the operating system, one row per platform.
// Callers match only the "PRINTER_OFFLINE: " prefix in front of
// `printer_unavailable`, never these words.
struct PlatformWording {
    std::string_view printer_not_installed;
    std::string_view printer_unavailable;
    // The timing stage of the lp call.
    std::string_view submission_stage;
};

inline constexpr PlatformWording kMacWording{
    .printer_not_installed = "Printer is not installed on this Mac",
    .printer_unavailable = "macOS reports the printer unavailable.",
    .submission_stage = "macOS print submission",
};

inline constexpr PlatformWording kLinuxWording{
    .printer_not_installed = "Printer is not installed on this computer",
    .printer_unavailable = "CUPS reports the printer unavailable.",
    .submission_stage = "CUPS print submission",
};

#if defined(__APPLE__)
inline constexpr const PlatformWording& kWording = kMacWording;
#else
inline constexpr const PlatformWording& kWording = kLinuxWording;
#endif

}  // namespace parcelo::printing
