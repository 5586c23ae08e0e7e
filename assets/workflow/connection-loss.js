// When a link that worked (the Whatnot connection, the extension's pairing)
// has been lost for long enough to tell the seller. A link that has never
// worked in this page's life is shown as it stands, but not alerted: it was
// not lost. The grace is the one the monitor's own report gets before the
// page calls it late, so that a single missed check raises nothing.

import { STALE_AFTER_SECONDS } from './connection-status.js';

export const LOSS_GRACE_MS = STALE_AFTER_SECONDS * 1000;

export function createLossWatch(graceMs = LOSS_GRACE_MS) {
  let worked = false;
  let lostSince = null;
  let losses = 0;
  return {
    // Each new view of the link: `up` whether it works now.
    note(up, nowMs) {
      if (up) {
        worked = true;
        lostSince = null;
      } else if (worked && lostSince === null) {
        lostSince = nowMs;
        losses += 1;
      }
    },

    // The number of the loss that has outlasted the grace (each loss a new
    // alert), or null.
    lost(nowMs) {
      return lostSince !== null && nowMs - lostSince >= graceMs ? losses : null;
    },
  };
}
