#include "app/monitor_process.h"

#include <signal.h>
#include <spawn.h>

#include <string>

#include "monitor/monitor_contract.h"

extern char** environ;

namespace parcelo::app {

std::expected<pid_t, int> spawn_monitor(const std::filesystem::path& program) {
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_t actions;
    if (int error = posix_spawnattr_init(&attributes)) return std::unexpected(error);
    if (int error = posix_spawn_file_actions_init(&actions)) {
        posix_spawnattr_destroy(&attributes);
        return std::unexpected(error);
    }

    // The process ignores SIGPIPE, and an ignored signal stays ignored across
    // exec; the monitor gets ordinary dispositions and an empty mask instead.
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    sigset_t empty;
    sigemptyset(&empty);

    int error = posix_spawnattr_setflags(
        &attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    if (error == 0) error = posix_spawnattr_setpgroup(&attributes, 0);
    if (error == 0) error = posix_spawnattr_setsigdefault(&attributes, &defaults);
    if (error == 0) error = posix_spawnattr_setsigmask(&attributes, &empty);
    // Libraries open sockets without close-on-exec; a monitor that outlives
    // us must not keep the order bridge's port or any other of them open.
    if (error == 0) error = posix_spawn_file_actions_addclosefrom_np(&actions, 3);

    pid_t pid = -1;
    if (error == 0) {
        std::string path = program.string();
        std::string argument(monitor::kWatchArgument);
        char* argv[] = {path.data(), argument.data(), nullptr};
        error = posix_spawn(&pid, path.c_str(), &actions, &attributes, argv, environ);
    }
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (error != 0) return std::unexpected(error);
    return pid;
}

}  // namespace parcelo::app
