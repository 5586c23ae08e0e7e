#include "app/monitor_process.h"

#include "core/monitor_contract.h"
#include "platform/platform.h"

namespace parcelo::app {

std::expected<pid_t, int> spawn_monitor(const std::filesystem::path& program,
                                        std::string_view argument) {
    // A group of its own, so that stopping the monitor reaches whatever it
    // started too. The spawn also keeps every descriptor of ours out of it: a
    // monitor that outlives us must not hold the order bridge's port open.
    platform::SpawnOptions options;
    options.own_process_group = true;
    return platform::spawn_process(program, {std::string(argument)}, options);
}

}  // namespace parcelo::app
