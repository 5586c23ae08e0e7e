#include "printing/cups_tools.h"

namespace parcelo::printing {

std::expected<core::ToolOutput, int> run_cups_tool(const std::filesystem::path& tool,
                                                   const std::vector<std::string>& arguments) {
    return core::run_tool(tool, arguments, {"LC_ALL=C", "LANG=C"});
}

}  // namespace parcelo::printing
