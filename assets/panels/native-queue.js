// The page's one print queue. The preview reads the same list object
// (`pageState.sales`), so a job taken in shows on the label at once.

import { createNativeQueue } from '../workflow/native-queue.js';
import { createBuyerNumbering } from '../workflow/buyer-numbers.js';
import { readShowStart } from '../workflow/show-start.js';
import { createPrinterHealth } from '../workflow/printer-health.js';
import { errorMessage } from '../workflow/text.js';
import { nativeBridge } from './native.js';
import { pageLabelPlanner } from './print-mode.js';

// Made once by `openPrintQueue` at start-up, before any panel is bound; the
// panels read them from then on.
export let queue = null;
// What the printer answered to the page's submissions, for the status strip.
export let printerHealth = null;
// The native commands as printing uses them: every `submit_label_pdf`
// outcome, the queue's and the test label's, tells the printer's health.
// Undefined without native access.
export let printingInvoke;

const submissionListeners = [];

export function onSubmissionOutcome(listener) {
  submissionListeners.push(listener);
}

function noteSubmission(printer, failure) {
  printerHealth.noteSubmission(printer, failure);
  for (const listener of submissionListeners) listener();
}

function submissionWatcher(bridge) {
  return async (name, args) => {
    if (name !== 'submit_label_pdf') return bridge.invoke(name, args);
    let answer;
    try {
      answer = await bridge.invoke(name, args);
    } catch (error) {
      noteSubmission(args.printer, errorMessage(error));
      throw error;
    }
    noteSubmission(args.printer);
    return answer;
  };
}

// Asks CUPS whether the printer, offline since it refused a label, is ready
// again; the strip is told when it is.
export async function recheckOfflinePrinter(printer) {
  if (await printerHealth.recheck(printer, printingInvoke)) {
    for (const listener of submissionListeners) listener();
  }
}

export function openPrintQueue() {
  const bridge = nativeBridge();
  printerHealth = createPrinterHealth();
  printingInvoke = bridge ? submissionWatcher(bridge) : undefined;
  // Buyers are numbered per show; the show and the numbers' ledger live in
  // the page's local storage.
  const buyerNumbers = createBuyerNumbering({ storage: localStorage, showStart: () => readShowStart(localStorage) });
  // Without the native side the queue has no store; its start-up then fails
  // with the reason instead of pretending to work.
  queue = createNativeQueue({ invoke: printingInvoke, buyerNumbers, labelPlanner: pageLabelPlanner() });
  return queue;
}
