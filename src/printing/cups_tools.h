#pragma once

#include <filesystem>

namespace parcelo::printing {

// Where the CUPS command-line tools live. Only the code that constructs the
// printing service chooses these; nothing the page sends and no environment
// variable can change which program runs.
struct CupsToolPaths {
    std::filesystem::path lp = "/usr/bin/lp";
    std::filesystem::path lpstat = "/usr/bin/lpstat";
};

}  // namespace parcelo::printing
