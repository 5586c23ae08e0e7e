/*
 * Holds the script that gives a served page its window.parcelo, and splices it into the HTML text.
 * The injection asks the tag search for an insertion offset, first for head and then for html, and
 * builds a new string around it. Nothing is parsed as a document: the search works on plain text,
 * and the input is left unchanged.
 */
#include "shell/headless/page_shim.h"

#include <algorithm>
#include <cctype>

namespace parcelo::shell {
namespace {

// The end of the first opening tag `<name` (followed by ">" or whitespace),
// found without regard to letter case; npos when there is none.
std::size_t after_opening_tag(std::string_view html, std::string_view name) {
    // Lowering goes byte by byte and keeps the length, so an offset found in this copy is equally
    // valid in the original text.
    std::string lower(html);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const std::string opening = "<" + std::string(name);
    for (std::size_t at = lower.find(opening); at != std::string::npos;
         at = lower.find(opening, at + 1)) {
        const std::size_t next = at + opening.size();
        // The character after the name decides: for "head", "<header>" is passed over because "e"
        // follows, while "<head>" at offset 6 has its ">" at 11 and gives 12.
        if (next < lower.size() &&
            (lower[next] == '>' || std::isspace(static_cast<unsigned char>(lower[next])))) {
            const std::size_t close = lower.find('>', next);
            return close == std::string::npos ? std::string::npos : close + 1;
        }
    }
    return std::string::npos;
}

}  // namespace

// One EventSource is opened at the first listen and shared by all event names; the token travels
// in its address because EventSource cannot set request headers. Each name is subscribed once, and
// its handlers sit in a Set, copied before delivery so that a handler may remove itself meanwhile.
// Every listen wraps its handler anew, so registering the same function twice calls it twice, and
// each returned function removes just its own registration. A failed invoke throws a string, not
// an Error. The text must never contain a closing script tag, which would end the element it is
// placed in.
const char* const kHeadlessPageShim = R"JS((() => {
  'use strict';
  if (window.parcelo) return;
  const token = new URLSearchParams(window.location.search).get('token') || '';
  const listeners = new Map();
  let source = null;

  const deliver = (event, payload) => {
    const handlers = listeners.get(event);
    if (!handlers) return;
    for (const handler of [...handlers]) {
      try { handler({ event, payload }); } catch (error) { console.error(error); }
    }
  };
  const subscribe = (event) => {
    if (!source) source = new EventSource('/__parcelo/events?token=' + encodeURIComponent(token));
    source.addEventListener(event, (message) => {
      let payload = null;
      try { payload = JSON.parse(message.data); } catch (error) { console.error(error); return; }
      deliver(event, payload);
    });
  };

  Object.defineProperty(window, 'parcelo', {
    enumerable: false, writable: false, configurable: false,
    value: Object.freeze({
      async invoke(name, args) {
        let response;
        try {
          response = await fetch('/__parcelo/invoke/' + encodeURIComponent(String(name)), {
            method: 'POST',
            headers: { 'Content-Type': 'application/json', 'X-Parcelo-Token': token },
            body: JSON.stringify(args === undefined ? null : args),
          });
        } catch (error) {
          throw 'Parcelo is not reachable: ' + String(error);
        }
        let body = null;
        try { body = await response.json(); } catch (error) { body = null; }
        if (response.ok) return body;
        throw body && typeof body.error === 'string' ? body.error : 'Command ' + name + ' failed with HTTP status ' + response.status;
      },
      listen(event, handler) {
        const name = String(event);
        const wrapped = (message) => handler(message);
        if (!listeners.has(name)) {
          listeners.set(name, new Set());
          subscribe(name);
        }
        listeners.get(name).add(wrapped);
        return Promise.resolve(() => { const set = listeners.get(name); if (set) set.delete(wrapped); });
      },
    }),
  });
})();
)JS";

std::string inject_page_shim(std::string_view html) {
    std::size_t at = after_opening_tag(html, "head");
    if (at == std::string::npos) at = after_opening_tag(html, "html");
    if (at == std::string::npos) at = 0;
    std::string result(html.substr(0, at));
    result += "<script>";
    result += kHeadlessPageShim;
    result += "</script>";
    result += html.substr(at);
    return result;
}

}  // namespace parcelo::shell
