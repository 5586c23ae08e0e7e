/*
 * Checks printer names and job ids by plain ASCII byte comparison, so the locale has no say in
 * what is accepted.
 */
#include "printing/printer_names.h"

#include <algorithm>

namespace parcelo::printing {
namespace {

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

bool is_ascii_alphanumeric(char c) {
    return is_ascii_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

}  // namespace

bool is_valid_printer_name(std::string_view printer) {
    if (printer.empty() || printer.size() > 128) return false;
    return std::ranges::all_of(printer, [](char c) {
        return is_ascii_alphanumeric(c) || c == '_' || c == '-' || c == '.';
    });
}

bool is_valid_job_id(std::string_view printer, std::string_view job_id) {
    // The length test comes first because it keeps the index printer.size() in range.
    if (job_id.size() <= printer.size() || !job_id.starts_with(printer) ||
        job_id[printer.size()] != '-') {
        return false;
    }
    // A printer name may itself contain "-": for printer "a-b", "a-b-12" gives "12".
    std::string_view number = job_id.substr(job_id.rfind('-') + 1);
    return std::ranges::all_of(number, is_ascii_digit);
}

}  // namespace parcelo::printing
