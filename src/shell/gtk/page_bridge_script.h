#pragma once

#include <string>
#include <string_view>

namespace parcelo::shell {

// Injected at document start into the window's top frame, on the
// application's own page only: defines window.parcelo over the "parcelo"
// script message handler. Every message carries `secret`, which only this
// script knows: any page can post to the handler, but only one that the
// script was injected into can post a message that is taken.
std::string window_page_bridge_script(std::string_view secret);

}  // namespace parcelo::shell
