#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string>

#include "shell/window_shell.h"

namespace parcelo::shell {

// The page served on 127.0.0.1 for a browser, with no window: commands are
// POST /__parcelo/invoke/<command>, the event comes as server-sent events on
// GET /__parcelo/events, and both need the per-run token. `port` 0 means an
// ephemeral port.
std::expected<std::unique_ptr<WindowShell>, std::string> make_headless_shell(
    CommandDispatcher dispatcher, std::uint16_t port);

}  // namespace parcelo::shell
