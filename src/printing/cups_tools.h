#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

namespace parcelo::printing {

// Where the CUPS command-line tools live. Only the code that constructs the
// printing service chooses these; nothing the page sends and no environment
// variable can change which program runs.
struct CupsToolPaths {
    std::filesystem::path lp = "/usr/bin/lp";
    std::filesystem::path lpstat = "/usr/bin/lpstat";
};

// The lines of a tool's output: the pieces between line feeds, a carriage
// return just before a line feed removed. A final line feed ends the last
// line rather than starting an empty one.
std::vector<std::string_view> output_lines(std::string_view output);

}  // namespace parcelo::printing
