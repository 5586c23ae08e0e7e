// Printing one queued job. The job moves pending → printing → submitted,
// failed or uncertain, and every step that matters is saved before the next
// one: the printing state before the PDF is built, the request id before the
// submission, so that a crash at any point leaves a job that says whether a
// label may exist. Once the submission has begun an error never counts as
// "not printed": the job becomes uncertain and the operator checks the paper.

import { errorMessage } from './text.js';
import { labelSizeArguments, printedSize } from './printer-label-size.js';
import { printerGoneText } from './printer-state.js';

export const NOT_SUBMITTED_PREFIX = 'PDF_PREPARATION_NOT_SUBMITTED:';
export const PRINTER_OFFLINE_PREFIX = 'PRINTER_OFFLINE: ';
// A check before the submission found CUPS not answering: nothing was sent.
export const CUPS_NOT_ANSWERING_PREFIX = 'CUPS_NOT_ANSWERING: ';
const CUPS_WAIT_TEXT = 'CUPS is not answering. Printing waits until it answers again.';

// The words of a native failure for the seller: the prefix that tells the
// page nothing was submitted is the page's to read, not the seller's.
export function sellerText(message) {
  return message.startsWith(NOT_SUBMITTED_PREFIX) ? message.slice(NOT_SUBMITTED_PREFIX.length).trimStart() : message;
}

const CUPS_JOB_ID = /request id is ([A-Za-z0-9_.-]*-[0-9]+)(?![A-Za-z0-9_.-])/;

// The CUPS job id in lp's answer ("request id is Rollo_X1040-1918 (1 file(s))"),
// or null when the answer names none.
export function cupsJobIdFrom(answer) {
  const match = CUPS_JOB_ID.exec(String(answer));
  return match ? match[1] : null;
}

// What a print error leaves the job as. Only an error before the submission
// call, or one that the native side marks as nothing submitted, proves that no
// label exists. A printer-state refusal ("PRINTER_OFFLINE: ") also arrives
// from the submission call and counts as a possible print, like every other.
export function failedPrintStatus(message, submissionBegun) {
  return !submissionBegun || message.startsWith(NOT_SUBMITTED_PREFIX) ? 'failed' : 'uncertain';
}

function stageTimer(perfNow, log) {
  const start = perfNow();
  let last = start;
  return (stage) => {
    const at = perfNow();
    log(
      '[Parcelo Performance]',
      stage,
      `stage=${((at - last) / 1000).toFixed(3)}s`,
      `total=${((at - start) / 1000).toFixed(3)}s`,
    );
    last = at;
  };
}

// `deps`:
//   queue            the native queue (native-queue.js)
//   ui               { setQueueStatus(text), redrawQueue() }
//   printer(job)     { ready, name, listing, notAnswering }: the job's
//                    printer, ready when enabled and non-empty; `listing`
//                    while the list of printers is being read again;
//                    `notAnswering` while CUPS does not answer
//   printerGone(name)  optional; whether CUPS no longer has that printer:
//                    nothing is sent to it and the job stays as it is
//   captureLabel(job)  the job's label size (`dims`, in inches) and design
//                    as they are now, to print with
//   placeLabel(printerName, label)  resolves to the label as it goes onto
//                    the printer's medium (printer-label-size.js), or rejects
//                    with the printer's refusal; without it, as drawn
//   renderPdf(job, label)  resolves to the PDF of the job on that label, as
//                    an array of byte values
//   randomUUID()     a new request id
//   now()            milliseconds since the epoch
//   recordSubmission(job, printerName, answer)  the usage event; may throw
//   perfNow(), log(...)  the stage timings for the console
export function createLabelPrinter(deps) {
  const { queue, ui } = deps;
  const perfNow = deps.perfNow ?? (() => globalThis.performance.now());
  const log = deps.log ?? (() => {});

  function refuse(text) {
    ui.setQueueStatus(text);
    return { printed: false, message: text, transient: false };
  }

  // A refusal for a moment that passes by itself. A caller that waits for it
  // to pass (`waitable`) gets no status line for it: nothing needs the
  // operator yet.
  function refuseForNow(text, waitable) {
    if (!waitable) ui.setQueueStatus(text);
    return { printed: false, message: text, transient: true };
  }

  const placeLabel = deps.placeLabel ?? (async (_printer, label) => label);

  async function prepareSubmission(job, label, timed) {
    const bytes = await deps.renderPdf(job, label);
    if (!bytes || bytes.length === 0) throw new Error('PDF preparation failed');
    if (typeof queue.invoke !== 'function') throw new Error('Native printer bridge unavailable');
    timed('PDF generation');
    if (!job.printRequestId) {
      // A retry keeps the id it was first given, so a repeated submission of
      // this job carries the same id; the id is on disk before it is used.
      job.printRequestId = deps.randomUUID();
      if (!(await queue.persist())) throw new Error('Could not save print request ID. Nothing submitted.');
    }
    timed('Print request preparation');
    return bytes;
  }

  // Resolves to { printed, message, transient }: whether the printer system
  // accepted the job, the status text of the outcome, and whether a refusal
  // is only for a moment (another print running, the printer list being read
  // again).
  async function printJob(job, { waitable = false } = {}) {
    if (!queue.ready || !queue.healthy) return refuse('Native queue not ready; printing blocked.');
    if (queue.printBusy) {
      return refuseForNow('Printer is busy. Job remains pending; print it manually after the current job.', waitable);
    }
    const printer = deps.printer(job);
    if (!printer.ready || !printer.name) {
      const text = 'Select an installed printer first.';
      return printer.listing ? refuseForNow(text, waitable) : refuse(text);
    }
    if (printer.notAnswering) return refuseForNow(CUPS_WAIT_TEXT, waitable);
    if (deps.printerGone?.(printer.name)) return refuse(printerGoneText(printer.name));
    // The label is taken as it is now and printed so: the operator may change
    // the size or the design while the first save is under way, and the PDF
    // and the medium asked of the printer must still be of one size. Whether
    // the printer has that size the native side checks before it submits.
    const label = deps.captureLabel(job);
    if (['printing', 'submitted', 'uncertain'].includes(job.status)) {
      return refuse(
        'This job may already have printed. Check physical labels first; use Reprint for a copy only if needed.',
      );
    }

    const timed = stageTimer(perfNow, log);
    queue.printBusy = true;
    job.status = 'printing';
    // A failure from here on is the printer's, not the seller's answer.
    delete job.notPrintedBySeller;
    if (!(await queue.persist())) {
      // Never reached the printer: the job may be printed again.
      job.status = 'pending';
      queue.printBusy = false;
      ui.redrawQueue();
      return { printed: false, message: 'the queue could not be saved.', transient: false };
    }
    ui.redrawQueue();
    timed('Queue preparation');

    let submissionBegun = false;
    let message;
    try {
      const placed = await placeLabel(printer.name, label);
      const bytes = await prepareSubmission(job, placed, timed);
      submissionBegun = true;
      const answer = String(
        await queue.invoke('submit_label_pdf', {
          printer: printer.name,
          pdfBytes: bytes,
          requestId: job.printRequestId,
          ...labelSizeArguments(printedSize(placed)),
        }),
      );
      timed('Native printer submission');
      job.status = 'submitted';
      job.submittedAt = deps.now();
      job.printer = printer.name;
      job.cupsJobId = cupsJobIdFrom(answer);
      job.cupsStatus = job.cupsJobId ? 'queued' : 'unknown';
      try {
        deps.recordSubmission(job, printer.name, answer);
      } catch {
        // The usage history is a local tally; the print itself stands.
      }
      message = `Job ${job.id} submitted: ${answer}. Check the physical label.`;
    } catch (error) {
      const reason = errorMessage(error);
      if (reason.startsWith(CUPS_NOT_ANSWERING_PREFIX)) {
        // Nothing reached CUPS: the job waits to print, as if never tried.
        return putBack(job, reason.slice(CUPS_NOT_ANSWERING_PREFIX.length), waitable);
      }
      if (failedPrintStatus(reason, submissionBegun) === 'failed') {
        job.status = 'failed';
        message = `Print not submitted: ${sellerText(reason)}`;
      } else {
        job.status = 'uncertain';
        message = `Print outcome uncertain. Check for a physical label before reprinting. ${reason}`;
      }
    }
    ui.setQueueStatus(message);
    if (!(await queue.persist())) {
      message = 'Print outcome needs manual review: native queue save failed.';
      ui.setQueueStatus(message);
    }
    queue.printBusy = false;
    ui.redrawQueue();
    return { printed: job.status === 'submitted', message, transient: false };
  }

  // The job back to pending after a check found CUPS silent: a refusal for
  // now, which Auto Print waits out.
  async function putBack(job, reason, waitable) {
    job.status = 'pending';
    queue.printBusy = false;
    const saved = await queue.persist();
    ui.redrawQueue();
    if (!saved) return refuse('Print outcome needs manual review: native queue save failed.');
    return refuseForNow(reason, waitable);
  }

  // Resolves to true only when the printer system accepted the job.
  async function printQueuedJob(job) {
    return (await printJob(job)).printed;
  }

  return { printJob, printQueuedJob };
}
