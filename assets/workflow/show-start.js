// The start of the current show, which splits the queue view from the order
// history and resets the Print Activity figures, and the two-press New Show
// button that moves it.

export const SHOW_START_KEY = 'parcelo-show-start-v1';

export function readShowStart(storage) {
  let stored = null;
  try {
    stored = storage.getItem(SHOW_START_KEY);
  } catch {
    return 0;
  }
  const value = Number(stored);
  return stored === null || !Number.isFinite(value) ? 0 : value;
}

// The first press only arms the button, so that one stray click does not end
// the show. Each press returns the button's new text and whether the list
// must be drawn again.
export function createNewShowButton(storage) {
  let armed = false;
  return {
    press(now) {
      if (!armed) {
        armed = true;
        return { text: 'Confirm New Show', redraw: false };
      }
      armed = false;
      storage.setItem(SHOW_START_KEY, String(now));
      return { text: 'New Show', redraw: true };
    },
  };
}
