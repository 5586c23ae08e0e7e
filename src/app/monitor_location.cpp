#include "app/monitor_location.h"

#include <system_error>

#include "core/monitor_contract.h"

namespace parcelo::app {

std::filesystem::path monitor_program_path(const std::filesystem::path& executable_directory) {
    const std::filesystem::path beside = executable_directory / monitor::kMonitorExecutableName;
    const std::filesystem::path installed =
        (executable_directory / PARCELO_PRIVATE_PROGRAM_DIR / monitor::kMonitorExecutableName)
            .lexically_normal();
    std::error_code error;
    if (!std::filesystem::exists(beside, error) && std::filesystem::exists(installed, error)) {
        return installed;
    }
    return beside;
}

}  // namespace parcelo::app
