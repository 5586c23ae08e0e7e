#pragma once

#include <string_view>

namespace parcelo::printing {

// A CUPS queue name: 1 to 128 bytes, each an ASCII letter or digit, "_", "-"
// or ".". Nothing else reaches a tool's argument vector as a printer.
bool is_valid_printer_name(std::string_view printer);

// A CUPS job id for `printer`: longer than the name, beginning with the name
// and "-", and only ASCII digits after its last "-" (none at all passes).
bool is_valid_job_id(std::string_view printer, std::string_view job_id);

}  // namespace parcelo::printing
