// parcelo: the desktop application. A window by default, or with --headless
// the same application serving its page to a browser on the loopback address.

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "app/application.h"
#include "app/options.h"
#include "app/process_start.h"
#include "app/single_instance.h"
#include "core/bundle_identifier.h"
#include "core/console.h"
#include "shell/headless/headless_shell.h"
#include "shell/main_window.h"

namespace {

constexpr int kUsageStatus = 2;

parcelo::app::SecondCopy describe_this_copy(int argc, char** argv) {
    parcelo::app::SecondCopy self;
    std::error_code error;
    self.working_directory = std::filesystem::current_path(error).string();
    self.arguments.assign(argv, argv + argc);
    return self;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace parcelo;
    app::prepare_process();

    auto options = app::parse_options(std::span<const char* const>(argv + 1, argc - 1));
    // Asking for the version starts nothing, so it is answered here and never
    // handed to a running copy.
    if (options && options->show_version) {
        core::print_notice(std::string("parcelo ") + PARCELO_VERSION);
        return 0;
    }

    // A later copy hands over whatever else it was given: only the copy that
    // runs complains about its arguments.
    auto folder = app::single_instance_folder(core::kBundleIdentifier);
    auto guard = folder ? app::SingleInstanceGuard::claim(
                              app::single_instance_socket_path(*folder, core::kBundleIdentifier),
                              describe_this_copy(argc, argv))
                        : app::SingleInstanceGuard::unguarded(folder.error());
    if (guard.outcome() == app::SingleInstanceGuard::Outcome::HandedOver) return 0;
    if (guard.outcome() == app::SingleInstanceGuard::Outcome::Unguarded) {
        core::print_error("Running without the single-instance guard: " + guard.unguarded_reason());
    }

    if (!options) {
        core::print_error(options.error());
        core::print_error(app::kUsage);
        return kUsageStatus;
    }

    // Lives until the process ends: threads that run to the end (the order
    // bridge, the signal thread) hold on to it.
    static app::Application application;
    auto shell = options->headless ? shell::make_headless_shell(
                                         application.command_dispatcher(),
                                         options->page_port.value_or(app::kDefaultPagePort))
                                   : shell::make_main_window(application.command_dispatcher());
    if (!shell) {
        core::print_error(shell.error());
        return app::kStartupFailureStatus;
    }
    // Never destroyed, for the same reason.
    static shell::WindowShell* const running_shell = shell->release();
    return application.run(*running_shell, guard);
}
