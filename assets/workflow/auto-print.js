// Automatic printing of new verified Whatnot orders ("Auto Print Whatnot
// Orders"), behind a remembered switch that the operator must confirm.
//
// Only jobs that the real inbox delivers while the switch is on are printed
// automatically; jobs that were queued before, or loaded at start, never are.
// While the confirmation is open the switch shows on, and orders that arrive
// wait in the list: "Enable Auto Print" prints them, "Cancel" drops them from
// the list and they stay pending for manual printing. Any unsuccessful print
// pauses Auto Print until the operator turns it on again; nothing is retried.
// The pause keeps its reason (the print's own message) for the status strip.

import { VERIFIED_SOURCE } from './queue-model.js';
import { labelSizeWarning } from './printer-label-size.js';

export const AUTO_PRINT_KEY = 'parcelo-real-auto-print-v1';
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

// What the confirmation warns about: whatever would pause Auto Print at the
// first order. `labelSize` is the chosen printer's fit for the label
// (printer-label-size.js), absent without a printer.
export function confirmationWarnings({ printerReady, labelSize }) {
  const warnings = [];
  if (!printerReady) warnings.push(NO_PRINTER_WARNING);
  const sizeWarning = labelSizeWarning(labelSize);
  if (sizeWarning) warnings.push(sizeWarning);
  return warnings;
}

// `deps`:
//   storage          local storage
//   ui               { setQueueStatus(text), appendQueueStatus(text) }
//   printJob(job)    resolves to true when the printer accepted the job
//   confirm(warnings) shows the confirmation with the warnings' texts;
//                    resolves to true for "Enable Auto Print"
//   showSwitch(on)   sets the switch on screen when the page turns it itself
//   queueHealthy()   whether the queue can still save; a failed queue
//                    prints nothing, so the switch stays off
//   printSetup()     resolves to { printerReady, labelSize } for the warnings
//   onChange()       optional; told whenever the mode or the pause changes
// `ui.statusText()`, when given, reads the queue status line: the reason of a pause.
export function createAutoPrint({
  storage,
  ui,
  printJob,
  confirm,
  showSwitch,
  queueHealthy,
  printSetup,
  onChange = () => {},
}) {
  let mode = 'off'; // 'off', 'confirming' or 'on'
  let attempt = 0; // tells a confirmation answer that came too late
  let waiting = []; // verifiedAutoJobs
  let running = false; // verifiedAutoRunning
  let paused = null; // { reason, count } of the last pause, until turned on again
  let pauses = 0;

  function pause(reason) {
    pauses += 1;
    paused = { reason, count: pauses };
  }

  function remember(on) {
    try {
      storage.setItem(AUTO_PRINT_KEY, on ? 'true' : 'false');
    } catch {
      // The switch still holds for this page; only the memory of it is lost.
    }
  }

  function switchOff() {
    mode = 'off';
    attempt += 1;
    waiting = [];
    remember(false);
    onChange();
  }

  async function run() {
    if (running) return;
    running = true;
    try {
      while (mode === 'on' && waiting.length > 0) {
        const job = waiting.shift();
        if (!['pending', 'failed'].includes(job.status) || job.reprint) continue;
        let printed = false;
        try {
          printed = await printJob(job);
        } catch {
          printed = false; // a print that broke counts as unsuccessful
        }
        if (!printed) {
          pause(ui.statusText ? ui.statusText() : '');
          switchOff();
          showSwitch(false);
          ui.appendQueueStatus(PAUSED_SUFFIX);
          return;
        }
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

    // The last pause ({ reason, count }) while the switch has stayed off since.
    get paused() {
      return paused;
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
      const enabled = await confirm(confirmationWarnings(setup));
      // The page may have switched it off meanwhile (a queue failure).
      if (thisAttempt !== attempt) return false;
      if (!enabled) {
        switchOff();
        showSwitch(false);
        return false;
      }
      mode = 'on';
      paused = null;
      remember(true);
      onChange();
      ui.setQueueStatus('Auto Print ON. New verified orders will print.');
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
        if (job.source === VERIFIED_SOURCE && job.status === 'pending' && !waiting.includes(job)) waiting.push(job);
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
