#include "printing/cups_tools.h"

namespace parcelo::printing {

std::vector<std::string_view> output_lines(std::string_view output) {
    std::vector<std::string_view> lines;
    while (!output.empty()) {
        std::size_t end = output.find('\n');
        std::string_view line = output.substr(0, end);
        if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        output.remove_prefix(end + 1);
    }
    return lines;
}

}  // namespace parcelo::printing
