/*
 * Joins the platform's description to the number, so an errno of 2 ends in "(os error 2)".
 */
#include "core/system_error.h"

#include <cerrno>

#include "platform/platform.h"

namespace parcelo::core {

std::string system_error_text(int error_number) {
    return platform::error_description(error_number) + " (os error " +
           std::to_string(error_number) + ")";
}

std::string last_system_error_text() { return system_error_text(errno); }

}  // namespace parcelo::core
