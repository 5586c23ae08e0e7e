// The print queue as the operator sees it: job order, state labels, the
// counts line, the two views, the row actions and the Print Activity figures.
// The queue list itself (`sales`) is a plain array of job records, newest
// first; these functions read it and never touch the DOM.

import { WORDING } from './platform-wording.js';
import { inBoxText, isBuyerLabel, isInBox } from './print-mode.js';

export const QUEUE_CAPACITY = 1000;
export const JOB_STATUSES = ['pending', 'tested', 'printing', 'submitted', 'failed', 'uncertain'];
export const VERIFIED_SOURCE = 'whatnot-verified-api';
export const MANUAL_REVIEW_SOURCE = 'whatnot-manual-review';

// Test data: simulated orders, test imports, Simulate Sale and the seed
// records. Everything with a source came from Whatnot and is a real order,
// copies included (they keep the source): a real order is never marked
// tested or cleared away, and test data never stands in for one.
export function isTestJob(job) {
  return job.simulated === true || !job.source;
}

// Examples: the records a new queue starts with and the sales made with
// "Simulate a sale". They show how the queue looks and print like any job,
// but they are nobody's order: no count, packing list or Auto Print takes
// them, and one click removes them all.
export function isExample(job) {
  return job.example === true;
}

export const EXAMPLE_TAG = 'Example';

// The store refuses an id that is empty once white space (as Unicode defines
// it, which is not quite what String.prototype.trim removes) is taken off.
export function isBlankId(id) {
  return /^\p{White_Space}*$/u.test(id);
}

export function isJobStatus(value) {
  return typeof value === 'string' && JOB_STATUSES.includes(value);
}

function isFiniteNumber(value) {
  return typeof value === 'number' && Number.isFinite(value);
}

// When the job entered the queue: a reprint copy when it was made, every
// other job at its order's time.
function entryTime(job) {
  return job.reprint === true && isFiniteNumber(job.reprintedAt) ? job.reprintedAt : job.createdAt;
}

function sortTime(job) {
  const time = entryTime(job);
  return isFiniteNumber(time) ? time : 0;
}

const idCollator = new Intl.Collator(undefined, { numeric: true });

// Newest first (a reprint copy by when it was made); equal times put the larger id first, digits compared as
// numbers (SIM-0100 before SIM-0099). A job without a time sorts as 0.
export function compareJobs(a, b) {
  const byTime = sortTime(b) - sortTime(a);
  if (byTime !== 0) return byTime;
  return idCollator.compare(String(b.id), String(a.id));
}

// Sorts the list in place (the page keeps one list object) and returns it.
export function sortQueue(jobs) {
  return jobs.sort(compareJobs);
}

const STATUS_LABELS = {
  pending: 'Pending',
  tested: 'Tested (simulation)',
  printing: 'Submitting…',
  submitted: 'Submitted to printer',
  failed: 'Print failed',
  uncertain: 'Check printer — outcome unknown',
};

// CUPS job states of a job that ended without printing for sure: CUPS lists
// them among its completed jobs, but nothing says that paper came out.
export const STOPPED_JOB_STATES = ['canceled', 'aborted'];

const CUPS_LABELS = {
  queued: WORDING.queuedInSystem,
  printing: 'Printing',
  offline: 'Printer offline — job retained',
  completed: 'Completed',
  canceled: `Cancelled in ${WORDING.printingSystem} — check printer`,
  aborted: `Aborted by ${WORDING.printingSystem} — check printer`,
  unknown: 'Printer status unknown',
};

// A label counts as printed once CUPS reported its job completed, or the
// operator said it came out ("Printed OK").
export function isPrintedLabel(job) {
  return job.status === 'submitted' && job.cupsStatus === 'completed';
}

// The state shown in a row: the CUPS state once the printer system gave the
// job an id, else the job's own status. A label that the operator saw come
// out (no CUPS job id to follow) is completed too.
export function statusLabel(job) {
  if (isInBox(job)) return inBoxText(job);
  if (isPrintedLabel(job)) return CUPS_LABELS.completed;
  if (job.cupsJobId) {
    return Object.hasOwn(CUPS_LABELS, job.cupsStatus) ? CUPS_LABELS[job.cupsStatus] : 'Submitted to printer';
  }
  return Object.hasOwn(STATUS_LABELS, job.status) ? STATUS_LABELS[job.status] : String(job.status);
}

function countStatus(jobs, status) {
  return jobs.filter((job) => job.status === status && !isInBox(job)).length;
}

// Examples are left out of the figures; the spaces left are the queue's own.
export function countsLine(allJobs) {
  const jobs = allJobs.filter((job) => !isExample(job));
  const total = jobs.length;
  let line =
    `${total} total · ${countStatus(jobs, 'pending')} pending · ` +
    `${countStatus(jobs, 'submitted')} submitted · ${countStatus(jobs, 'tested')} tested`;
  const failed = countStatus(jobs, 'failed');
  const uncertain = countStatus(jobs, 'uncertain');
  const printing = countStatus(jobs, 'printing');
  if (failed > 0) line += ` · ${failed} failed`;
  if (uncertain > 0) line += ` · ${uncertain} check printer`;
  if (printing > 0) line += ` · ${printing} submitting`;
  const inBoxes = jobs.filter(isInBox).length;
  if (inBoxes > 0) line += ` · ${inBoxes} in buyers' boxes`;
  return `${line} · ${Math.max(0, QUEUE_CAPACITY - allJobs.length)} spaces left`;
}

// A job still needs the operator: not yet printed, in doubt, or handed to a
// printer that has not reported it completed.
export function isOutstanding(job) {
  if (isInBox(job)) return false;
  if (['pending', 'failed', 'uncertain', 'printing'].includes(job.status)) return true;
  return job.status === 'submitted' && !isPrintedLabel(job);
}

// A label in the printer: handed to CUPS (or being handed over) and not yet
// reported completed. A job that CUPS stopped is uncertain, not in the printer.
export function isInPrinter(job) {
  if (isExample(job)) return false;
  if (job.status === 'printing') return true;
  return job.status === 'submitted' && !isPrintedLabel(job) && !STOPPED_JOB_STATES.includes(job.cupsStatus);
}

function finiteOr(value, fallback) {
  return isFiniteNumber(value) ? value : fallback;
}

// The time that places a job in a show: when its order was received, else
// when it entered the queue; 0 without either.
export function showTime(job) {
  return finiteOr(job.receivedAt, finiteOr(entryTime(job), 0));
}

export function belongsToShow(job, showStart) {
  return showTime(job) >= showStart;
}

export const QUEUE_VIEW = 'queue';
export const HISTORY_VIEW = 'history';

// The rows of a view, in list order: the queue view holds this show's jobs,
// everything outstanding and the examples, the history view the rest.
export function rowsForView(jobs, view, showStart) {
  const inQueueView = (job) => belongsToShow(job, showStart) || isOutstanding(job) || isExample(job);
  return jobs.filter((job) => (view === HISTORY_VIEW ? !inQueueView(job) : inQueueView(job)));
}

export function otherView(view) {
  return view === HISTORY_VIEW ? QUEUE_VIEW : HISTORY_VIEW;
}

export function historyToggleText(view) {
  return view === HISTORY_VIEW ? 'Back to Print Queue' : 'View Order History';
}

export function emptyViewText(view) {
  return view === HISTORY_VIEW ? 'No older completed orders.' : 'No orders for this show.';
}

// The order line under a row's item: the order it prints, whether it is a
// copy, and the sale time (the label's own sale time text is passed in).
export function orderLine(job, saleTimeText) {
  const orderId = job.originalOrderId || job.id;
  return `Order ${orderId}${job.reprint ? ' · Reprint' : ''} · ${saleTimeText(job)}`;
}

export const ROW_ACTIONS = {
  preview: 'Preview',
  print: 'Print label',
  markTested: 'Mark tested',
  retry: 'Retry',
  printedOk: 'Printed OK',
  notPrinted: 'Not printed',
  reprint: 'Reprint',
};

// A job the seller may settle by looking at the printer: one that may be on
// paper but is not known to be. Uncertain jobs, and submitted ones that CUPS
// has not reported completed (its state unknown after a restart, a job it
// no longer lists, a printer that is gone); a job being handed over now
// ("printing") settles itself.
export function isSettleable(job) {
  if (job.status === 'uncertain') return true;
  return job.status === 'submitted' && !isPrintedLabel(job);
}

// The actions a row offers, in display order. A job that may already be on
// paper (printing, submitted, uncertain) can only be printed again as a copy;
// one not known to be printed waits for the operator to say what the printer did.
// Only test data can be marked tested: "Clear tested jobs" deletes it.
export function rowActions(job) {
  const actions = ['preview'];
  if (!['printing', 'submitted', 'uncertain'].includes(job.status)) actions.push('print');
  if (job.status === 'pending' && isTestJob(job) && !isInBox(job)) actions.push('markTested');
  if (job.status === 'failed' || job.status === 'tested') actions.push('retry');
  if (isSettleable(job)) actions.push('printedOk', 'notPrinted');
  actions.push('reprint');
  return actions;
}

// Verified orders from the real inbox; reprint copies and buyer labels never count.
export function isVerifiedOrder(job) {
  return job.source === VERIFIED_SOURCE && !job.reprint && !isBuyerLabel(job) && !isExample(job);
}

// An order waiting to print: a verified order still pending. Copies and test
// data (the seed records among them) are not orders; the "Waiting to Print"
// tile and the status strip count by this one rule.
// A real order's buyer label waits beside them.
export function isWaitingToPrint(job) {
  const printsForOrder = isVerifiedOrder(job) || (isBuyerLabel(job) && job.source === VERIFIED_SOURCE && !job.reprint);
  return printsForOrder && job.status === 'pending' && !isInBox(job);
}

// The Print Activity tiles. A label counts in the show in which its order
// arrived, whenever CUPS reports it completed.
export function activityFigures(jobs, showStart) {
  const verified = jobs.filter(isVerifiedOrder);
  const atOrAfterStart = (value) => typeof value === 'number' && value >= showStart;
  return {
    ordersThisShow: verified.filter((job) => atOrAfterStart(job.receivedAt)).length,
    labelsPrinted: verified.filter((job) => isPrintedLabel(job) && belongsToShow(job, showStart)).length,
    waitingToPrint: jobs.filter(isWaitingToPrint).length,
    inPrinter: jobs.filter(isInPrinter).length,
    printErrors: verified.filter((job) => job.status === 'failed' || job.status === 'uncertain').length,
  };
}

export function hasJobId(jobs, id) {
  return jobs.some((job) => job.id === id);
}
