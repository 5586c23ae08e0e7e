// Printing a queued job, following it through CUPS, and the usage history.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import { createNativeQueue } from '../../../assets/workflow/native-queue.js';
import { initNativeQueue } from '../../../assets/workflow/queue-startup.js';
import { createLabelPrinter, cupsJobIdFrom } from '../../../assets/workflow/label-printing.js';
import { refreshPrintJobStatuses } from '../../../assets/workflow/job-status-refresh.js';
import { activityFigures, rowActions, statusLabel } from '../../../assets/workflow/queue-model.js';
import { packingListRows } from '../../../assets/workflow/packing-list.js';
import { alertCauses } from '../../../assets/workflow/alerts.js';
import {
  appendUsageEvent,
  readUsageEvents,
  usageEvent,
  usageSummary,
  USAGE_EVENTS_KEY,
} from '../../../assets/workflow/usage-events.js';
import { dimensions, LABEL_SIZES } from '../../../assets/label/label-sizes.js';
import { createFakeNative, MemoryStorage, pendingJobs, readyQueue, recordingUi } from './fake-native.js';

const NOW = 1760000000000;
const LP_ANSWER = 'request id is Rollo_X1040-1918 (1 file(s))';
const PDF = [37, 80, 68, 70];

// `page.size` stands for the size select; a label taken from it, like the
// renderer, falls back to the size as it is at the moment it is read.
const CUSTOM_DESIGN = { width: 2.5, height: 1.75 };
const labelOf = (size) => ({ size, dims: dimensions(size, CUSTOM_DESIGN) });

async function printerSetup({ stored = pendingJobs(1), size = '2x1', printerName = 'Rollo_X1040', render } = {}) {
  const native = createFakeNative({ storedJobs: stored });
  const queue = await readyQueue(native, createNativeQueue, initNativeQueue);
  const ui = recordingUi();
  const storage = new MemoryStorage();
  const page = { size };
  let uuids = 0;
  const seen = {};
  native.handlers.submit_label_pdf = (args) => {
    seen.storedAtSubmit = native.queueFile.jobs.find((job) => job.printRequestId === args.requestId);
    return LP_ANSWER;
  };
  const printer = createLabelPrinter({
    queue,
    ui,
    printer: () => ({ ready: printerName !== '', name: printerName }),
    captureLabel: () => labelOf(page.size),
    renderPdf:
      render ??
      (async (job, label = labelOf(page.size)) => {
        seen.storedAtRender = native.queueFile.jobs.find((stored) => stored.id === job.id);
        seen.renderedSize = label.size;
        return PDF;
      }),
    randomUUID: () => `00000000-0000-4000-8000-00000000000${(uuids += 1)}`,
    now: () => NOW,
    recordSubmission: (job, name, answer) =>
      appendUsageEvent(storage, usageEvent(job, name, answer, { randomUUID: () => 'event', now: NOW })),
    perfNow: () => 0,
    log: (...line) => (seen.timings ??= []).push(line),
  });
  return { native, queue, ui, printer, storage, seen, page };
}

test('a print saves the printing state, then the request id, then submits and records the outcome', async () => {
  const { native, queue, ui, printer, storage, seen } = await printerSetup();
  const job = queue.jobs[0];
  assert.equal(await printer.printQueuedJob(job), true);
  assert.equal(seen.storedAtRender.status, 'printing');
  assert.equal(seen.storedAtSubmit.status, 'printing');
  assert.equal(seen.storedAtSubmit.printRequestId, '00000000-0000-4000-8000-000000000001');
  assert.deepEqual(native.callsOf('submit_label_pdf')[0].args, {
    printer: 'Rollo_X1040',
    pdfBytes: PDF,
    requestId: '00000000-0000-4000-8000-000000000001',
    labelWidthInches: 2,
    labelHeightInches: 1,
  });
  const stored = native.queueFile.jobs[0];
  assert.equal(stored.status, 'submitted');
  assert.equal(stored.submittedAt, NOW);
  assert.equal(stored.printer, 'Rollo_X1040');
  assert.equal(stored.cupsJobId, 'Rollo_X1040-1918');
  assert.equal(stored.cupsStatus, 'queued');
  assert.equal(native.callsOf('native_queue_save').length, 3);
  assert.equal(queue.printBusy, false);
  assert.equal(ui.status, `Job J0 submitted: ${LP_ANSWER}. Check the physical label.`);
  assert.deepEqual(
    seen.timings.map(([tag, stage, ...figures]) => [tag, stage, figures.join(' ')]),
    [
      ['[Parcelo Performance]', 'Queue preparation', 'stage=0.000s total=0.000s'],
      ['[Parcelo Performance]', 'PDF generation', 'stage=0.000s total=0.000s'],
      ['[Parcelo Performance]', 'Print request preparation', 'stage=0.000s total=0.000s'],
      ['[Parcelo Performance]', 'Native printer submission', 'stage=0.000s total=0.000s'],
    ],
  );
  const [event] = readUsageEvents(storage);
  assert.deepEqual(event, {
    eventId: 'event',
    schemaVersion: 1,
    kind: 'printer_submission_accepted',
    accountId: null,
    deviceId: null,
    jobId: 'J0',
    originalOrderId: 'J0',
    reprint: false,
    simulated: false,
    printer: 'Rollo_X1040',
    receipt: LP_ANSWER,
    at: new Date(NOW).toISOString(),
    synced: false,
  });
});

test("the CUPS job id is taken from lp's answer when it names one", () => {
  const cases = [
    [LP_ANSWER, 'Rollo_X1040-1918'],
    ['request id is Label_Printer_2-7 (1 file(s))', 'Label_Printer_2-7'],
    ['notice\nrequest id is my.printer-v2-33 (1 file(s))', 'my.printer-v2-33'],
    ['request id is Rollo_X1040-19a (1 file(s))', null],
    ['request id is Rollo_X1040 (1 file(s))', null],
    ['Request ID is Rollo_X1040-1918', null],
    ['', null],
  ];
  for (const [answer, id] of cases) assert.equal(cupsJobIdFrom(answer), id, answer);
});

test('an answer without a job id leaves the job outstanding with status unknown', async () => {
  const { native, queue, printer } = await printerSetup();
  native.handlers.submit_label_pdf = () => 'accepted';
  assert.equal(await printer.printQueuedJob(queue.jobs[0]), true);
  assert.equal(queue.jobs[0].cupsJobId, null);
  assert.equal(queue.jobs[0].cupsStatus, 'unknown');
});

test('an error ends as failed only when nothing can have reached the printer', async () => {
  const cases = [
    [
      'render throws',
      {
        render: async () => {
          throw new Error('canvas lost');
        },
      },
      null,
      'failed',
      'Print not submitted: canvas lost',
    ],
    [
      'render gives no bytes',
      { render: async () => [] },
      null,
      'failed',
      'Print not submitted: PDF preparation failed',
    ],
    [
      'native says not submitted',
      {},
      'PDF_PREPARATION_NOT_SUBMITTED: Could not prepare PDF: No space left on device (os error 28)',
      'failed',
      'Print not submitted: PDF_PREPARATION_NOT_SUBMITTED: Could not prepare PDF: No space left on device (os error 28)',
    ],
    [
      'printer offline after the call',
      {},
      'PRINTER_OFFLINE: CUPS reports the printer unavailable.',
      'uncertain',
      'Print outcome uncertain. Check for a physical label before reprinting. PRINTER_OFFLINE: CUPS reports the printer unavailable.',
    ],
    [
      'lp failure',
      {},
      'Print submission was not confirmed. Check the printer before retrying.',
      'uncertain',
      'Print outcome uncertain. Check for a physical label before reprinting. Print submission was not confirmed. Check the printer before retrying.',
    ],
  ];
  for (const [name, options, nativeError, status, message] of cases) {
    const { native, queue, ui, printer, storage } = await printerSetup(options);
    if (nativeError)
      native.handlers.submit_label_pdf = () => {
        throw nativeError;
      };
    assert.equal(await printer.printQueuedJob(queue.jobs[0]), false, name);
    assert.equal(native.queueFile.jobs[0].status, status, name);
    assert.equal(ui.status, message, name);
    assert.equal(queue.printBusy, false, name);
    assert.deepEqual(readUsageEvents(storage), [], name);
  }
});

// CUPS that does not answer: a check before lp that timed out sent nothing,
// so the job waits as pending (a refusal for now that Auto Print waits out);
// lp that timed out may have printed, so the job is uncertain, never failed.
test('a CUPS that does not answer leaves the job waiting, or uncertain once lp ran', async () => {
  const checkTimeout = 'CUPS did not answer within 15 s (lpstat). Printing waits until it answers again.';
  const lpTimeout = 'CUPS did not answer within 60 s (lp). Printing waits until it answers again.';
  const cases = [
    ['check timed out', `CUPS_NOT_ANSWERING: ${checkTimeout}`, 'pending', true, checkTimeout],
    ['lp timed out', lpTimeout, 'uncertain', false, null],
  ];
  for (const [name, nativeError, status, transient, message] of cases) {
    const { native, queue, printer } = await printerSetup();
    native.handlers.submit_label_pdf = () => {
      throw nativeError;
    };
    const outcome = await printer.printJob(queue.jobs[0], { waitable: true });
    assert.equal(outcome.printed, false, name);
    assert.equal(outcome.transient, transient, name);
    if (message) assert.equal(outcome.message, message, name);
    assert.equal(native.queueFile.jobs[0].status, status, name);
    assert.equal(queue.printBusy, false, name);
  }

  // While the printer panel knows CUPS is silent, nothing is tried at all.
  const { native, queue, ui } = await printerSetup();
  const waiting = createLabelPrinter({
    queue,
    ui,
    printer: () => ({ ready: true, name: 'Rollo_X1040', notAnswering: true }),
    captureLabel: () => labelOf('2x1'),
    renderPdf: async () => PDF,
    randomUUID: () => 'unused',
    now: () => NOW,
    recordSubmission: () => {},
  });
  const outcome = await waiting.printJob(queue.jobs[0], { waitable: true });
  assert.deepEqual(outcome, {
    printed: false,
    message: 'CUPS is not answering. Printing waits until it answers again.',
    transient: true,
  });
  assert.equal(native.callsOf('submit_label_pdf').length, 0);
  assert.equal(queue.jobs[0].status, 'pending');
});

test('a retried job is submitted with the request id it was first given', async () => {
  const { native, queue, printer } = await printerSetup();
  native.handlers.submit_label_pdf = () => {
    throw 'PDF_PREPARATION_NOT_SUBMITTED: Could not prepare PDF: Disk full';
  };
  const job = queue.jobs[0];
  await printer.printQueuedJob(job);
  assert.equal(job.status, 'failed');
  delete native.handlers.submit_label_pdf;
  native.handlers.submit_label_pdf = () => LP_ANSWER;
  assert.equal(await printer.printQueuedJob(job), true);
  const ids = native.callsOf('submit_label_pdf').map((call) => call.args.requestId);
  assert.deepEqual(ids, ['00000000-0000-4000-8000-000000000001', '00000000-0000-4000-8000-000000000001']);
});

test('a print is refused before it touches the job when it cannot or must not run', async () => {
  const cases = [
    ['queue failed', {}, (queue) => (queue.healthy = false), 'pending', 'Native queue not ready; printing blocked.'],
    [
      'print running',
      {},
      (queue) => (queue.printBusy = true),
      'pending',
      'Printer is busy. Job remains pending; print it manually after the current job.',
    ],
    ['no printer', { printerName: '' }, () => {}, 'pending', 'Select an installed printer first.'],
    [
      'uncertain job',
      {},
      (queue) => (queue.jobs[0].status = 'uncertain'),
      'uncertain',
      'This job may already have printed. Check physical labels first; use Reprint for a copy only if needed.',
    ],
    [
      'submitted job',
      {},
      (queue) => (queue.jobs[0].status = 'submitted'),
      'submitted',
      'This job may already have printed. Check physical labels first; use Reprint for a copy only if needed.',
    ],
  ];
  for (const [name, options, arrange, status, message] of cases) {
    const { native, queue, ui, printer } = await printerSetup(options);
    arrange(queue);
    assert.equal(await printer.printQueuedJob(queue.jobs[0]), false, name);
    assert.equal(queue.jobs[0].status, status, name);
    assert.equal(ui.status, message, name);
    assert.equal(native.callsOf('native_queue_save').length, 0, name);
  }
});

test('a print renders the label it accepted, whatever the size select says by the time the save returns', async () => {
  const { native, queue, printer, seen, page } = await printerSetup();
  const save = native.invoke;
  native.handlers.native_queue_save = async (args) => {
    page.size = '3x2';
    delete native.handlers.native_queue_save;
    return save('native_queue_save', args);
  };
  assert.equal(await printer.printQueuedJob(queue.jobs[0]), true);
  assert.equal(seen.renderedSize, '2x1');
  const { labelWidthInches, labelHeightInches } = native.callsOf('submit_label_pdf')[0].args;
  assert.deepEqual([labelWidthInches, labelHeightInches], [2, 1]);
  assert.equal(native.queueFile.jobs[0].status, 'submitted');
});

test('every label size prints, asking the printer for a medium of that size', async () => {
  for (const { key } of LABEL_SIZES) {
    const { native, queue, printer, seen } = await printerSetup({ size: key });
    assert.equal(await printer.printQueuedJob(queue.jobs[0]), true, key);
    assert.equal(seen.renderedSize, key);
    const { width, height } = dimensions(key, CUSTOM_DESIGN);
    const { labelWidthInches, labelHeightInches } = native.callsOf('submit_label_pdf')[0].args;
    assert.deepEqual([labelWidthInches, labelHeightInches], [width, height], key);
  }
});

test('a printer that lacks the size fails the job as not submitted; it prints again on a size the printer has', async () => {
  const { native, queue, ui, printer, page } = await printerSetup({ size: '3x2' });
  const refusal =
    'PDF_PREPARATION_NOT_SUBMITTED: Printer Rollo_X1040 cannot print 3 × 2 in labels. It offers 2 × 1 in, 4 × 6 in and no custom sizes.';
  native.handlers.submit_label_pdf = (args) => {
    if (args.labelWidthInches === 3) throw refusal;
    return LP_ANSWER;
  };
  const job = queue.jobs[0];
  assert.equal(await printer.printQueuedJob(job), false);
  assert.equal(native.queueFile.jobs[0].status, 'failed');
  assert.equal(ui.status, `Print not submitted: ${refusal}`);

  page.size = '4x6';
  assert.equal(await printer.printQueuedJob(job), true);
  const calls = native.callsOf('submit_label_pdf');
  assert.equal(calls[1].args.requestId, calls[0].args.requestId);
  assert.deepEqual([calls[1].args.labelWidthInches, calls[1].args.labelHeightInches], [4, 6]);
  assert.equal(native.queueFile.jobs[0].status, 'submitted');
});

test('a job whose printing state cannot be saved never reaches the printer and stays pending', async () => {
  const { native, queue, printer } = await printerSetup();
  native.handlers.native_queue_save = () => {
    throw 'Cannot replace queue file: Permission denied (os error 13)';
  };
  assert.equal(await printer.printQueuedJob(queue.jobs[0]), false);
  assert.equal(queue.jobs[0].status, 'pending');
  assert.equal(queue.printBusy, false);
  assert.equal(native.callsOf('submit_label_pdf').length, 0);
});

test('a request id that cannot be saved stops the print before submission', async () => {
  const { native, queue, ui, printer } = await printerSetup();
  let saves = 0;
  native.handlers.native_queue_save = (args) => {
    saves += 1;
    if (saves === 2) throw 'Cannot sync temporary queue file: Input/output error (os error 5)';
    native.queueFile = { revision: args.expectedRevision + 1, jobs: args.jobs };
    return args.expectedRevision + 1;
  };
  assert.equal(await printer.printQueuedJob(queue.jobs[0]), false);
  assert.equal(native.callsOf('submit_label_pdf').length, 0);
  assert.equal(queue.jobs[0].status, 'failed');
  assert.equal(native.queueFile.jobs[0].status, 'printing', 'a restart shows it as uncertain, never as printable');
  assert.equal(ui.status, 'Print outcome needs manual review: native queue save failed.');
});

test('the status refresh asks only about jobs CUPS still holds and saves what changed', async () => {
  const submitted = (id, fields) => ({
    id,
    buyer: 'b',
    status: 'submitted',
    printer: 'P',
    cupsJobId: `P-${id}`,
    ...fields,
  });
  const stored = [
    submitted('1', { cupsStatus: 'queued' }),
    submitted('2', { cupsStatus: 'completed' }),
    submitted('3', { cupsStatus: 'queued', cupsJobId: null }),
    submitted('4', { cupsStatus: 'printing' }),
    submitted('5', { cupsStatus: 'queued' }),
    { id: '6', buyer: 'b', status: 'uncertain', printer: 'P', cupsJobId: 'P-6', cupsStatus: 'queued' },
  ];
  const native = createFakeNative({ storedJobs: stored });
  const queue = await readyQueue(native, createNativeQueue, initNativeQueue);
  const answers = { 'P-1': 'completed', 'P-4': 'printing' };
  native.handlers.get_print_job_status = ({ jobId }) => {
    if (jobId === 'P-5') throw 'Invalid print job ID';
    return answers[jobId];
  };
  const logged = [];
  assert.equal(await refreshPrintJobStatuses(queue, { log: (...args) => logged.push(args) }), true);
  // In list order: undated jobs sort by id, largest first.
  assert.deepEqual(
    native.callsOf('get_print_job_status').map((call) => call.args),
    [
      { printer: 'P', jobId: 'P-5' },
      { printer: 'P', jobId: 'P-4' },
      { printer: 'P', jobId: 'P-1' },
    ],
  );
  assert.deepEqual(logged, [['Could not check print job', '5', 'Invalid print job ID']]);
  const byId = Object.fromEntries(native.queueFile.jobs.map((job) => [job.id, job.cupsStatus]));
  assert.deepEqual(byId, { 1: 'completed', 2: 'completed', 3: 'queued', 4: 'printing', 5: 'queued', 6: 'queued' });
  assert.equal(native.callsOf('native_queue_save').length, 1);
  // Nothing changed: nothing saved.
  native.handlers.get_print_job_status = ({ jobId }) => (jobId === 'P-4' ? 'printing' : 'queued');
  assert.equal(await refreshPrintJobStatuses(queue, { log: () => {} }), false);
  assert.equal(native.callsOf('native_queue_save').length, 1);
});

test('a job CUPS cancelled or aborted is uncertain, with an alert, and never counts as printed', async () => {
  const showStart = NOW - 1000;
  const submitted = (id) => ({
    id,
    buyer: `Buyer ${id}`,
    item: 'Card',
    status: 'submitted',
    source: 'whatnot-verified-api',
    receivedAt: NOW,
    submittedAt: NOW,
    buyerNumber: Number(id),
    buyerItem: 1,
    buyerShowStart: NOW - 1000,
    printer: 'P',
    cupsJobId: `P-${id}`,
    cupsStatus: 'queued',
  });
  const native = createFakeNative({ storedJobs: ['1', '2', '3'].map(submitted) });
  const queue = await readyQueue(native, createNativeQueue, initNativeQueue);
  const answers = { 'P-1': 'canceled', 'P-2': 'aborted', 'P-3': 'completed' };
  native.handlers.get_print_job_status = ({ jobId }) => answers[jobId];
  assert.equal(await refreshPrintJobStatuses(queue, { log: () => {} }), true);

  const stored = Object.fromEntries(native.queueFile.jobs.map((job) => [job.id, [job.status, job.cupsStatus]]));
  assert.deepEqual(stored, {
    1: ['uncertain', 'canceled'],
    2: ['uncertain', 'aborted'],
    3: ['submitted', 'completed'],
  });
  const job = (id) => queue.jobs.find((each) => each.id === id);
  assert.equal(statusLabel(job('1')), 'Cancelled in CUPS — check printer');
  assert.equal(statusLabel(job('2')), 'Aborted by CUPS — check printer');
  assert.deepEqual(rowActions(job('1')), ['preview', 'printedOk', 'notPrinted', 'reprint']);
  assert.deepEqual(
    packingListRows(queue.jobs, showStart).map((row) => row.printed),
    [0, 0, 1],
  );
  assert.equal(activityFigures(queue.jobs, showStart).labelsPrinted, 1);
  const alerts = alertCauses({ autoPrint: { paused: null }, queue, printer: {} }).map((cause) => cause.text);
  assert.deepEqual(alerts, [
    'The printer system aborted the print job: did the label for Buyer 2 (order 2) print?',
    'The print job was cancelled: did the label for Buyer 1 (order 1) print?',
  ]);

  // Settled by CUPS's answer: not asked about again.
  assert.equal(await refreshPrintJobStatuses(queue, { log: () => {} }), false);
  assert.equal(native.callsOf('get_print_job_status').length, 3);
});

test('usage: copies and simulated jobs are marked, receipts cut, unreadable history starts over', () => {
  const event = usageEvent(
    { id: 'REPRINT-1-aaaaaa', originalOrderId: 'SIM-0001', reprint: true, simulated: true },
    'Rollo_X1040',
    'r'.repeat(400),
    { randomUUID: () => 'u', now: NOW },
  );
  assert.equal(event.originalOrderId, 'SIM-0001');
  assert.equal(event.reprint, true);
  assert.equal(event.simulated, true);
  assert.equal(event.receipt, 'r'.repeat(300));
  const storage = new MemoryStorage({ [USAGE_EVENTS_KEY]: '{broken' });
  assert.deepEqual(readUsageEvents(storage), []);
  appendUsageEvent(storage, event);
  assert.deepEqual(readUsageEvents(storage), [event]);
  storage.setItem(USAGE_EVENTS_KEY, '{"not":"a list"}');
  assert.deepEqual(readUsageEvents(storage), []);
});

test('the monthly summary uses the local month against the UTC time text', () => {
  const previousZone = process.env.TZ;
  process.env.TZ = 'America/New_York';
  try {
    // 23:30 local on 31 January is 04:30 UTC on 1 February.
    const lateJanuary = new Date(2026, 0, 31, 23, 30);
    const event = usageEvent({ id: 'a', reprint: true }, 'P', 'ok', {
      randomUUID: () => 'u',
      now: lateJanuary.getTime(),
    });
    assert.equal(event.at, '2026-02-01T04:30:00.000Z');
    const events = [event, { at: '2026-01-15T12:00:00.000Z', reprint: false }, { at: '2025-02-03T12:00:00.000Z' }];
    assert.equal(
      usageSummary(events, lateJanuary),
      '1 printer submissions this month · 3 lifetime · 0 reprints this month. Local prototype only; physical prints not verified.',
    );
    assert.equal(
      usageSummary(events, new Date(2026, 1, 1, 9, 0)),
      '1 printer submissions this month · 3 lifetime · 1 reprints this month. Local prototype only; physical prints not verified.',
    );
  } finally {
    if (previousZone === undefined) delete process.env.TZ;
    else process.env.TZ = previousZone;
  }
});
