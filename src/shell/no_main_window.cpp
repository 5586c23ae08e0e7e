// The main window of a build that has none: the portable build, which runs
// the application headless only.

#include "shell/main_window.h"

namespace parcelo::shell {

std::expected<std::unique_ptr<WindowShell>, std::string> make_main_window(CommandDispatcher) {
    return std::unexpected(std::string(
        "This build of Parcelo has no window; start it with --headless to use it in a browser"));
}

}  // namespace parcelo::shell
