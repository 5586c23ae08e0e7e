// The "Auto Print Whatnot Orders" switch with its confirmation, and the
// simulated Auto Print check box.

import { createAutoPrint, simulatedAutoPrintText, CONFIRMATION } from '../workflow/auto-print.js';
import { setQueueStatus, appendQueueStatus } from './queue-status.js';
import { printJob, selectedPrinter } from './label-printing.js';
import { checkChosenPrinterLabelSize } from './printer-list.js';
import { queue } from './native-queue.js';
import { refreshStatusStrip } from './status-strip.js';
import { refreshPrinterState } from './printer-state.js';
import { byId, element } from './dom.js';

// The confirmation over the whole window, with a line for each warning.
// Only its two buttons close it; the page behind it takes no clicks or keys
// meanwhile. Resolves to true for "Enable Auto Print".
export function showAutoPrintConfirmation(warnings = []) {
  return new Promise((resolve) => {
    const overlay = element('div', 'modal-overlay');
    const dialog = element('div', 'modal-panel');
    dialog.setAttribute('role', 'dialog');
    dialog.setAttribute('aria-modal', 'true');
    dialog.setAttribute('aria-labelledby', 'auto-print-confirm-heading');
    const heading = element('h2', '', CONFIRMATION.heading);
    heading.id = 'auto-print-confirm-heading';
    const buttons = element('div', 'modal-buttons');
    const cancel = element('button', 'secondary', CONFIRMATION.cancel);
    const enable = element('button', 'primary', CONFIRMATION.enable);
    cancel.type = 'button';
    enable.type = 'button';
    cancel.id = 'auto-print-cancel';
    enable.id = 'auto-print-enable';
    buttons.append(cancel, enable);
    dialog.append(heading, element('p', '', CONFIRMATION.text));
    for (const warning of warnings) dialog.append(element('p', 'modal-warning', warning));
    dialog.append(buttons);
    overlay.append(dialog);

    const behind = [...document.body.children];
    for (const part of behind) part.inert = true;
    document.body.append(overlay);
    cancel.focus();

    // The keyboard goes back to the switch that opened the question.
    const close = (answer) => {
      overlay.remove();
      for (const part of behind) part.inert = false;
      byId('real-auto-print').focus();
      resolve(answer);
    };
    cancel.addEventListener('click', () => close(false));
    enable.addEventListener('click', () => close(true));
    // The page behind is inert, so Tab would leave for the browser's own
    // controls: it goes round the two buttons instead.
    dialog.addEventListener('keydown', (event) => {
      if (event.key !== 'Tab') return;
      const leaving = event.shiftKey ? cancel : enable;
      if (document.activeElement !== leaving && dialog.contains(document.activeElement)) return;
      event.preventDefault();
      (event.shiftKey ? enable : cancel).focus();
    });
  });
}

const realSwitch = () => byId('real-auto-print');
const simulatedBox = () => byId('auto-print');

// Made by `createAutoPrintSwitch` at start-up, once the queue and its
// printer exist.
export let autoPrint = null;

export function createAutoPrintSwitch() {
  autoPrint = createAutoPrint({
    storage: localStorage,
    ui: { setQueueStatus, appendQueueStatus },
    printJob: (job, options) => printJob(job, options),
    confirm: showAutoPrintConfirmation,
    showSwitch: (on) => {
      realSwitch().checked = on;
    },
    queueHealthy: () => queue.healthy,
    printSetup: async () => {
      const printer = selectedPrinter();
      const printerReady = printer.ready && printer.name !== '';
      // Asked afresh: the seller may have just resumed or paused the printer.
      const printerState = printerReady ? await refreshPrinterState() : null;
      const labelSize = printerReady ? await checkChosenPrinterLabelSize() : null;
      return { printerReady, labelSize, printerState };
    },
    onChange: () => refreshStatusStrip(),
    waitingOrders: () => queue.jobs,
  });
  return autoPrint;
}

// The simulated box as the simulated inbox drain and Simulate Sale see it.
export const simulatedAutoPrintBox = {
  isChecked: () => simulatedBox().checked,
  uncheck: () => {
    simulatedBox().checked = false;
  },
};

// A failed queue stops both kinds of automatic printing.
export function stopAutoPrintForQueueFailure() {
  autoPrint.stopForQueueFailure();
  simulatedAutoPrintBox.uncheck();
}

// The switch as it was left; no confirmation is asked at start.
export function initAutoPrintSwitch() {
  realSwitch().checked = autoPrint.initFromStorage();
}

export function bindAutoPrintControls() {
  realSwitch().addEventListener('change', (event) => {
    if (event.target.checked) autoPrint.turnOn();
    else autoPrint.turnOff();
  });
  simulatedBox().addEventListener('change', (event) => {
    setQueueStatus(simulatedAutoPrintText(event.target.checked));
  });
}
