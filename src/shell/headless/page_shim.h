#pragma once

#include <string>
#include <string_view>

namespace parcelo::shell {

// The script that gives a page served by the headless server the same
// window.parcelo as the window's: commands over fetch, events over an
// EventSource, the token taken from the page's own address.
extern const char* const kHeadlessPageShim;

// `html` with the shim as the first script of the document: right after the
// opening head tag, else after the opening html tag, else at the very start.
std::string inject_page_shim(std::string_view html);

}  // namespace parcelo::shell
