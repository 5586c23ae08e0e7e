// Automatic printing of new verified Whatnot orders ("Auto Print Whatnot
// Orders"), behind a remembered switch that the operator must confirm.
//
// Only jobs that the real inbox delivers while the switch is on are printed
// automatically; jobs that were queued before, or loaded at start, never are.
// While the confirmation is open the switch shows on, and orders that arrive
// wait in the list: "Enable Auto Print" prints them, "Cancel" drops them from
// the list and they stay pending for manual printing. A print that cannot
// start for a moment that passes by itself (the seller printing a row by
// hand, the printer list being read again) waits for it, for a bounded time,
// and the list keeps its order. Any other unsuccessful print pauses Auto
// Print until the operator turns it on again; nothing is retried. The pause
// carries its reason (the print's own message) and is remembered across a
// reload, with whether the seller has dismissed its alert, until the seller
// turns Auto Print on again.
//
// Orders that arrive while Auto Print is paused wait for the seller: turning
// it on again after the pause prints the verified orders that came in
// meanwhile, and "Print all waiting" prints every verified order waiting,
// Auto Print on or off. Both go through the same runner, one at a time and
// oldest first, with the same pause on the first unsuccessful print; a job
// that may already be on paper is never printed again. Once such a run has
// printed everything, nothing is paused any longer.

import { VERIFIED_SOURCE, isWaitingToPrint } from './queue-model.js';
import { labelSizeWarning } from './printer-label-size.js';
import { printerStateWarning } from './printer-state.js';
import { isInBox } from './print-mode.js';

export const AUTO_PRINT_KEY = 'parcelo-real-auto-print-v1';
export const AUTO_PRINT_PAUSE_KEY = 'parcelo-auto-print-pause-v1';
// How often, and for how long in all, a print that must wait tries again.
export const WAIT_RETRY_MS = 250;
export const WAIT_LIMIT_MS = 60 * 1000;
export const CONFIRMATION = {
  heading: 'Enable Automatic Printing?',
  text:
    'Parcelo will automatically print NEW verified Whatnot orders to your selected printer. ' +
    'Existing orders will not print. Make sure your printer is online and loaded.',
  cancel: 'Cancel',
  enable: 'Enable Auto Print',
};
export const PAUSED_SUFFIX = ' Auto Print paused; check printer and this order before turning it on again.';
export const NO_PRINTER_WARNING =
  'No printer is ready: select an installed printer, or Auto Print pauses at the first new order.';

// An item that goes into its buyer's box has no label to print.
function isAutoPrintable(job) {
  return ['pending', 'failed'].includes(job.status) && !job.reprint && !isInBox(job);
}

// What the confirmation says when orders came in while Auto Print was paused.
export function missedOrdersWarning(count) {
  return `${count} order(s) that came in while Auto Print was paused will print first, oldest first.`;
}

// What the confirmation warns about: whatever would pause Auto Print at the
// first order. `labelSize` is the chosen printer's fit for the label
// (printer-label-size.js), absent without a printer; `printerState` is what
// CUPS said of the chosen printer just before the question (printer-state.js).
export function confirmationWarnings({ printerReady, labelSize, printerState = null }) {
  const warnings = [];
  if (!printerReady) warnings.push(NO_PRINTER_WARNING);
  const stateWarning = printerReady ? printerStateWarning(printerState) : null;
  if (stateWarning) warnings.push(stateWarning);
  const sizeWarning = labelSizeWarning(labelSize);
  if (sizeWarning) warnings.push(sizeWarning);
  return warnings;
}

// `deps`:
//   storage          local storage
//   ui               { setQueueStatus(text), appendQueueStatus(text) }
//   printJob(job, { waitable: true })  resolves to { printed, message,
//                    transient } (see label-printing.js), or to a bare
//                    boolean for printed
//   confirm(warnings) shows the confirmation with the warnings' texts;
//                    resolves to true for "Enable Auto Print"
//   showSwitch(on)   sets the switch on screen when the page turns it itself
//   queueHealthy()   whether the queue can still save; a failed queue
//                    prints nothing, so the switch stays off
//   printSetup()     resolves to { printerReady, labelSize, printerState }
//                    for the warnings
//   onChange()       optional; told whenever the mode or the pause changes
//   sleep(ms)        optional; resolves after that long
//   waitingOrders()  optional; the verified orders waiting to print
//   now()            optional; milliseconds since the epoch
export function createAutoPrint({
  storage,
  ui,
  printJob,
  confirm,
  showSwitch,
  queueHealthy,
  printSetup,
  onChange = () => {},
  sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
  waitingOrders = () => [],
  now = () => Date.now(),
}) {
  let mode = 'off'; // 'off', 'confirming' or 'on'
  let attempt = 0; // tells a confirmation answer that came too late
  let waiting = []; // verifiedAutoJobs
  let running = false; // verifiedAutoRunning
  let paused = null; // { reason, count, acknowledged } of the last pause, until turned on again
  let pausedAt; // when it paused: the orders received since then waited for the seller
  let pauses = 0;
  let catchingUp = false; // printing the waiting orders, whatever the switch says

  function store(key, value) {
    try {
      if (value === null) storage.removeItem(key);
      else storage.setItem(key, value);
    } catch {
      // The state still holds for this page; only the memory of it is lost.
    }
  }

  function setPause(reason, acknowledged, at) {
    paused = { reason, count: pauses, acknowledged };
    pausedAt = at;
    store(AUTO_PRINT_PAUSE_KEY, JSON.stringify({ reason, acknowledged, at }));
  }

  function pause(reason) {
    pauses += 1;
    setPause(reason, false, now());
  }

  function isActive() {
    return mode === 'on' || catchingUp;
  }

  // The verified orders waiting to print, oldest first; `since` keeps those
  // received at or after that time.
  function waitingSince(since) {
    const receivedAt = (job) => (Number.isFinite(job.receivedAt) ? job.receivedAt : 0);
    return waitingOrders()
      .filter((job) => isWaitingToPrint(job) && (since === undefined || receivedAt(job) >= since))
      .sort((a, b) => receivedAt(a) - receivedAt(b));
  }

  function take(jobs) {
    for (const job of jobs) if (!waiting.includes(job)) waiting.push(job);
  }

  function clearPause() {
    paused = null;
    store(AUTO_PRINT_PAUSE_KEY, null);
  }

  function remember(on) {
    store(AUTO_PRINT_KEY, on ? 'true' : 'false');
  }

  function readStoredPause() {
    try {
      const stored = JSON.parse(storage.getItem(AUTO_PRINT_PAUSE_KEY));
      return stored !== null && typeof stored === 'object' && typeof stored.reason === 'string' ? stored : null;
    } catch {
      return null;
    }
  }

  async function tryPrint(job) {
    try {
      const outcome = await printJob(job, { waitable: true });
      return typeof outcome === 'object' && outcome !== null ? outcome : { printed: outcome === true, message: '' };
    } catch {
      return { printed: false, message: '' }; // a print that broke counts as unsuccessful
    }
  }

  // Prints the job, waiting while a refusal is only for a moment; resolves
  // to the last outcome, or to null when the wait ended without one: Auto
  // Print was turned off, or the seller printed the job by hand meanwhile.
  async function printWhenPossible(job) {
    let outcome = await tryPrint(job);
    for (let waited = 0; !outcome.printed && outcome.transient && waited < WAIT_LIMIT_MS; waited += WAIT_RETRY_MS) {
      await sleep(WAIT_RETRY_MS);
      if (!isActive() || !isAutoPrintable(job)) return null;
      outcome = await tryPrint(job);
    }
    return outcome;
  }

  function switchOff() {
    mode = 'off';
    catchingUp = false;
    attempt += 1;
    waiting = [];
    remember(false);
    onChange();
  }

  async function run() {
    if (running) return;
    running = true;
    try {
      while (isActive() && waiting.length > 0) {
        // The job stays first in the list while it waits, so that orders
        // arriving meanwhile print after it.
        const job = waiting[0];
        if (isAutoPrintable(job)) {
          const outcome = await printWhenPossible(job);
          // Turned off while it waited: the list was emptied with it.
          if (!isActive()) return;
          if (outcome && !outcome.printed) {
            pause(outcome.message);
            switchOff();
            showSwitch(false);
            if (outcome.transient) ui.setQueueStatus(outcome.message);
            ui.appendQueueStatus(PAUSED_SUFFIX);
            return;
          }
        }
        if (waiting[0] === job) waiting.shift();
      }
      if (catchingUp && waiting.length === 0) {
        // Everything that waited has printed: nothing is paused any longer.
        catchingUp = false;
        if (paused) clearPause();
        onChange();
      }
    } finally {
      running = false;
    }
  }

  return {
    // On at page start when it was left on; no confirmation is asked then.
    initFromStorage() {
      let stored = null;
      try {
        stored = storage.getItem(AUTO_PRINT_KEY);
      } catch {
        stored = null;
      }
      mode = stored === 'true' ? 'on' : 'off';
      // A pause stays until the seller acts on it, across reloads.
      const storedPause = mode === 'off' ? readStoredPause() : null;
      if (storedPause) {
        pauses += 1;
        paused = { reason: storedPause.reason, count: pauses, acknowledged: storedPause.acknowledged === true };
        pausedAt = Number.isFinite(storedPause.at) ? storedPause.at : 0;
      }
      return mode === 'on';
    },

    // Whether the switch shows on (a confirmation may still be open).
    isOn() {
      return mode !== 'off';
    },

    get waiting() {
      return waiting.slice();
    },

    get running() {
      return running;
    },

    // 'off', 'confirming' or 'on'.
    get mode() {
      return mode;
    },

    // The last pause ({ reason, count, acknowledged }) while the switch has
    // stayed off since.
    get paused() {
      return paused;
    },

    // The seller dismissed the pause's alert: it stays dismissed after a
    // reload, while the pause itself stays until Auto Print is on again.
    acknowledgePause() {
      if (!paused || paused.acknowledged) return;
      setPause(paused.reason, true, pausedAt);
      onChange();
    },

    // "Print all waiting": every verified order waiting to print, oldest
    // first, with Auto Print's care. Resolves when the run is over.
    printWaiting() {
      if (!queueHealthy()) return Promise.resolve();
      take(waitingSince());
      if (waiting.length === 0) return Promise.resolve();
      catchingUp = true;
      onChange();
      return run();
    },

    // The operator turned the switch on: ask first. Resolves to whether it is on.
    async turnOn() {
      if (mode !== 'off') return mode === 'on';
      if (!queueHealthy()) {
        // The queue's failure stays the message on screen.
        switchOff();
        showSwitch(false);
        return false;
      }
      mode = 'confirming';
      attempt += 1;
      onChange();
      const thisAttempt = attempt;
      const setup = await printSetup();
      if (thisAttempt !== attempt) return false;
      const warnings = confirmationWarnings(setup);
      const missedCount = paused ? waitingSince(pausedAt ?? 0).length : 0;
      if (missedCount > 0) warnings.push(missedOrdersWarning(missedCount));
      const enabled = await confirm(warnings);
      // The page may have switched it off meanwhile (a queue failure).
      if (thisAttempt !== attempt) return false;
      if (!enabled) {
        switchOff();
        showSwitch(false);
        return false;
      }
      // Orders that came in while it was paused print now, oldest first.
      const missed = paused ? waitingSince(pausedAt ?? 0) : [];
      mode = 'on';
      clearPause();
      remember(true);
      take(missed);
      onChange();
      ui.setQueueStatus(
        missed.length > 0
          ? `Auto Print ON. ${missed.length} order(s) that came in while it was paused will print, then new verified orders.`
          : 'Auto Print ON. New verified orders will print.',
      );
      run();
      return true;
    },

    // The operator turned the switch off.
    turnOff() {
      switchOff();
      ui.setQueueStatus('Auto Print OFF.');
    },

    // The queue failed: Auto Print stops and stays off after a reload.
    stopForQueueFailure() {
      if (mode !== 'off') pause('the queue could not be saved.');
      switchOff();
      showSwitch(false);
    },

    // New jobs from the real inbox. Resolves when the runner it started (if
    // any) has finished; the inbox drain does not wait for it.
    enqueue(jobs) {
      if (mode === 'off') return Promise.resolve();
      for (const job of jobs) {
        if (
          job.source === VERIFIED_SOURCE &&
          isAutoPrintable(job) &&
          job.status === 'pending' &&
          !waiting.includes(job)
        )
          waiting.push(job);
      }
      return run();
    },
  };
}

// The simulated Auto Print check box: not remembered, off at every start.
export function simulatedAutoPrintText(checked) {
  return checked
    ? 'Simulation auto-print enabled for NEW simulated wins only. Existing jobs will not print.'
    : 'Simulation auto-print disabled.';
}
