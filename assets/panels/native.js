// The native side, as the shell injects it into the page.

import { isCupsNotAnswering } from '../workflow/printer-state.js';
import { errorMessage } from '../workflow/text.js';

const notAnsweringListeners = new Set();
let watched = null; // { bridge, view }: the injected bridge and the page's view of it

// Calls `listener(message)` whenever a native command fails because CUPS did
// not answer in time, whichever panel asked: the first question to find CUPS
// silent is the one to say so, since every later one waits behind it on the
// command worker.
export function onCupsNotAnswering(listener) {
  notAnsweringListeners.add(listener);
}

function watchedInvoke(bridge) {
  return async (name, args) => {
    try {
      return await bridge.invoke(name, args);
    } catch (error) {
      const message = errorMessage(error);
      if (isCupsNotAnswering(message)) {
        for (const listener of notAnsweringListeners) listener(message);
      }
      throw error;
    }
  };
}

export function nativeBridge() {
  const bridge = globalThis.parcelo;
  if (!bridge || typeof bridge.invoke !== 'function') return null;
  if (watched?.bridge !== bridge) {
    watched = { bridge, view: Object.freeze({ ...bridge, invoke: watchedInvoke(bridge) }) };
  }
  return watched.view;
}

// The native commands as the workflow takes them; undefined without native
// access.
export function nativeInvoke() {
  const bridge = nativeBridge();
  return bridge ? (name, args) => bridge.invoke(name, args) : undefined;
}
