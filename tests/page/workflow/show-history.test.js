// Past shows: settled jobs of earlier shows leave the queue for the show
// history, unsettled ones stay, a full queue alerts, and an order that the
// history holds is never taken (and so never printed) again by itself.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import { createNativeQueue } from '../../../assets/workflow/native-queue.js';
import { initNativeQueue } from '../../../assets/workflow/queue-startup.js';
import { createRealInboxDrainer } from '../../../assets/workflow/inbox-intake.js';
import { alertCauses } from '../../../assets/workflow/alerts.js';
import { reprintJob } from '../../../assets/workflow/queue-actions.js';
import {
  archivableJobs,
  archivePastShows,
  beginShowAfterQuietSpell,
  jobsOfShow,
  makeRoomForOrders,
} from '../../../assets/workflow/show-history.js';
import { SHOW_IDLE_MS, SHOW_START_KEY, readShowStart } from '../../../assets/workflow/show-start.js';
import { createFakeNative, MemoryStorage, readyQueue, realOrder, recordingUi } from './fake-native.js';

const DAY = 24 * 60 * 60 * 1000;
const NOW = 1790000000000;

function printedJob(id, receivedAt, fields = {}) {
  return {
    id,
    buyer: `Buyer ${id}`,
    item: 'Lot',
    status: 'submitted',
    createdAt: receivedAt - 1000,
    receivedAt,
    source: 'whatnot-verified-api',
    cupsJobId: `Rollo_X1040-${id}`,
    cupsStatus: 'completed',
    ...fields,
  };
}

const autoPrint = {
  handed: [],
  isOn: () => true,
  enqueue(jobs) {
    this.handed.push(...jobs.map((job) => job.id));
  },
};

test('only settled jobs of earlier shows are archivable', () => {
  const start = NOW - DAY;
  const jobs = [
    printedJob('10000001', start - 5000),
    printedJob('10000002', start - 5000, { status: 'uncertain' }),
    printedJob('10000003', start - 5000, { cupsStatus: 'queued' }),
    printedJob('10000004', start - 5000, { status: 'failed', cupsStatus: undefined }),
    printedJob('10000005', start + 5000),
    // CUPS cancelled or aborted the job: nothing says the label came out.
    printedJob('10000006', start - 5000, { cupsStatus: 'canceled' }),
    printedJob('10000007', start - 5000, { status: 'uncertain', cupsStatus: 'aborted' }),
    printedJob('REPRINT-1-abcdef', start - 4000, { reprint: true, originalOrderId: '10000001' }),
  ];
  assert.deepEqual(
    archivableJobs(jobs, start).map((job) => job.id),
    ['10000001', 'REPRINT-1-abcdef'],
  );
});

test('New Show files the ended show in the history and the queue keeps what is unsettled', async () => {
  const closing = NOW - 2 * DAY;
  const next = NOW - DAY;
  const jobs = [
    printedJob('20000001', closing + 1000),
    printedJob('20000002', closing + 2000, { status: 'uncertain' }),
    printedJob('20000003', closing - 5 * DAY),
    printedJob('20000004', next + 1000),
  ];
  const native = createFakeNative({ storedJobs: jobs });
  native.history.set(closing - 6 * DAY, { showStart: closing - 6 * DAY, showEnd: closing, jobs: [] });
  const queue = await readyQueue(native, createNativeQueue, initNativeQueue);
  const moved = await archivePastShows(queue, next, { start: closing, end: next });
  assert.equal(moved, 2);
  assert.deepEqual(native.storedIds().sort(), ['20000002', '20000004']);
  assert.deepEqual(
    native.history.get(closing).jobs.map((job) => job.id),
    ['20000001'],
  );
  assert.equal(native.history.get(closing).showEnd, next);
  // The older leftover went to the show it was sold in.
  assert.deepEqual(
    native.history.get(closing - 6 * DAY).jobs.map((job) => job.id),
    ['20000003'],
  );
  // The history is written before the queue lets go.
  const names = native.calls.map((call) => call.name);
  assert.ok(names.lastIndexOf('archive_show_jobs') < names.lastIndexOf('native_queue_save'));
});

test('a queue full of printed orders of earlier shows makes room for a new show', async () => {
  const start = NOW - DAY;
  const jobs = Array.from({ length: 995 }, (_, n) => printedJob(String(30000000 + n), start - DAY + n));
  const native = createFakeNative({ storedJobs: jobs });
  native.realInbox = Array.from({ length: 20 }, (_, n) => realOrder(String(31000000 + n), { createdAt: NOW }));
  const queue = await readyQueue(native, createNativeQueue, initNativeQueue);
  const drainer = createRealInboxDrainer({
    queue,
    ui: recordingUi(),
    now: () => NOW,
    autoPrint: { isOn: () => false, enqueue() {} },
    makeRoom: () => archivePastShows(queue, start),
  });
  await drainer.request();
  assert.equal(native.realInbox.length, 0);
  assert.equal(queue.jobs.length, 20);
  assert.equal(native.history.get(0).jobs.length, 995);
});

test('a redelivered order that the history holds is acknowledged only: never queued or printed again', async () => {
  const native = createFakeNative({ storedJobs: [] });
  const old = printedJob('40000001', NOW - 200 * DAY);
  native.history.set(0, { showStart: 0, showEnd: NOW - 100 * DAY, jobs: [old] });
  native.realInbox = [realOrder('40000001', { createdAt: NOW - 200 * DAY }), realOrder('40000002', { createdAt: NOW })];
  const queue = await readyQueue(native, createNativeQueue, initNativeQueue);
  autoPrint.handed = [];
  const drainer = createRealInboxDrainer({ queue, ui: recordingUi(), now: () => NOW, autoPrint });
  await drainer.request();
  assert.deepEqual(
    queue.jobs.map((job) => job.id),
    ['40000002'],
  );
  assert.deepEqual(autoPrint.handed, ['40000002']);
  assert.deepEqual(native.realInbox, []);
  // Only the old order was looked up; a fresh one never reads the history.
  assert.deepEqual(native.callsOf('find_archived_orders')[0].args, { ids: ['40000001'] });
});

test('a reprint from the history is a pending copy in the queue, never the original', async () => {
  const native = createFakeNative({ storedJobs: [] });
  const queue = await readyQueue(native, createNativeQueue, initNativeQueue);
  const original = printedJob('50000001', NOW - 100 * DAY);
  const outcome = await reprintJob(queue, original, { now: () => NOW, random: () => 0.5 });
  assert.equal(outcome.status, 'Reprint copy queued for order 50000001. Nothing printed automatically.');
  assert.equal(queue.jobs.length, 1);
  assert.equal(queue.jobs[0].status, 'pending');
  assert.equal(queue.jobs[0].reprint, true);
  assert.equal(queue.jobs[0].originalOrderId, '50000001');
  // Like any copy: the order's time of sale, and when the copy was made.
  assert.equal(queue.jobs[0].createdAt, original.createdAt);
  assert.equal(queue.jobs[0].reprintedAt, NOW);
  assert.equal(original.status, 'submitted');
});

test('a queue full of unsettled jobs raises an alert naming the waiting orders and what to do', () => {
  // Every other job pending, one in five of those a reprint copy: copies
  // are not orders waiting to print.
  const jobs = Array.from({ length: 1000 }, (_, n) => ({
    id: n % 10 === 1 ? `REPRINT-${n}-abcdef` : String(60000000 + n),
    buyer: 'B',
    status: n % 2 ? 'pending' : 'uncertain',
    receivedAt: NOW,
    source: 'whatnot-verified-api',
    ...(n % 10 === 1 ? { reprint: true, originalOrderId: String(60000000 + n) } : {}),
  }));
  const queue = { ready: true, healthy: true, jobs, waitingInInbox: { real: 4, simulated: 3 }, showStart: 0 };
  const causes = alertCauses({ autoPrint: { paused: null }, printer: { ready: false }, queue });
  assert.equal(causes[0].key, 'queue-full:orders-waiting');
  assert.equal(
    causes[0].text,
    'Queue full (1000 jobs): 7 new orders wait in the inbox (nothing lost). To make room, ' +
      'print the 400 orders waiting to print, or print or settle the 600 other open jobs ' +
      '("Check printer" jobs: Printed OK or Not printed).',
  );
  // Full before any order waits: an alert of its own, raised again once one does.
  const before = alertCauses({
    autoPrint: { paused: null },
    printer: { ready: false },
    queue: { ...queue, waitingInInbox: { real: 0, simulated: 0 } },
  });
  assert.equal(before[0].key, 'queue-full');
  assert.match(before[0].text, /^Queue full \(1000 jobs\): new orders will wait in the inbox/);
});

// The real inbox with the page's own moments: a show that begins after a
// quiet spell, and room made before new orders are taken.
function drainerOf(queue, storage, now) {
  return createRealInboxDrainer({
    queue,
    ui: recordingUi(),
    now: () => now,
    autoPrint: { isOn: () => false, enqueue() {} },
    makeRoom: (incoming) => makeRoomForOrders(queue, readShowStart(storage), incoming),
    beginShowIfIdle: (at) => beginShowAfterQuietSpell(queue, storage, at),
  });
}

test('a seller who never presses New Show: after four quiet hours the next order begins a show by itself', async () => {
  // 995 printed orders from two months ago, and no show start ever stored.
  const old = NOW - 60 * DAY;
  const jobs = Array.from({ length: 995 }, (_, n) => printedJob(String(30000000 + n), old + n * 1000));
  const native = createFakeNative({ storedJobs: jobs });
  native.realInbox = Array.from({ length: 20 }, (_, n) => realOrder(String(31000000 + n), { createdAt: NOW }));
  const storage = new MemoryStorage();
  const queue = await readyQueue(native, createNativeQueue, initNativeQueue);
  await drainerOf(queue, storage, NOW).request();
  assert.equal(native.realInbox.length, 0, 'all 20 new orders were taken');
  assert.equal(queue.jobs.length, 20);
  assert.equal(storage.getItem(SHOW_START_KEY), String(NOW));
  // The ended show closes at its last order.
  assert.equal(native.history.get(0).jobs.length, 995);
  assert.equal(native.history.get(0).showEnd, old + 994 * 1000);

  // Orders that keep coming stay in the show; one after a quiet spell does not.
  native.realInbox = [realOrder('32000001', { createdAt: NOW })];
  await drainerOf(queue, storage, NOW + SHOW_IDLE_MS - 1).request();
  assert.equal(readShowStart(storage), NOW);
  native.realInbox = [realOrder('32000002', { createdAt: NOW })];
  const later = NOW + 2 * SHOW_IDLE_MS;
  await drainerOf(queue, storage, later).request();
  assert.equal(readShowStart(storage), later);
});

test('a queue nearing its capacity moves printed jobs of any show, oldest first; nothing that needs the seller moves', async () => {
  // One long show, begun by New Show: 890 printed orders, 90 still open.
  const start = NOW - 3 * 60 * 60 * 1000;
  const printed = Array.from({ length: 890 }, (_, n) => printedJob(String(40000000 + n), start + n * 10));
  const open = Array.from({ length: 90 }, (_, n) =>
    printedJob(String(41000000 + n), start + n * 10, n % 2 ? { status: 'pending' } : { status: 'uncertain' }),
  );
  const native = createFakeNative({ storedJobs: [...printed, ...open] });
  native.realInbox = Array.from({ length: 20 }, (_, n) => realOrder(String(42000000 + n), { createdAt: NOW }));
  const storage = new MemoryStorage({ [SHOW_START_KEY]: String(start) });
  const queue = await readyQueue(native, createNativeQueue, initNativeQueue);
  await drainerOf(queue, storage, NOW).request();
  assert.equal(native.realInbox.length, 0);
  assert.equal(readShowStart(storage), start, 'the show goes on');
  // 980 + 20 leaves 900 at most: the 100 oldest printed jobs made room.
  assert.equal(queue.jobs.length, 900);
  const archived = [...native.history.values()].flatMap((show) => show.jobs.map((job) => job.id));
  assert.deepEqual(
    archived.sort(),
    printed.slice(0, 100).map((job) => job.id),
  );
  const ids = new Set(queue.jobs.map((job) => job.id));
  assert.ok(
    open.every((job) => ids.has(job.id)),
    'every open job stays',
  );
});

test('a past show keeps the orders that were still printing when it ended', () => {
  const start = NOW - DAY;
  const end = NOW - 1000;
  const archived = [printedJob('50000001', start + 1000)];
  const queueJobs = [
    printedJob('50000001', start + 1000),
    // In the printer at New Show, completed afterwards: still in the queue.
    printedJob('50000002', start + 2000),
    printedJob('50000003', start + 3000, { cupsStatus: 'queued' }),
    printedJob('50000004', end + 10),
    printedJob('50000005', start - 10),
    { ...printedJob('50000006', start + 4000), example: true },
  ];
  assert.deepEqual(
    jobsOfShow(archived, queueJobs, start, end).map((job) => job.id),
    ['50000001', '50000002', '50000003'],
  );
});
