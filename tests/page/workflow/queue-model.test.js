// The queue as the operator sees it: order, labels, counts, views, row
// actions, Print Activity figures, reprint copies and the show start.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import {
  activityFigures,
  countsLine,
  emptyViewText,
  historyToggleText,
  orderLine,
  rowActions,
  rowsForView,
  sortQueue,
  statusLabel,
} from '../../../assets/workflow/queue-model.js';
import { makeReprintCopy } from '../../../assets/workflow/reprint.js';
import { stripParts } from '../../../assets/workflow/status-strip.js';
import { createNewShowButton, readShowStart, SHOW_START_KEY } from '../../../assets/workflow/show-start.js';
import { MemoryStorage } from './fake-native.js';

test('the queue sorts newest first, equal times by id with digits compared as numbers', () => {
  const jobs = [
    { id: 'SIM-0099', createdAt: 1700000000000 },
    { id: 'undated', createdAt: null },
    { id: 'SIM-0100', createdAt: 1700000000000 },
    { id: 'SIM-9', createdAt: 1700000000000 },
    { id: 'newest', createdAt: 1800000000000 },
    { id: 'text-time', createdAt: '1900000000000' },
    { id: 'oldest', createdAt: 1600000000001 },
  ];
  assert.deepEqual(
    sortQueue(jobs).map((job) => job.id),
    ['newest', 'SIM-0100', 'SIM-0099', 'SIM-9', 'oldest', 'undated', 'text-time'],
  );
});

test('a row shows the CUPS state once the job has a CUPS id, else its own status', () => {
  const cases = [
    [{ status: 'pending' }, 'Pending'],
    [{ status: 'tested' }, 'Tested (simulation)'],
    [{ status: 'printing' }, 'Submitting…'],
    [{ status: 'submitted' }, 'Submitted to printer'],
    [{ status: 'submitted', cupsJobId: null, cupsStatus: 'unknown' }, 'Submitted to printer'],
    [{ status: 'failed' }, 'Print failed'],
    [{ status: 'uncertain' }, 'Check printer — outcome unknown'],
    [{ status: 'archived' }, 'archived'],
    [{ status: 'submitted', cupsJobId: 'P-1', cupsStatus: 'queued' }, 'Queued in CUPS'],
    [{ status: 'submitted', cupsJobId: 'P-1', cupsStatus: 'printing' }, 'Printing'],
    [{ status: 'submitted', cupsJobId: 'P-1', cupsStatus: 'offline' }, 'Printer offline — job retained'],
    [{ status: 'submitted', cupsJobId: 'P-1', cupsStatus: 'completed' }, 'Completed'],
    [{ status: 'submitted', cupsJobId: 'P-1', cupsStatus: 'unknown' }, 'Printer status unknown'],
    [{ status: 'submitted', cupsJobId: 'P-1', cupsStatus: 'held' }, 'Submitted to printer'],
    [{ status: 'submitted', cupsJobId: 'P-1', cupsStatus: 'toString' }, 'Submitted to printer'],
  ];
  for (const [job, label] of cases) assert.equal(statusLabel(job), label, JSON.stringify(job));
});

test('the counts line lists the statuses and the spaces left', () => {
  const of = (...statuses) => statuses.map((status, n) => ({ id: String(n), status }));
  assert.equal(
    countsLine(of('pending', 'pending', 'pending', 'uncertain')),
    '4 total · 3 pending · 0 submitted · 0 tested · 1 check printer · 996 spaces left',
  );
  assert.equal(
    countsLine(of('submitted', 'tested', 'failed', 'failed', 'printing')),
    '5 total · 0 pending · 1 submitted · 1 tested · 2 failed · 1 submitting · 995 spaces left',
  );
  assert.equal(countsLine([]), '0 total · 0 pending · 0 submitted · 0 tested · 1000 spaces left');
});

test('after a New Show, finished jobs of earlier shows move to the history view', () => {
  const showStart = 2000;
  const jobs = [
    {
      id: 'done-old',
      status: 'submitted',
      cupsJobId: 'P-1',
      cupsStatus: 'completed',
      receivedAt: 1000,
      createdAt: 3000,
    },
    { id: 'failed-old', status: 'failed', createdAt: 1000 },
    { id: 'queued-old', status: 'submitted', cupsJobId: 'P-2', cupsStatus: 'queued', createdAt: 1000 },
    { id: 'unknown-old', status: 'submitted', cupsJobId: null, cupsStatus: 'unknown', createdAt: 1000 },
    { id: 'tested-old', status: 'tested', createdAt: 1000 },
    { id: 'tested-new', status: 'tested', createdAt: 2000 },
    { id: 'done-new', status: 'submitted', cupsStatus: 'completed', receivedAt: 2500, createdAt: 1 },
    { id: 'undated-done', status: 'submitted', cupsStatus: 'completed', createdAt: null },
  ];
  const ids = (view) => rowsForView(jobs, view, showStart).map((job) => job.id);
  assert.deepEqual(ids('queue'), ['failed-old', 'queued-old', 'unknown-old', 'tested-new', 'done-new']);
  assert.deepEqual(ids('history'), ['done-old', 'tested-old', 'undated-done']);
  // Before any New Show (start 0) every job is of the current show.
  assert.equal(rowsForView(jobs, 'queue', 0).length, jobs.length);
  assert.equal(historyToggleText('queue'), 'View Order History');
  assert.equal(historyToggleText('history'), 'Back to Print Queue');
  assert.equal(emptyViewText('queue'), 'No orders for this show.');
  assert.equal(emptyViewText('history'), 'No older completed orders.');
});

test('a job that may already be on paper offers no "Print label"; one not known to be printed can be settled', () => {
  const settle = ['preview', 'printedOk', 'notPrinted', 'reprint'];
  const cases = [
    [{ status: 'pending' }, ['preview', 'print', 'markTested', 'reprint']],
    [{ status: 'tested' }, ['preview', 'print', 'retry', 'reprint']],
    [{ status: 'failed' }, ['preview', 'print', 'retry', 'reprint']],
    [{ status: 'printing' }, ['preview', 'reprint']],
    [{ status: 'submitted', cupsJobId: 'Rollo_X1040-3', cupsStatus: 'completed' }, ['preview', 'reprint']],
    [{ status: 'uncertain' }, settle],
    // After a CUPS restart, or with no CUPS job id at all: no way out but these.
    [{ status: 'submitted', cupsJobId: 'Rollo_X1040-3', cupsStatus: 'unknown' }, settle],
    [{ status: 'submitted', cupsJobId: null, cupsStatus: 'unknown' }, settle],
    [{ status: 'submitted', cupsJobId: 'Rollo_X1040-3', cupsStatus: 'queued' }, settle],
  ];
  for (const [job, actions] of cases) assert.deepEqual(rowActions(job), actions, JSON.stringify(job));
});

test('the order line names the order a copy prints', () => {
  const time = () => '5/3/25, 7:04 PM';
  assert.equal(orderLine({ id: '12345678' }, time), 'Order 12345678 · 5/3/25, 7:04 PM');
  assert.equal(
    orderLine({ id: 'REPRINT-1-abcdef', originalOrderId: '12345678', reprint: true }, time),
    'Order 12345678 · Reprint · 5/3/25, 7:04 PM',
  );
});

test('Print Activity counts verified orders only, never copies, from the show start', () => {
  const verified = (fields) => ({ source: 'whatnot-verified-api', ...fields });
  const jobs = [
    verified({ status: 'pending', receivedAt: 5000 }),
    verified({ status: 'submitted', receivedAt: 5000, submittedAt: 6000, cupsStatus: 'completed' }),
    verified({ status: 'submitted', receivedAt: 100, submittedAt: 100, cupsStatus: 'completed' }),
    verified({ status: 'failed', receivedAt: 100 }),
    verified({ status: 'uncertain', receivedAt: 5000 }),
    verified({ status: 'pending', receivedAt: 5000, reprint: true }),
    { status: 'pending', receivedAt: 5000, simulated: true },
    { status: 'failed', source: 'whatnot-manual-review', createdAt: 5000 },
  ];
  assert.deepEqual(activityFigures(jobs, 1000), {
    ordersThisShow: 3,
    labelsPrinted: 1,
    waitingToPrint: 1,
    inPrinter: 0,
    printErrors: 2,
  });
});

test('a reprint copy is a fresh pending job naming the first order, even when copied from a copy', () => {
  const original = {
    id: '12345678',
    buyer: 'Ann',
    item: 'Coin',
    status: 'submitted',
    createdAt: 1700000000000,
    receivedAt: 1700000000500,
    source: 'whatnot-verified-api',
    printRequestId: '6f1c2a4e-8b3d-4e5f-9a71-2c4d6e8f0a13',
    submittedAt: 1700000001000,
    printer: 'Rollo_X1040',
    cupsJobId: 'Rollo_X1040-7',
    cupsStatus: 'completed',
  };
  const copy = makeReprintCopy(original, 1750000000000, () => 0.123456789);
  assert.deepEqual(copy, {
    id: `REPRINT-1750000000000-${(0.123456789).toString(36).slice(2, 8)}`,
    buyer: 'Ann',
    item: 'Coin',
    status: 'pending',
    createdAt: 1700000000000,
    reprintedAt: 1750000000000,
    receivedAt: 1700000000500,
    source: 'whatnot-verified-api',
    originalOrderId: '12345678',
    reprint: true,
  });
  assert.match(copy.id, /^REPRINT-1750000000000-[0-9a-z]{6}$/);
  const copyOfCopy = makeReprintCopy(copy, 1750000009999, () => 0.5);
  assert.equal(copyOfCopy.originalOrderId, '12345678');
  assert.equal(copyOfCopy.id, 'REPRINT-1750000009999-i00000');
  assert.equal(original.status, 'submitted');
});

test('New Show takes two presses and then moves the stored show start', () => {
  const storage = new MemoryStorage();
  assert.equal(readShowStart(storage), 0);
  const button = createNewShowButton(storage);
  assert.deepEqual(button.press(1234), { text: 'Confirm New Show', redraw: false });
  assert.equal(storage.getItem(SHOW_START_KEY), null);
  assert.deepEqual(button.press(5678), { text: 'New Show', redraw: true });
  assert.equal(readShowStart(storage), 5678);
  assert.deepEqual(button.press(9999), { text: 'Confirm New Show', redraw: false });
  assert.equal(readShowStart(new MemoryStorage({ [SHOW_START_KEY]: 'garbage' })), 0);
});

test('labels that CUPS has not completed count as in the printer, in the strip and in Print Activity', () => {
  const verified = (id, fields) => ({ id, source: 'whatnot-verified-api', receivedAt: 5000, ...fields });
  const held = Array.from({ length: 32 }, (_, n) =>
    verified(String(n), { status: 'submitted', cupsJobId: `Slow-${n}`, cupsStatus: 'queued' }),
  );
  const jobs = [
    ...held,
    verified('printing', { status: 'submitted', cupsJobId: 'Slow-40', cupsStatus: 'printing' }),
    verified('offline', { status: 'submitted', cupsJobId: 'Slow-41', cupsStatus: 'offline' }),
    verified('handing-over', { status: 'printing' }),
    verified('done', { status: 'submitted', cupsJobId: 'Slow-42', cupsStatus: 'completed' }),
    verified('settled', { status: 'submitted', cupsStatus: 'completed' }),
  ];
  assert.equal(activityFigures(jobs, 0).inPrinter, 35);
  assert.equal(activityFigures(jobs, 0).waitingToPrint, 0);
  const orders = stripParts(
    {
      autoPrint: { mode: 'on', paused: null },
      printer: { ready: true, name: 'Slow' },
      queue: { ready: true, healthy: true, jobs },
      connection: { paired: true, brief: 'connected', colour: '#16803c' },
    },
    5000,
  ).find((part) => part.key === 'orders');
  assert.equal(orders.text, '0 pending · 35 in the printer · 0 errors · 0 uncertain · last order just now');
});

test('a label counts in the show in which its order arrived, whenever it completes', () => {
  const showStart = 10000;
  const verified = (fields) => ({
    source: 'whatnot-verified-api',
    status: 'submitted',
    cupsStatus: 'completed',
    ...fields,
  });
  const jobs = [
    // Still printing when New Show was pressed, completed after it.
    verified({ id: 'late', receivedAt: 9000, submittedAt: 11000 }),
    // Settled by the seller ("Printed OK") after New Show.
    verified({ id: 'settled-late', receivedAt: 9500, submittedAt: 12000 }),
    verified({ id: 'this-show', receivedAt: 10500, submittedAt: 10600 }),
  ];
  assert.equal(activityFigures(jobs, showStart).labelsPrinted, 1);
  assert.equal(activityFigures(jobs, 0).labelsPrinted, 3);
});
