// The start of the current show, which splits the queue view from the order
// history and resets the Print Activity figures, and the two-press New Show
// button that moves it.

import { isVerifiedOrder } from './queue-model.js';

export const SHOW_START_KEY = 'parcelo-show-start-v1';
// A seller who never presses New Show still has shows: after this long
// without a new order, the next order begins a new show by itself.
export const SHOW_IDLE_MS = 4 * 60 * 60 * 1000;

// The show that a new order arriving at `now` begins, when the queue has seen
// no order (and no show start) for SHOW_IDLE_MS: { start, previousEnd }, the
// ended show closing at its last order. Null while the current show goes on.
export function idleShowStart(jobs, showStart, now) {
  let latest = showStart;
  for (const job of jobs) {
    if (isVerifiedOrder(job) && Number.isFinite(job.receivedAt)) latest = Math.max(latest, job.receivedAt);
  }
  return now - latest >= SHOW_IDLE_MS ? { start: now, previousEnd: latest } : null;
}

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
      beginShow(storage, now);
      return { text: 'New Show', redraw: true };
    },
  };
}

export function beginShow(storage, start) {
  storage.setItem(SHOW_START_KEY, String(start));
}
