#pragma once

// The command line of the parcelo executable.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>

namespace parcelo::app {

struct Options {
    // Serve the page on a loopback port instead of opening a window.
    bool headless = false;
    // The page server's port as given; nothing means kDefaultPagePort, and 0
    // an ephemeral one.
    std::optional<std::uint16_t> page_port;
    // Print the version and end, without starting anything.
    bool show_version = false;
};

// The page keeps its settings in the browser's storage for its address, so
// the address stays the same from one start to the next.
inline constexpr std::uint16_t kDefaultPagePort = 17842;

inline constexpr const char* kUsage = "Usage: parcelo [--headless [--page-port N]] | --version";

// Reads the arguments after the program name. The error names what was wrong.
std::expected<Options, std::string> parse_options(std::span<const char* const> arguments);

}  // namespace parcelo::app
