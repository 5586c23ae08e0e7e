// The operator's queue actions: Print label, Mark tested, Retry, Printed OK,
// Not printed, Reprint and Clear tested jobs. Each resolves to { status, redraw }: the text for the queue status
// line (absent when it stays as it is) and whether the list and the preview
// must be drawn again.

import { QUEUE_CAPACITY, isExample, isSettleable, isTestJob } from './queue-model.js';
import { makeReprintCopy } from './reprint.js';

export const NOT_READY_OR_BUSY = 'Queue is not ready or printer is busy.';

// Every action but Preview needs a ready, healthy queue and no running print;
// an error that escapes an action leaves the queue failed rather than
// half-changed and unsaved.
async function guarded(queue, action) {
  if (!queue.canAct()) return { status: NOT_READY_OR_BUSY, redraw: false };
  try {
    return await action();
  } catch (error) {
    queue.fail(error);
    return { redraw: true };
  }
}

// "Print label" on a row; `printQueuedJob` shows its own outcome.
export function printFromRow(queue, job, printQueuedJob) {
  return guarded(queue, async () => ({ redraw: false, printed: await printQueuedJob(job) }));
}

async function setStatusAndSave(queue, job, status) {
  job.status = status;
  return { redraw: await queue.persist() };
}

// A real order leaves the queue only through the history, never by "Clear
// tested jobs", so it is never marked tested.
export function markTested(queue, job) {
  return guarded(queue, async () => (isTestJob(job) ? setStatusAndSave(queue, job, 'tested') : { redraw: false }));
}

export function retryJob(queue, job) {
  return guarded(queue, () => setStatusAndSave(queue, job, 'pending'));
}

function orderOf(job) {
  return job.originalOrderId || job.id;
}

export const UNCERTAIN_OUTCOMES = {
  printed: {
    question: (job) =>
      `Did the label for ${job.buyer} (order ${orderOf(job)}) come out of the printer? ` +
      'It will count as printed and cannot be printed again except as a Reprint copy.',
    done: (job) => `Label for ${job.buyer} (order ${orderOf(job)}) marked printed.`,
  },
  notPrinted: {
    question: (job) =>
      `No label came out for ${job.buyer} (order ${orderOf(job)})? ` +
      'The job will be marked failed so that you can Retry it.',
    done: (job) => `Label for ${job.buyer} (order ${orderOf(job)}) marked not printed. Retry prints it.`,
  },
};

// The operator settles a job not known to be printed (uncertain, or handed
// to CUPS without a completion) after looking at the printer: "printed"
// counts it as completed, "notPrinted" makes it failed so that Retry is
// offered. `confirm` is given the question naming the buyer.
export function resolveUncertainJob(queue, job, outcome, { confirm, now }) {
  return guarded(queue, async () => {
    if (!isSettleable(job)) return { redraw: true };
    const texts = UNCERTAIN_OUTCOMES[outcome];
    if (!(await confirm(texts.question(job)))) return { redraw: false };
    // The answer may come after a print or a failure changed the queue.
    if (!isSettleable(job) || !queue.canAct()) return { status: NOT_READY_OR_BUSY, redraw: true };
    if (outcome === 'printed') {
      job.status = 'submitted';
      job.cupsStatus = 'completed';
      // When the label came out is unknown; the check is the nearest time.
      if (typeof job.submittedAt !== 'number') job.submittedAt = now();
    } else {
      // The CUPS job, if any, did not print this label. The seller said so:
      // nothing to alert about.
      job.status = 'failed';
      job.notPrintedBySeller = true;
      delete job.cupsJobId;
      delete job.cupsStatus;
    }
    if (!(await queue.persist())) return { redraw: true };
    return { status: texts.done(job), redraw: true };
  });
}

// A copy prints the label again without touching the job it copies; it is
// never printed automatically.
export function reprintJob(queue, job, { now, random }) {
  return guarded(queue, async () => {
    if (queue.jobs.length >= QUEUE_CAPACITY) {
      return {
        status: `Queue is full (${QUEUE_CAPACITY} jobs). No reprint created; existing orders were preserved.`,
        redraw: false,
      };
    }
    const copy = makeReprintCopy(job, now(), random);
    queue.jobs.unshift(copy);
    if (!(await queue.persist())) return { redraw: false };
    return {
      status: `Reprint copy queued for order ${copy.originalOrderId}. Nothing printed automatically.`,
      redraw: true,
    };
  });
}

// "Remove examples": every example leaves the queue at once, with no
// question; nothing of a real order goes with them.
export async function removeExamples(queue) {
  return guarded(queue, async () => {
    const examples = queue.jobs.filter(isExample);
    if (examples.length === 0) return { redraw: false };
    queue.removeJobs(examples);
    if (!(await queue.persist())) return { redraw: false };
    return { status: `Removed ${examples.length} example(s). Real orders were kept.`, redraw: true };
  });
}

// `confirm` is given the question and answers (or resolves to) true or false.
export async function clearTestedJobs(queue, { confirm }) {
  if (!queue.canAct()) return { redraw: false };
  return guarded(queue, async () => {
    const isClearable = (job) => job.status === 'tested' && isTestJob(job);
    const tested = queue.jobs.filter(isClearable);
    if (tested.length === 0) return { status: 'No tested jobs to clear. Nothing changed.', redraw: false };
    const agreed = await confirm(
      `Remove ${tested.length} tested simulation job(s)? Pending and submitted jobs will remain.`,
    );
    if (!agreed) return { redraw: false };
    // Only jobs that are still tested once the operator agreed.
    const removed = tested.filter(isClearable);
    queue.removeJobs(removed);
    if (!(await queue.persist())) return { redraw: false };
    return {
      status: `Cleared ${removed.length} tested job(s). Pending and submitted jobs were kept.`,
      redraw: true,
    };
  });
}
