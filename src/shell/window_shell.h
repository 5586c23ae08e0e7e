#pragma once

// What the application needs of a window shell: an event loop on the main
// thread, one page that reaches the native side only through named commands,
// and one way back to the page through named events. The window and the
// headless page server are two implementations of this interface.

#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "core/command_answer.h"
#include "core/strict_json.h"

namespace parcelo::shell {

using core::CommandAnswer;
using core::Json;

// Runs one named command with its argument object (null when the page gave
// none). The command worker (command_worker.h) calls it on the command
// thread, one command at a time.
using CommandDispatcher =
    std::function<CommandAnswer(std::string_view name, const Json& arguments)>;

class WindowShell {
  public:
    virtual ~WindowShell() = default;

    // Runs the event loop until an exit is requested or the window is
    // closed, and returns the exit status. `launched` runs once on the main
    // thread after the window exists and has begun loading the page; no page
    // request is answered before it returns.
    virtual int run(const std::function<void()>& launched) = 0;

    // Any thread. Sends a named event to the page; events sent before the
    // page can take them wait until it can. The error is for standard error.
    virtual std::expected<void, std::string> emit(std::string_view event, const Json& payload) = 0;

    // Any thread. Ends the event loop with `status`. False when the event loop
    // has already ended and nothing will act on the request.
    virtual bool request_exit(int status) = 0;

    // Any thread. Un-minimises, shows and focuses the window, if there is one.
    virtual void present_main_window() = 0;
};

}  // namespace parcelo::shell
