#include "shell/gtk/page_bridge_script.h"

#include "shell/script_json.h"

namespace parcelo::shell {
namespace {

// Messages to the native side are JSON texts: {"ready":true,"secret":"..."}
// once the script has run, then
// {"id":N,"name":"...","args":"<arguments as JSON text>","secret":"..."} for
// each command. The arguments travel as a text of their own, so that the
// native side can still read the id and the name of a call whose arguments
// it refuses (a lone UTF-16 surrogate, say) and answer it. Answers
// come back as __parceloSettle(id, ok, value) and events as
// __parceloDeliver(name, payload); both are hidden from enumeration and
// cannot be replaced by the page.
// The script runs as one function of the secret, which stays in its closure.
constexpr const char* kScriptHead = R"JS(((secret) => {
  'use strict';
  const channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.parcelo;
  if (!channel || window.parcelo) return;
  const post = (message) => channel.postMessage(JSON.stringify({ ...message, secret }));
  const hidden = (name, value) =>
    Object.defineProperty(window, name, { value, enumerable: false, writable: false, configurable: false });

  let nextId = 1;
  const pending = new Map();
  const listeners = new Map();

  hidden('__parceloSettle', (id, ok, value) => {
    const call = pending.get(id);
    if (!call) return;
    pending.delete(id);
    if (ok) call.resolve(value); else call.reject(value);
  });
  hidden('__parceloDeliver', (event, payload) => {
    const handlers = listeners.get(event);
    if (!handlers) return;
    for (const handler of [...handlers]) {
      try { handler({ event, payload }); } catch (error) { console.error(error); }
    }
  });

  hidden('parcelo', Object.freeze({
    invoke(name, args) {
      return new Promise((resolve, reject) => {
        const id = nextId++;
        pending.set(id, { resolve, reject });
        try {
          post({ id, name: String(name), args: JSON.stringify(args === undefined ? null : args) });
        } catch (error) {
          pending.delete(id);
          reject(String(error));
        }
      });
    },
    listen(event, handler) {
      const name = String(event);
      const wrapped = (message) => handler(message);
      if (!listeners.has(name)) listeners.set(name, new Set());
      listeners.get(name).add(wrapped);
      return Promise.resolve(() => { const set = listeners.get(name); if (set) set.delete(wrapped); });
    },
  }));
  post({ ready: true });
}))JS";

}  // namespace

std::string window_page_bridge_script(std::string_view secret) {
    return kScriptHead + ("(" + json_for_script(core::Json(std::string(secret))) + ");\n");
}

}  // namespace parcelo::shell
