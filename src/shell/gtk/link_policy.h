#pragma once

// Which link activations leave the page for the system's default
// application: a plain primary-button click on a link that asks for a new
// window (target "_blank"), or a click on any link with Ctrl or Shift held,
// when the link is web, mail or telephone. The page stays where it is.

#include <string_view>

namespace parcelo::shell {

struct LinkActivation {
    // The user clicked a link (not a script navigation, not a form).
    bool link_clicked = false;
    // The link asked for a new window.
    bool new_window = false;
    // 1 is the primary button.
    unsigned mouse_button = 0;
    bool ctrl = false;
    bool shift = false;
    bool alt = false;
    bool meta = false;
};

// http, https, mailto or tel, without regard to letter case.
bool has_external_link_scheme(std::string_view uri);

bool opens_in_default_application(std::string_view uri, const LinkActivation& activation);

}  // namespace parcelo::shell
