#pragma once

// The window of the system this build is for: on Linux the WebKitGTK window
// (gtk/gtk_shell.cpp). A build without a window (no_main_window.cpp) answers
// why there is none.

#include <expected>
#include <memory>
#include <string>

#include "shell/window_shell.h"

namespace parcelo::shell {

// The window "main" showing the embedded page. The error is for standard
// error (no display, for example).
std::expected<std::unique_ptr<WindowShell>, std::string> make_main_window(
    CommandDispatcher dispatcher);

}  // namespace parcelo::shell
