#pragma once

#include <expected>
#include <memory>
#include <string>

#include "shell/window_shell.h"

namespace parcelo::shell {

// The WebKitGTK window "main" showing the embedded page. The error is for
// standard error (no display, for example).
std::expected<std::unique_ptr<WindowShell>, std::string> make_gtk_shell(
    CommandDispatcher dispatcher);

}  // namespace parcelo::shell
