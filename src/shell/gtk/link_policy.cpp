/*
 * Judges by a link's scheme, and by the buttons and keys of the click, whether it leaves the page.
 */
#include "shell/gtk/link_policy.h"

#include <string>

namespace parcelo::shell {

bool has_external_link_scheme(std::string_view uri) {
    const std::size_t colon = uri.find(':');
    if (colon == std::string_view::npos) return false;
    std::string scheme(uri.substr(0, colon));
    for (char& c : scheme) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return scheme == "http" || scheme == "https" || scheme == "mailto" || scheme == "tel";
}

bool opens_in_default_application(std::string_view uri, const LinkActivation& activation) {
    if (!activation.link_clicked || !has_external_link_scheme(uri)) return false;
    // Ctrl or Shift settles it before the other fields are looked at, so a click with Ctrl and Alt
    // still returns true.
    if (activation.ctrl || activation.shift) return true;
    return activation.new_window && activation.mouse_button == 1 && !activation.alt &&
           !activation.meta;
}

}  // namespace parcelo::shell
