// The Chrome extension's pairing line and the desktop pairing key.

import { WORDING } from './platform-wording.js';

// Each reaches a contrast of at least 4.5:1 as text on the page's light backgrounds.
export const STATUS_COLOURS = { green: '#16803c', amber: '#955700', red: '#c62828' };

export const PAIRED = { text: '✔ Chrome extension paired', colour: STATUS_COLOURS.green };
export const PAIRING_UNAVAILABLE = { text: 'Chrome pairing status unavailable', colour: null };

// Polls `chrome_pairing_verified` (every 1500 ms, first call at once) until
// the extension is reported paired. `show(line)` receives each new line; once
// paired the line never changes again, even if an earlier, slower call
// answers afterwards.
export function createPairingWatcher(invoke, show) {
  let paired = false;
  return {
    get paired() {
      return paired;
    },
    // Resolves to whether polling must go on.
    async check() {
      if (paired) return false;
      try {
        if (typeof invoke !== 'function') throw new Error('Native bridge unavailable');
        const answer = await invoke('chrome_pairing_verified', {});
        if (paired) return false;
        if (answer === true) {
          paired = true;
          show(PAIRED);
          return false;
        }
      } catch {
        if (paired) return false;
        show(PAIRING_UNAVAILABLE);
      }
      return true;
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
