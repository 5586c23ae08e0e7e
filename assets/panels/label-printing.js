// Printing queued jobs on the page: the one label printer shared by the row
// buttons and both kinds of automatic printing, the CUPS job status refresh
// and the local usage history.

import { CUPS_NOT_ANSWERING_PREFIX, createLabelPrinter } from '../workflow/label-printing.js';
import { refreshPrintJobStatuses } from '../workflow/job-status-refresh.js';
import { appendUsageEvent, readUsageEvents, usageEvent, usageSummary } from '../workflow/usage-events.js';
import { isPrinterReady } from '../workflow/printer-list.js';
import { checkLabelSize } from '../workflow/printer-label-size.js';
import { CUPS_NOT_ANSWERING_TEXT } from '../workflow/printer-state.js';
import { labelPlacement } from '../label/label-placement.js';
import { nativeInvoke } from './native.js';
import { generatePdf } from './label-renderer.js';
import { currentDimensions, pageState } from './page-state.js';
import { queue, recheckOfflinePrinter } from './native-queue.js';
import { setQueueStatus } from './queue-status.js';
import { byId } from './dom.js';
import { buyerLabelPrinterName, labelFor, printerFor } from './buyer-label-printer.js';
import { oneAtATime } from '../workflow/one-at-a-time.js';

const JOB_STATUS_FIRST_DELAY_MS = 1500;
const JOB_STATUS_PERIOD_MS = 5000;

// `listing` while the printer list is being read again: the choice is empty
// only for that moment.
export function selectedPrinter() {
  const select = byId('printer-select');
  return { ready: isPrinterReady(select), name: select.value, listing: select.dataset.listing === 'true' };
}

// The label as it stands: its size, a copy of its design, whether it
// carries the buyer number and its image's resolution, which later edits
// leave alone.
export function currentLabel() {
  return {
    dims: currentDimensions(),
    design: structuredClone(pageState.settings),
    buyerNumber: pageState.buyerNumbersOnLabel,
    dotsPerInch: pageState.printResolution,
    feedDirection: pageState.feedDirection,
  };
}

// `label` as it goes onto `printer`'s medium: with its `placement`
// (label-placement.js; null where it prints as drawn). Rejects with the
// printer's own words when it lacks the size, before anything is drawn or
// sent.
export async function placeOnPrinter(printer, label) {
  const check = await checkLabelSize(nativeInvoke(), printer, label.dims, label.feedDirection);
  if (check.fit === 'missing') throw new Error(check.message);
  // A CUPS that did not answer the size check would not answer the print
  // either: the job waits to print, as if never tried, instead of queuing
  // one more silent question behind it.
  const silent = check.fit === 'unknown' ? check.message.indexOf(CUPS_NOT_ANSWERING_TEXT) : -1;
  if (silent >= 0) throw new Error(CUPS_NOT_ANSWERING_PREFIX + check.message.slice(silent));
  return { ...label, placement: labelPlacement(label.dims, check) };
}

// The label of one job (or of the preview, without a job) as PDF bytes, on
// `label` when given, else on the label as it stands. The renderer announces
// "Preparing label…" under the preview; once the bytes exist that note would
// only linger, so it is taken back.
export async function labelPdfBytes(job, label = null) {
  const status = byId('pdf-status');
  try {
    return await generatePdf(false, 0, job, true, label);
  } finally {
    if (job && status.textContent === 'Preparing label…') status.textContent = '';
  }
}

export function updateUsageSummary() {
  let events = [];
  try {
    events = readUsageEvents(localStorage);
  } catch {
    events = [];
  }
  byId('usage-summary').textContent = usageSummary(events, new Date());
}

function recordPrintSubmission(job, printerName, answer) {
  const event = usageEvent(job, printerName, answer, { randomUUID: () => crypto.randomUUID(), now: Date.now() });
  try {
    appendUsageEvent(localStorage, event);
  } finally {
    updateUsageSummary();
  }
}

// The queue list prints through this printer, so the list's redraw is handed
// over at start-up rather than imported.
let redrawQueue = () => {};
let labelPrinter = null;

// `printerState()` is what CUPS last said of the chosen printer
// (printer-state.js), handed over for the same reason.
export function setUpLabelPrinter({ redrawQueue: redraw, cupsNotAnswering, printerState = () => null }) {
  redrawQueue = redraw;
  labelPrinter = createLabelPrinter({
    printerGone: (name) => printerState()?.name === name && printerState()?.state === 'gone',
    queue,
    ui: { setQueueStatus, redrawQueue: () => redrawQueue() },
    printer: (job) => ({ ...printerFor(job, selectedPrinter), notAnswering: cupsNotAnswering() }),
    captureLabel: (job) => labelFor(job, currentLabel),
    placeLabel: placeOnPrinter,
    renderPdf: labelPdfBytes,
    randomUUID: () => crypto.randomUUID(),
    now: () => Date.now(),
    recordSubmission: recordPrintSubmission,
    perfNow: () => performance.now(),
    log: (...parts) => console.info(...parts),
  });
}

// Resolves to true only when the printer system accepted the job.
export function printQueuedJob(job) {
  return labelPrinter.printQueuedJob(job);
}

// Resolves to the outcome of the print: { printed, message, transient }.
export function printJob(job, options) {
  return labelPrinter.printJob(job, options);
}

// The jobs CUPS holds, and the chosen printer when it was found offline.
async function refreshJobStatuses() {
  try {
    const changed = await refreshPrintJobStatuses(queue, {
      log: (text, id, error) => console.warn(text, id, error),
    });
    if (changed) redrawQueue();
    const printer = selectedPrinter();
    if (printer.ready) await recheckOfflinePrinter(printer.name);
    const buyerPrinter = buyerLabelPrinterName();
    if (buyerPrinter && buyerPrinter !== printer.name) await recheckOfflinePrinter(buyerPrinter);
  } catch (error) {
    console.error('Print job status refresh failed:', error);
  }
}

// One pass at a time: while CUPS does not answer, each of its questions
// waits for the tool's time limit, and passes must not pile up behind it.
export function startJobStatusRefresh() {
  const refresh = oneAtATime(refreshJobStatuses);
  setTimeout(() => {
    refresh();
    setInterval(refresh, JOB_STATUS_PERIOD_MS);
  }, JOB_STATUS_FIRST_DELAY_MS);
}
