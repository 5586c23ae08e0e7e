// The Chrome extension's pairing line and the desktop pairing key.

import { WORDING } from './platform-wording.js';

// Each reaches a contrast of at least 4.5:1 as text on the page's light backgrounds.
export const STATUS_COLOURS = { green: '#16803c', amber: '#955700', red: '#c62828' };

export const PAIRED = { text: '✔ Chrome extension paired', colour: STATUS_COLOURS.green };
export const PAIRING_PENDING = { text: 'Chrome extension pairing pending', colour: null };
export const PAIRING_UNAVAILABLE = { text: 'Chrome pairing status unavailable', colour: null };

// Polls `chrome_pairing_verified` (every 1500 ms, first call at once) for the
// page's whole life, and shows the pairing as it stands: paired, pending
// (never paired, or no longer) or unavailable. `show(line)` receives each
// changed line; an answer that arrives after a later call's answer is
// dropped, since it no longer tells how things stand.
export function createPairingWatcher(invoke, show) {
  let paired = false;
  let asked = 0;
  let answered = 0;
  let shown = null;

  function settle(call, line) {
    if (call < answered) return;
    answered = call;
    paired = line === PAIRED;
    if (line !== shown) show(line);
    shown = line;
  }

  return {
    get paired() {
      return paired;
    },
    async check() {
      asked += 1;
      const call = asked;
      try {
        if (typeof invoke !== 'function') throw new Error('Native bridge unavailable');
        const answer = await invoke('chrome_pairing_verified', {});
        // Until the first pairing the page already shows "pending".
        if (answer === true) settle(call, PAIRED);
        else if (shown !== null) settle(call, PAIRING_PENDING);
        else answered = Math.max(answered, call);
      } catch {
        settle(call, PAIRING_UNAVAILABLE);
      }
    },
  };
}

export const SHOW_KEY_TEXT = 'Show desktop pairing key';
export const HIDE_KEY_TEXT = 'Hide desktop pairing key';

// One press of "Show desktop pairing key". `shown` tells whether the key is
// on screen now. Resolves to { shown, key, buttonText, status }; a key that
// cannot be read is never shown, not even in part.
export async function togglePairingKey(shown, invoke) {
  if (shown) return { shown: false, key: '', buttonText: SHOW_KEY_TEXT, status: '' };
  try {
    if (typeof invoke !== 'function') throw new Error('Native bridge unavailable');
    const key = await invoke('get_pairing_key', {});
    if (typeof key !== 'string' || key === '') throw new Error('No pairing key');
    return {
      shown: true,
      key,
      buttonText: HIDE_KEY_TEXT,
      status: WORDING.copyKeyHint,
    };
  } catch {
    return {
      shown: false,
      key: '',
      buttonText: SHOW_KEY_TEXT,
      status: 'Could not load the pairing key. Reopen Parcelo and try again.',
    };
  }
}
