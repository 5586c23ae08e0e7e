// The queue diagnostic line under "Queue Management & Order Testing".

import { errorMessage } from './text.js';

// The text stored for an uncaught page error or unhandled rejection.
export function pageErrorText(errorOrReason) {
  if (errorOrReason === undefined || errorOrReason === null) return 'unknown';
  const text = errorMessage(errorOrReason);
  return text === '' ? 'unknown' : text;
}

// `snapshot` is the published queue's snapshot (null before it exists),
// `displayed` the number of rows on screen, `startupFailure` the text left by
// a failed start-up and `startupError` the stored page error, if any.
export function diagnosticLine({ snapshot, displayed, startupFailure, startupError }) {
  let line;
  if (snapshot) {
    line =
      `NATIVE QUEUE: ${snapshot.count} saved; ${displayed} displayed; revision ${snapshot.revision}` +
      (snapshot.healthy ? ' · ready' : ' · SAVE ERROR');
  } else {
    // A failed start-up never publishes the queue; its reason stays in view
    // instead of reading as if start-up were still under way.
    line = startupFailure || 'Native queue initializing or unavailable';
  }
  if (startupError) line += ` · Startup error: ${startupError}`;
  return line;
}
