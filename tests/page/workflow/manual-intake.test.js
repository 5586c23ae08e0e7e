// Orders the operator enters by hand: the test import, Simulate Sale, the
// historical review with its two-press confirmation, and the queue actions.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import { createNativeQueue } from '../../../assets/workflow/native-queue.js';
import { initNativeQueue } from '../../../assets/workflow/queue-startup.js';
import { importTestOrders } from '../../../assets/workflow/test-import.js';
import { simulateSale, SAMPLE_BUYERS, SAMPLE_ITEMS } from '../../../assets/workflow/simulate-sale.js';
import {
  ADD_BUTTON_TEXT,
  createHistoricalAdder,
  HISTORICAL_REVIEW_KEY,
  previewStatusText,
  restoreStoredReview,
  reviewPastedText,
} from '../../../assets/workflow/historical-review.js';
import {
  clearTestedJobs,
  markTested,
  printFromRow,
  removeExamples,
  reprintJob,
  resolveUncertainJob,
  retryJob,
} from '../../../assets/workflow/queue-actions.js';
import {
  activityFigures,
  countsLine,
  rowActions,
  rowsForView,
  sortQueue,
  statusLabel,
} from '../../../assets/workflow/queue-model.js';
import { SEED_RECORDS } from '../../../assets/workflow/queue-startup.js';
import { packingListRows } from '../../../assets/workflow/packing-list.js';
import { stripParts } from '../../../assets/workflow/status-strip.js';
import { saleTimeText } from '../../../assets/label/sale-time.js';
import { createRealInboxDrainer } from '../../../assets/workflow/inbox-intake.js';
import {
  createFakeNative,
  MemoryStorage,
  pendingJobs,
  readyQueue,
  realOrder,
  recordingUi,
  simulatedOrder,
} from './fake-native.js';

const NOW = 1760000000000;
const now = () => NOW;

async function setup(stored = []) {
  const native = createFakeNative({ storedJobs: stored });
  const queue = await readyQueue(native, createNativeQueue, initNativeQueue);
  return { native, queue };
}

const exportOf = (orders, format = 'tvn-simulated-orders-v1') => JSON.stringify({ format, orders });

test('a test import adds its new orders, skips queued ones and saves once', async () => {
  const { native, queue } = await setup([{ id: 'SIM-0001', buyer: 'x', status: 'tested' }]);
  const orders = [
    simulatedOrder('SIM-0001'),
    simulatedOrder('SIM-0002'),
    simulatedOrder('SIM-0002', { buyer: 'again' }),
    simulatedOrder('SIM-0003'),
  ];
  const result = await importTestOrders(queue, exportOf(orders), { now });
  assert.deepEqual(result, {
    status: 'Imported 2 simulated order(s). No automatic printing. Duplicates skipped.',
    redraw: true,
    clearInput: true,
  });
  assert.deepEqual(native.storedIds().sort(), ['SIM-0001', 'SIM-0002', 'SIM-0003']);
  assert.equal(queue.jobs.find((job) => job.id === 'SIM-0002').buyer, 'Tester SIM-0002');
  assert.equal(native.callsOf('native_queue_save').length, 1);
});

test('a test import that breaks a rule imports nothing', async () => {
  const { native, queue } = await setup(pendingJobs(998));
  const many = Array.from({ length: 101 }, (_, n) => simulatedOrder(`SIM-${String(n).padStart(4, '0')}`));
  const cases = [
    ['{', /^Import failed: /],
    [exportOf([], 'tvn-real-orders-v1'), 'Import failed: Not a valid Tolvane simulation export.'],
    [
      JSON.stringify({ format: 'tvn-simulated-orders-v1', orders: {} }),
      'Import failed: Not a valid Tolvane simulation export.',
    ],
    ['null', 'Import failed: Not a valid Tolvane simulation export.'],
    [exportOf(many), 'Import failed: Too many test orders.'],
    [
      exportOf([simulatedOrder('SIM-0001'), simulatedOrder('SIM-0002'), simulatedOrder('SIM-0003')]),
      'Import failed: Queue capacity is 1000. No orders imported; clear completed jobs before trying again.',
    ],
    [exportOf([simulatedOrder('SIM-0001'), simulatedOrder('SIM-12')]), 'Import failed: Invalid simulated order.'],
    [
      exportOf([simulatedOrder('SIM-0001'), simulatedOrder('SIM-0002', { type: 'Sale' })]),
      'Import failed: Invalid simulated order.',
    ],
    [
      exportOf([simulatedOrder('SIM-0001'), simulatedOrder('SIM-0002', { buyer: 7 })]),
      'Import failed: Invalid simulated order.',
    ],
  ];
  for (const [text, expected] of cases) {
    const result = await importTestOrders(queue, text, { now });
    if (expected instanceof RegExp) assert.match(result.status, expected);
    else assert.equal(result.status, expected, text.slice(0, 80));
    assert.equal(result.clearInput, false);
  }
  assert.equal(queue.jobs.length, 998);
  assert.equal(native.callsOf('native_queue_save').length, 0);
  // Two new ids on 998 jobs fill the queue exactly.
  const fits = await importTestOrders(queue, exportOf([simulatedOrder('SIM-0001'), simulatedOrder('SIM-0002')]), {
    now,
  });
  assert.equal(fits.status, 'Imported 2 simulated order(s). No automatic printing. Duplicates skipped.');
});

test('an import whose save fails takes its jobs back out', async () => {
  const { native, queue } = await setup(pendingJobs(2));
  native.handlers.native_queue_save = () => {
    throw 'Cannot write temporary queue file: No space left on device (os error 28)';
  };
  const result = await importTestOrders(queue, exportOf([simulatedOrder('SIM-0001')]), { now });
  assert.equal(result.status, 'Import not saved. Existing queue preserved. Check available storage.');
  assert.deepEqual(queue.jobs.map((job) => job.id).sort(), ['J0', 'J1']);
});

test('Simulate Sale queues a sample win; it is refused when full, unready or printing', async () => {
  const { native, queue } = await setup(pendingJobs(1));
  const result = await simulateSale(queue, { now, random: () => 0.99 });
  assert.equal(result.status, 'Simulated win queued.');
  assert.deepEqual(result.job, {
    id: String(NOW),
    buyer: SAMPLE_BUYERS[4],
    item: SAMPLE_ITEMS[4],
    status: 'pending',
    createdAt: NOW,
    example: true,
  });
  assert.ok(native.storedIds().includes(String(NOW)));

  queue.printBusy = true;
  assert.deepEqual(await simulateSale(queue, { now: () => NOW + 1, random: Math.random }), { redraw: false });
  queue.printBusy = false;
  const full = await setup(pendingJobs(1000));
  assert.equal(
    (await simulateSale(full.queue, { now, random: Math.random })).status,
    'Queue full (1000). No simulated order created; existing jobs preserved.',
  );
  assert.equal(full.native.callsOf('native_queue_save').length, 0);
});

const review = (orders) => JSON.stringify({ format: 'tvn-historical-review-v1', orders });
const historical = (orderId, fields = {}) => ({
  orderId,
  buyer: `Buyer ${orderId}`,
  item: `Item ${orderId}`,
  type: 'sale',
  price: '$12.00',
  status: 'Shipped',
  classification: 'new',
  ...fields,
});

test('the historical review shows acceptable orders once each, and remembers the export', () => {
  const storage = new MemoryStorage();
  const text = review([
    historical('1234', {
      buyer: 'B'.repeat(120),
      type: 'giveaway',
      item: 'I'.repeat(300),
      price: 'P'.repeat(50),
      status: undefined,
    }),
    historical('1234'),
    historical('123'),
    historical('5678', { classification: 'old', price: 12 }),
    historical('9999', { type: 'auction' }),
  ]);
  const result = reviewPastedText(text, storage);
  assert.equal(result.rows.length, 2);
  const [first, second] = result.rows;
  assert.equal(first.title, `${'B'.repeat(100)} · GIVEAWAY`);
  assert.equal(first.subtitle, `${'I'.repeat(250)} · Order 1234 · ${'P'.repeat(40)} · `);
  assert.deepEqual(first.previewSale, { id: '1234', buyer: 'B'.repeat(100), item: `GIVEAWAY · ${'I'.repeat(250)}` });
  assert.equal(first.selectable, true);
  assert.equal(second.subtitle, 'Item 5678 · Order 5678 · 12 · Shipped');
  assert.equal(second.selectable, false);
  assert.equal(
    result.status,
    'Showing 2 reviewed order(s). 1 marked NEW and eligible for manual selection. Nothing queued or printed. Saved on this computer.',
  );
  assert.equal(
    previewStatusText(first),
    'Previewing historical order 1234 above. Read-only: nothing queued or printed.',
  );
  assert.equal(storage.getItem(HISTORICAL_REVIEW_KEY), JSON.stringify(JSON.parse(text)));

  const restored = restoreStoredReview(storage);
  assert.equal(restored.rows.length, 2);
  assert.ok(restored.status.endsWith(' Restored from this computer.'));
  assert.equal(restoreStoredReview(new MemoryStorage()), null);

  const failures = [
    [review([historical('12')]), 'Review failed: No valid historical orders found.'],
    [
      review(Array.from({ length: 101 }, (_, n) => historical(String(1000 + n)))),
      'Review failed: Invalid historical review export (maximum 100 orders).',
    ],
    [
      JSON.stringify({ format: 'tvn-simulated-orders-v1', orders: [] }),
      'Review failed: Invalid historical review export (maximum 100 orders).',
    ],
  ];
  for (const [bad, status] of failures) assert.equal(reviewPastedText(bad, storage).status, status);
  assert.equal(
    restoreStoredReview(new MemoryStorage({ [HISTORICAL_REVIEW_KEY]: review([]) })).status,
    'Could not restore saved historical orders: No valid historical orders found.',
  );
  const full = new MemoryStorage();
  full.failWrites = true;
  assert.equal(reviewPastedText(text, full).status, 'Orders displayed, but could not be saved locally.');
});

test('chosen NEW orders join the manual queue on the second press, and the real inbox then sees duplicates', async () => {
  const { native, queue } = await setup([
    { id: '22222222', buyer: 'Kept', item: 'x', status: 'pending', createdAt: 1 },
  ]);
  const rows = reviewPastedText(
    review([historical('11111111'), historical('22222222'), historical('33333333')]),
    new MemoryStorage(),
  ).rows;
  const adder = createHistoricalAdder(queue, { now });
  assert.equal((await adder.press([])).status, 'Select NEW orders first.');
  assert.equal(
    (await adder.press([rows[1]])).status,
    'Selected orders are already queued. No duplicates added. Find them in the print queue below.',
  );
  const first = await adder.press(rows);
  assert.deepEqual(first, {
    buttonText: 'Confirm adding 2 selected order(s) — no auto-print',
    status: 'Click the confirmation button again to add 2 selected order(s). Nothing prints automatically.',
    redraw: false,
  });
  assert.equal(native.callsOf('native_queue_save').length, 0);
  const second = await adder.press(rows);
  assert.equal(second.buttonText, ADD_BUTTON_TEXT);
  assert.equal(
    second.status,
    'SUCCESS: Added 2 real order(s) to manual queue. NO automatic printing. Scroll below all reviewed orders to find the print queue.',
  );
  assert.equal(
    second.queueStatus,
    'NEW REAL ORDER QUEUED: Buyer 11111111 #11111111, Buyer 33333333 #33333333. Manual printing only.',
  );
  const added = queue.jobs.find((job) => job.id === '11111111');
  assert.deepEqual(added, {
    id: '11111111',
    buyer: 'Buyer 11111111',
    item: 'Item 11111111',
    status: 'pending',
    createdAt: NOW,
    source: 'whatnot-manual-review',
  });
  assert.equal(queue.jobs.find((job) => job.id === '22222222').buyer, 'Kept');
  assert.equal(
    (await adder.press(rows)).status,
    'Selected orders are already queued. No duplicates added. Find them in the print queue below.',
  );

  native.realInbox = [realOrder('11111111')];
  const drainer = createRealInboxDrainer({
    queue,
    ui: recordingUi(),
    now,
    autoPrint: { isOn: () => false, enqueue() {} },
  });
  await drainer.request();
  assert.equal(queue.jobs.filter((job) => job.id === '11111111').length, 1);
  assert.deepEqual(native.realInbox, []);
});

// A lone UTF-16 surrogate cannot be saved: the store would refuse the whole
// queue. Each road refuses the order on its own and the queue stays healthy.
test('an order holding a lone surrogate is refused on every road and the queue keeps working', async () => {
  const { native, queue } = await setup(pendingJobs(1));
  const imported = await importTestOrders(
    queue,
    exportOf([simulatedOrder('SIM-0001'), simulatedOrder('SIM-0002', { item: 'coin \ud800' })]),
    { now },
  );
  assert.equal(
    imported.status,
    'Import failed: Invalid simulated order. SIM-0002 holds a broken character (an unpaired surrogate) that cannot be saved.',
  );

  const reviewed = reviewPastedText(
    review([historical('11111111', { buyer: '\udc00Ann' }), historical('33333333')]),
    new MemoryStorage(),
  );
  assert.deepEqual(
    reviewed.rows.map((row) => row.id),
    ['33333333'],
  );
  assert.match(
    reviewed.status,
    / Left out: order 11111111 holds a broken character \(an unpaired surrogate\) that cannot be saved\.$/,
  );
  const adder = createHistoricalAdder(queue, { now });
  await adder.press(reviewed.rows);
  assert.match((await adder.press(reviewed.rows)).status, /^SUCCESS: Added 1 real order/);

  native.realInbox = [realOrder('44444444', { buyer: 'x\ud83d' }), realOrder('55555555')];
  await createRealInboxDrainer({
    queue,
    ui: recordingUi(),
    now,
    autoPrint: { isOn: () => false, enqueue() {} },
  }).request();

  assert.equal(queue.healthy, true);
  assert.deepEqual(native.storedIds().sort(), ['33333333', '55555555', 'J0']);
  // The broken order stays in its inbox, not acknowledged; nothing else is lost.
  assert.deepEqual(
    native.realInbox.map((order) => order.orderId),
    ['44444444'],
  );
});

test('a changed selection is confirmed anew; a full queue or a failed save adds nothing', async () => {
  const { native, queue } = await setup(pendingJobs(998));
  const rows = reviewPastedText(
    review([historical('1111'), historical('2222'), historical('3333')]),
    new MemoryStorage(),
  ).rows;
  const adder = createHistoricalAdder(queue, { now });
  assert.equal((await adder.press(rows)).status, 'Queue full. No orders added.');
  await adder.press([rows[0]]);
  const changed = await adder.press([rows[0], rows[1]]);
  assert.equal(changed.buttonText, 'Confirm adding 2 selected order(s) — no auto-print');
  assert.equal(queue.jobs.length, 998);
  native.handlers.native_queue_save = () => {
    throw 'Cannot replace queue file: Permission denied (os error 13)';
  };
  const failed = await adder.press([rows[0], rows[1]]);
  assert.equal(failed.status, 'Native queue storage failed; nothing confirmed.');
  assert.equal(failed.buttonText, ADD_BUTTON_TEXT);
  assert.equal(queue.jobs.length, 998);
});

test('queue actions need a ready, healthy queue and an idle printer', async () => {
  const { native, queue } = await setup(pendingJobs(3));
  const [a, b] = queue.jobs;
  assert.deepEqual(await markTested(queue, a), { redraw: true });
  assert.equal(native.queueFile.jobs.find((job) => job.id === a.id).status, 'tested');
  assert.deepEqual(await retryJob(queue, a), { redraw: true });
  assert.equal(a.status, 'pending');
  queue.printBusy = true;
  assert.deepEqual(await markTested(queue, b), { status: 'Queue is not ready or printer is busy.', redraw: false });
  queue.printBusy = false;
  // An error that escapes an action leaves the queue failed.
  const failures = [];
  queue.addFailureListener((text) => failures.push(text));
  await printFromRow(queue, b, async () => {
    throw new Error('renderer crashed');
  });
  assert.deepEqual(failures, ['QUEUE SAVE FAILED — printing and inbox acknowledgements blocked: renderer crashed']);
  assert.equal(queue.healthy, false);
  const neverPrint = async () => assert.fail('no print while the queue is unhealthy');
  for (const action of [
    () => markTested(queue, b),
    () => retryJob(queue, b),
    () => reprintJob(queue, b, { now, random: Math.random }),
    () => printFromRow(queue, b, neverPrint),
  ]) {
    assert.equal((await action()).status, 'Queue is not ready or printer is busy.');
  }
  assert.equal(b.status, 'pending');
});

test('a reprint copy goes to the front and is saved with its sale time; at 1000 jobs none is made', async () => {
  const soldAt = 1759000000000;
  const { native, queue } = await setup([
    { id: '12345678', buyer: 'Ann', item: 'Coin', status: 'submitted', createdAt: soldAt, cupsJobId: 'P-1' },
    { id: '87654321', buyer: 'Bo', item: 'Card', status: 'pending', createdAt: soldAt + 60000 },
  ]);
  const original = queue.jobs.find((job) => job.id === '12345678');
  const result = await reprintJob(queue, original, { now, random: () => 0.25 });
  assert.deepEqual(result, {
    status: 'Reprint copy queued for order 12345678. Nothing printed automatically.',
    redraw: true,
  });
  const copy = queue.jobs[0];
  assert.equal(copy.reprint, true);
  // The label and the row show when the order was sold, not when it was copied.
  assert.equal(copy.createdAt, soldAt);
  assert.equal(copy.reprintedAt, NOW);
  assert.equal(saleTimeText(copy), saleTimeText(original));
  assert.equal(native.queueFile.jobs.length, 3);
  // A copy made before the copy moment had a member of its own still sorts by it.
  const older = { ...copy, id: 'REPRINT-1-aaaaaa', createdAt: NOW + 1 };
  delete older.reprintedAt;
  assert.deepEqual(
    sortQueue([original, older, copy]).map((job) => job.id),
    ['REPRINT-1-aaaaaa', copy.id, '12345678'],
  );
  const full = await setup(pendingJobs(1000));
  assert.equal(
    (await reprintJob(full.queue, full.queue.jobs[0], { now, random: Math.random })).status,
    'Queue is full (1000 jobs). No reprint created; existing orders were preserved.',
  );
  assert.equal(full.queue.jobs.length, 1000);
});

test('Clear tested jobs removes only tested jobs, after consent', async () => {
  const stored = pendingJobs(4);
  stored[1].status = 'tested';
  stored[3].status = 'tested';
  const { native, queue } = await setup(stored);
  const questions = [];
  assert.deepEqual(await clearTestedJobs(queue, { confirm: () => false }), { redraw: false });
  assert.equal(queue.jobs.length, 4);
  const result = await clearTestedJobs(queue, {
    confirm: (question) => {
      questions.push(question);
      return true;
    },
  });
  assert.deepEqual(questions, ['Remove 2 tested simulation job(s)? Pending and submitted jobs will remain.']);
  assert.deepEqual(result, { status: 'Cleared 2 tested job(s). Pending and submitted jobs were kept.', redraw: true });
  assert.deepEqual(native.storedIds().sort(), ['J0', 'J2']);
  assert.deepEqual(await clearTestedJobs(queue, { confirm: () => true }), {
    status: 'No tested jobs to clear. Nothing changed.',
    redraw: false,
  });
});

test('an uncertain job is settled by the operator: Printed OK counts it printed, Not printed offers Retry', async () => {
  const uncertain = (id, buyer) => ({
    id,
    buyer,
    item: 'Coin',
    status: 'uncertain',
    createdAt: 1,
    receivedAt: NOW - 10,
    source: 'whatnot-verified-api',
    printRequestId: `req-${id}`,
  });
  const { native, queue } = await setup([uncertain('11111111', 'Ann'), uncertain('22222222', 'Ben')]);
  const [ann, ben] = ['11111111', '22222222'].map((id) => queue.jobs.find((job) => job.id === id));
  assert.equal(activityFigures(queue.jobs, 0).printErrors, 2);

  const questions = [];
  const answer = (reply) => ({ confirm: (question) => (questions.push(question), reply), now });
  assert.deepEqual(await resolveUncertainJob(queue, ann, 'printed', answer(false)), { redraw: false });
  assert.equal(ann.status, 'uncertain', 'nothing changes without consent');
  assert.match(questions[0], /^Did the label for Ann \(order 11111111\) come out of the printer\?/);

  assert.deepEqual(await resolveUncertainJob(queue, ann, 'printed', answer(true)), {
    status: 'Label for Ann (order 11111111) marked printed.',
    redraw: true,
  });
  assert.equal(statusLabel(ann), 'Completed');
  assert.deepEqual(rowActions(ann), ['preview', 'reprint']);

  await resolveUncertainJob(queue, ben, 'notPrinted', answer(true));
  assert.match(questions.at(-1), /Ben \(order 22222222\)/);
  assert.equal(statusLabel(ben), 'Print failed');
  assert.deepEqual(rowActions(ben), ['preview', 'print', 'retry', 'reprint']);
  assert.equal(ben.printRequestId, 'req-22222222', 'a retry submits under the same request id');

  const figures = activityFigures(queue.jobs, 0);
  assert.equal(figures.labelsPrinted, 1);
  assert.equal(figures.printErrors, 1, 'only the job still to be retried is an error');
  const stored = new Map(native.queueFile.jobs.map((job) => [job.id, job]));
  assert.deepEqual(
    [stored.get('11111111').status, stored.get('11111111').cupsStatus, stored.get('11111111').submittedAt],
    ['submitted', 'completed', NOW],
  );
  assert.equal(stored.get('22222222').status, 'failed');

  // A job that is no longer uncertain is not asked about.
  const asked = questions.length;
  assert.deepEqual(await resolveUncertainJob(queue, ann, 'notPrinted', answer(true)), { redraw: true });
  assert.equal(questions.length, asked);
  queue.printBusy = true;
  assert.equal(
    (await resolveUncertainJob(queue, ben, 'printed', answer(true))).status,
    'Queue is not ready or printer is busy.',
  );
});

test('a real order is never marked tested nor cleared away; test data still is', async () => {
  const verified = {
    id: '31313131',
    buyer: 'Ann',
    item: 'Coin',
    status: 'pending',
    source: 'whatnot-verified-api',
    createdAt: 3,
  };
  const reviewed = {
    id: '32323232',
    buyer: 'Bob',
    item: 'Note',
    status: 'pending',
    source: 'whatnot-manual-review',
    createdAt: 2,
  };
  // A real order marked tested by an earlier version of the page.
  const markedEarlier = { ...verified, id: '33333333', status: 'tested' };
  const simulated = {
    id: 'SIM-0001',
    buyer: 'Tester',
    item: 'Test coin',
    status: 'pending',
    simulated: true,
    createdAt: 1,
  };
  const seed = { id: '1735732800000', buyer: 'SilverStacker77', item: 'Coin', status: 'pending', createdAt: 1 };
  const { native, queue } = await setup([verified, reviewed, markedEarlier, simulated, seed]);
  const job = (id) => queue.jobs.find((candidate) => candidate.id === id);

  for (const id of ['31313131', '32323232']) {
    assert.ok(!rowActions(job(id)).includes('markTested'), id);
    assert.deepEqual(await markTested(queue, job(id)), { redraw: false });
    assert.equal(job(id).status, 'pending');
  }
  for (const id of ['SIM-0001', '1735732800000']) {
    assert.ok(rowActions(job(id)).includes('markTested'), id);
    assert.deepEqual(await markTested(queue, job(id)), { redraw: true });
  }
  const questions = [];
  const result = await clearTestedJobs(queue, { confirm: (question) => questions.push(question) > 0 });
  assert.deepEqual(questions, ['Remove 2 tested simulation job(s)? Pending and submitted jobs will remain.']);
  assert.equal(result.status, 'Cleared 2 tested job(s). Pending and submitted jobs were kept.');
  assert.deepEqual(native.storedIds().sort(), ['31313131', '32323232', '33333333']);
});

test('a job CUPS lost track of after a restart can be settled like an uncertain one', async () => {
  const lost = {
    id: '33333333',
    buyer: 'Cy',
    item: 'Coin',
    status: 'submitted',
    createdAt: 1,
    receivedAt: NOW - 10,
    source: 'whatnot-verified-api',
    printer: 'Rollo_X1040',
    cupsJobId: 'Rollo_X1040-9',
    cupsStatus: 'unknown',
  };
  const { native, queue } = await setup([lost, { ...lost, id: '44444444', buyer: 'Di' }]);
  const [cy, di] = ['33333333', '44444444'].map((id) => queue.jobs.find((job) => job.id === id));
  assert.deepEqual(rowActions(cy), ['preview', 'printedOk', 'notPrinted', 'reprint']);
  const consent = { confirm: () => true, now };
  assert.equal(
    (await resolveUncertainJob(queue, cy, 'printed', consent)).status,
    'Label for Cy (order 33333333) marked printed.',
  );
  assert.equal(statusLabel(cy), 'Completed');
  await resolveUncertainJob(queue, di, 'notPrinted', consent);
  assert.deepEqual(rowActions(di), ['preview', 'print', 'retry', 'reprint']);
  const stored = new Map(native.queueFile.jobs.map((job) => [job.id, job]));
  assert.deepEqual([stored.get('33333333').cupsStatus, stored.get('44444444').status], ['completed', 'failed']);
});

test('the example records and simulated sales are shown as examples, counted nowhere, and removed with one click', async () => {
  // A first start: the queue begins with the example records.
  const native = createFakeNative();
  const queue = await readyQueue(native, createNativeQueue, initNativeQueue);
  assert.equal(queue.jobs.length, 4);
  assert.ok(SEED_RECORDS.every((record) => record.example === true));
  const sale = (await simulateSale(queue, { now, random: () => 0 })).job;
  assert.equal(sale.example, true);
  const real = {
    id: '55555555',
    buyer: 'Eve',
    item: 'Coin',
    status: 'pending',
    createdAt: NOW,
    receivedAt: NOW,
    source: 'whatnot-verified-api',
    buyerNumber: 1,
    buyerItem: 1,
    buyerShowStart: 0,
  };
  queue.jobs.push(real);
  sale.buyerNumber = 2;
  sale.buyerShowStart = 0;
  assert.equal(countsLine(queue.jobs), '1 total · 1 pending · 0 submitted · 0 tested · 994 spaces left');
  assert.deepEqual(activityFigures(queue.jobs, 0), {
    ordersThisShow: 1,
    labelsPrinted: 0,
    waitingToPrint: 1,
    inPrinter: 0,
    printErrors: 0,
  });
  const orders = stripParts(
    {
      autoPrint: { mode: 'off', paused: null },
      printer: { ready: true, name: 'Rollo_X1040' },
      queue: { ready: true, healthy: true, jobs: queue.jobs },
      connection: { paired: true, brief: 'connected', colour: '#16803c' },
    },
    NOW,
  ).find((part) => part.key === 'orders');
  assert.equal(orders.text, '1 pending · 0 in the printer · 0 errors · 0 uncertain · last order just now');
  assert.deepEqual(
    packingListRows(queue.jobs, 0).map((row) => row.buyer),
    ['Eve'],
  );
  // Still on screen after a new show, marked, until removed.
  assert.equal(rowsForView(queue.jobs, 'queue', NOW + 1).length, 6);

  const removed = await removeExamples(queue);
  assert.deepEqual(removed, { status: 'Removed 5 example(s). Real orders were kept.', redraw: true });
  assert.deepEqual(
    queue.jobs.map((job) => job.id),
    ['55555555'],
  );
  assert.deepEqual(native.storedIds(), ['55555555']);
});

test('example records saved before examples were marked are recognised when the queue loads', async () => {
  const unmarked = SEED_RECORDS.map(({ example, ...record }) => {
    assert.equal(example, true);
    return record;
  });
  const lookalike = { ...unmarked[0], item: 'A real coin' };
  const { queue } = await setup([...unmarked.slice(1), lookalike]);
  const marked = queue.jobs.filter((job) => job.example === true).map((job) => job.id);
  assert.deepEqual(
    marked.sort(),
    unmarked
      .slice(1)
      .map((record) => record.id)
      .sort(),
  );
  assert.equal(queue.jobs.find((job) => job.item === 'A real coin').example, undefined);
});
