#pragma once

namespace parcelo::shell {

// Injected at document start into the window's top frame: defines
// window.parcelo over the "parcelo" script message handler.
extern const char* const kWindowPageBridgeScript;

}  // namespace parcelo::shell
