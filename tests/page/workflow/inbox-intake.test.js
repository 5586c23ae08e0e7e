// Taking orders from the real and the simulated inbox: acceptance, duplicates,
// the capacity rule, and acknowledging only after a confirmed save.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import { createNativeQueue } from '../../../assets/workflow/native-queue.js';
import { initNativeQueue } from '../../../assets/workflow/queue-startup.js';
import { createRealInboxDrainer, createSimulatedInboxPoller } from '../../../assets/workflow/inbox-intake.js';
import { realOrderJob, simulatedOrderJob } from '../../../assets/workflow/order-acceptance.js';
import { createFakeNative, pendingJobs, readyQueue, realOrder, recordingUi, simulatedOrder } from './fake-native.js';

const NOW = 1760000000000;
const now = () => NOW;

function autoPrintStub(on = false) {
  return {
    on,
    handed: [],
    isOn() {
      return this.on;
    },
    enqueue(jobs) {
      this.handed.push(...jobs.map((job) => job.id));
    },
  };
}

async function realSetup({ stored = [], inbox = [], autoPrint = autoPrintStub() } = {}) {
  const native = createFakeNative({ storedJobs: stored });
  native.realInbox = inbox;
  const queue = await readyQueue(native, createNativeQueue, initNativeQueue);
  const ui = recordingUi();
  const drainer = createRealInboxDrainer({ queue, ui, now, autoPrint });
  return { native, queue, ui, drainer, autoPrint };
}

test('a real order becomes a pending verified job at the front, acknowledged after the save', async () => {
  const autoPrint = autoPrintStub(true);
  const order = realOrder('00000000', { buyer: 'b'.repeat(120), type: 'giveaway', item: 'x'.repeat(300) });
  const { native, queue, ui, drainer } = await realSetup({ stored: pendingJobs(1), inbox: [order], autoPrint });
  await drainer.request();
  assert.deepEqual(queue.jobs[0], {
    id: '00000000',
    buyer: 'b'.repeat(100),
    item: `GIVEAWAY · ${'x'.repeat(250)}`,
    status: 'pending',
    createdAt: 1700000000000,
    receivedAt: NOW,
    source: 'whatnot-verified-api',
  });
  const names = native.calls.map((call) => call.name);
  // An order sold long ago may be in the show history: it is looked up there.
  assert.deepEqual(names.slice(-4), [
    'drain_real_orders',
    'find_archived_orders',
    'native_queue_save',
    'acknowledge_real_orders',
  ]);
  assert.deepEqual(native.callsOf('acknowledge_real_orders')[0].args, { ids: ['00000000'] });
  assert.ok(native.storedIds().includes('00000000'));
  assert.deepEqual(native.realInbox, []);
  assert.equal(ui.status, 'Received 1 NEW verified Whatnot order(s). Auto Print is on.');
  assert.deepEqual(autoPrint.handed, ['00000000']);
});

test('with 999 jobs and three new real orders one is taken; the others wait in the inbox', async () => {
  const inbox = [realOrder('11111111'), realOrder('22222222'), realOrder('33333333')];
  const { native, queue, ui, drainer, autoPrint } = await realSetup({ stored: pendingJobs(999), inbox });
  await drainer.request();
  assert.equal(queue.jobs.length, 1000);
  assert.equal(queue.jobs[0].id, '11111111');
  assert.deepEqual(
    native.callsOf('acknowledge_real_orders').map((call) => call.args.ids),
    [['11111111']],
  );
  assert.deepEqual(
    native.realInbox.map((order) => order.orderId),
    ['22222222', '33333333'],
  );
  assert.deepEqual(ui.statuses, [
    'REAL ORDER INBOX WAITING: Queue full; nothing discarded.',
    'Received 1 NEW verified Whatnot order(s). Manual printing.',
  ]);
  assert.deepEqual(autoPrint.handed, []);
  await drainer.request();
  assert.equal(ui.status, 'REAL ORDER INBOX WAITING: Queue full; nothing discarded.');
  assert.equal(native.callsOf('acknowledge_real_orders').length, 1);
  assert.deepEqual(native.realInbox.length, 2);
});

test('real duplicates are only acknowledged; invalid orders stay in the inbox unacknowledged', async () => {
  const stored = [
    { id: '44444444', buyer: 'Ann', item: 'Coin', status: 'submitted', createdAt: 1, source: 'whatnot-verified-api' },
    // A copy of an order whose own job has left the queue.
    {
      id: 'REPRINT-1-abcdef',
      buyer: 'Bob',
      item: 'Note',
      status: 'pending',
      reprint: true,
      originalOrderId: '55555555',
      source: 'whatnot-manual-review',
    },
  ];
  const inbox = [
    realOrder('44444444'),
    realOrder('55555555'),
    realOrder('1234567'), // seven digits
    realOrder('123456789012345678901'), // twenty-one digits
    realOrder('1234 5678'),
    realOrder('66666666', { buyer: '' }),
    realOrder('77777777', { item: '' }),
    realOrder('88888888', { type: 'Sale' }),
    { orderId: '99999999', item: 'no buyer', type: 'sale' },
    null,
    realOrder('12345678901234567890', { createdAt: null }),
  ];
  const { native, queue, drainer } = await realSetup({ stored, inbox });
  await drainer.request();
  assert.deepEqual(native.callsOf('acknowledge_real_orders')[0].args.ids, [
    '44444444',
    '55555555',
    '12345678901234567890',
  ]);
  assert.equal(queue.jobs.length, 3);
  const added = queue.jobs.find((job) => job.id === '12345678901234567890');
  assert.equal(added.createdAt, null);
  assert.equal(queue.jobs.at(-1), added, 'an undated job sorts after every dated one');
  assert.equal(native.realInbox.length, 8);
});

test('orders saved before a failed acknowledgement are reported and handed to Auto Print; a redelivery is only acknowledged', async () => {
  const autoPrint = autoPrintStub(true);
  const { native, queue, ui, drainer } = await realSetup({ inbox: [realOrder('12121212')], autoPrint });
  const acknowledge = native.handlers;
  acknowledge.acknowledge_real_orders = () => {
    throw 'Inbox file could not be written';
  };
  await drainer.request();
  assert.equal(
    ui.status,
    'Received 1 NEW verified Whatnot order(s). Auto Print is on.\nReal order delivery waiting: Inbox file could not be written',
  );
  assert.deepEqual(autoPrint.handed, ['12121212']);
  assert.ok(native.storedIds().includes('12121212'));
  assert.equal(native.realInbox.length, 1);
  delete acknowledge.acknowledge_real_orders;
  await drainer.request();
  assert.equal(queue.jobs.filter((job) => job.id === '12121212').length, 1);
  assert.deepEqual(native.realInbox, []);
  assert.deepEqual(autoPrint.handed, ['12121212']);
});

test('nothing is acknowledged when the save fails, and draining stops', async () => {
  const { native, queue, ui, drainer } = await realSetup({ inbox: [realOrder('13131313')] });
  const failures = [];
  queue.addFailureListener((text) => failures.push(text));
  native.handlers.native_queue_save = () => {
    throw 'Cannot sync temporary queue file: Input/output error (os error 5)';
  };
  await drainer.request();
  assert.equal(native.callsOf('acknowledge_real_orders').length, 0);
  assert.equal(native.realInbox.length, 1);
  assert.equal(failures.length, 1);
  assert.equal(ui.statuses.length, 0);
  const drains = native.callsOf('drain_real_orders').length;
  await drainer.request();
  assert.equal(native.callsOf('drain_real_orders').length, drains);
  assert.equal(drainer.requested, true);
});

test('a request during a drain causes exactly one more drain after it', async () => {
  const { native, drainer } = await realSetup({ inbox: [realOrder('14141414')] });
  const before = native.callsOf('drain_real_orders').length;
  const first = drainer.request();
  assert.equal(drainer.running, true);
  native.realInbox.push(realOrder('15151515'));
  drainer.request();
  drainer.request();
  await first;
  assert.equal(native.callsOf('drain_real_orders').length - before, 2);
  assert.deepEqual(native.realInbox, []);
  assert.equal(drainer.running, false);
  assert.equal(drainer.requested, false);
});

test('nothing is drained before the queue is ready; the request waits for it', async () => {
  const native = createFakeNative();
  const queue = createNativeQueue({ invoke: native.invoke });
  const drainer = createRealInboxDrainer({ queue, ui: recordingUi(), now, autoPrint: autoPrintStub() });
  await drainer.request();
  assert.equal(native.callsOf('drain_real_orders').length, 0);
  assert.equal(drainer.requested, true);
});

test('simulated orders: SIM ids only, empty texts allowed, a time only above September 2020', () => {
  const cases = [
    [{ createdAt: 1600000000000 }, NOW],
    [{ createdAt: 1600000000001 }, 1600000000001],
    [{ createdAt: null }, NOW],
    [{ createdAt: undefined }, NOW],
    [{ createdAt: '1700000000000' }, 1700000000000],
  ];
  for (const [fields, createdAt] of cases) {
    assert.equal(
      simulatedOrderJob(simulatedOrder('SIM-0001', fields), NOW).createdAt,
      createdAt,
      JSON.stringify(fields),
    );
  }
  assert.deepEqual(simulatedOrderJob(simulatedOrder('SIM-0001', { buyer: '', item: '' }), NOW), {
    id: 'SIM-0001',
    buyer: '',
    item: '',
    status: 'pending',
    createdAt: 1700000000000,
    simulated: true,
  });
  assert.equal(realOrderJob(realOrder('12345678', { createdAt: 0 }), NOW).createdAt, null);
});

test('a cut never splits a character that takes two code units', () => {
  const buyer = `${'a'.repeat(99)}😀tail`;
  const job = realOrderJob(realOrder('12345678', { buyer }), NOW);
  assert.equal(job.buyer, `${'a'.repeat(99)}😀`);
  assert.doesNotThrow(() => JSON.parse(JSON.stringify(job)));
  assert.equal(job.buyer.isWellFormed?.() ?? true, true);
});

async function simulatedSetup({ stored = [], inbox = [], checked = false, printResult = true } = {}) {
  const native = createFakeNative({ storedJobs: stored });
  native.simulatedInbox = inbox;
  const queue = await readyQueue(native, createNativeQueue, initNativeQueue);
  const ui = recordingUi();
  const box = {
    checked,
    isChecked() {
      return this.checked;
    },
    uncheck() {
      this.checked = false;
    },
  };
  const printed = [];
  const poller = createSimulatedInboxPoller({
    queue,
    ui,
    now,
    autoPrintBox: box,
    printJob: async (job) => {
      printed.push(job.id);
      job.status = printResult ? 'submitted' : 'failed';
      return printResult;
    },
  });
  return { native, queue, ui, box, printed, poller };
}

test('new simulated orders are saved, acknowledged, reported, and printed when the box is checked', async () => {
  const inbox = [
    simulatedOrder('SIM-0001'),
    simulatedOrder('SIM-123'), // too few digits
    simulatedOrder('sim-1234'),
    simulatedOrder('SIM-0002', { type: 'auction' }),
    simulatedOrder('SIM-0003'),
    simulatedOrder('J0'), // not a simulated id, although queued
  ];
  const { native, queue, ui, printed, poller } = await simulatedSetup({ stored: pendingJobs(1), inbox, checked: true });
  await poller.poll();
  assert.deepEqual(native.callsOf('acknowledge_simulated_orders')[0].args.ids, ['SIM-0001', 'SIM-0003']);
  assert.equal(queue.jobs.length, 3);
  assert.deepEqual(printed, ['SIM-0001', 'SIM-0003']);
  assert.equal(ui.statuses[0], 'Received 2 new Chrome test order(s).');
  assert.equal(poller.busy, false);
});

test('simulated auto-print pauses on the first unsuccessful print, and waits for a busy printer', async () => {
  const inbox = [simulatedOrder('SIM-0001'), simulatedOrder('SIM-0002')];
  const failing = await simulatedSetup({ inbox, checked: true, printResult: false });
  await failing.poller.poll();
  assert.deepEqual(failing.printed, ['SIM-0001']);
  assert.equal(failing.box.checked, false);
  assert.equal(failing.ui.status, 'Received 2 new Chrome test order(s). Simulation auto-print paused.');

  const busy = await simulatedSetup({ inbox, checked: true });
  busy.queue.printBusy = true;
  await busy.poller.poll();
  assert.deepEqual(busy.printed, []);
  assert.equal(busy.ui.status, 'Printer busy. Remaining Chrome test orders are pending for manual printing.');

  const unchecked = await simulatedSetup({ inbox });
  await unchecked.poller.poll();
  assert.deepEqual(unchecked.printed, []);
  assert.equal(unchecked.queue.jobs.length, 2);
});

test('a full queue leaves simulated orders in the inbox; duplicates are still acknowledged', async () => {
  const inbox = [simulatedOrder('SIM-0001'), simulatedOrder('SIM-0002')];
  const stored = [...pendingJobs(999), { id: 'SIM-0002', buyer: 'x', status: 'tested' }];
  const { native, ui, poller, queue } = await simulatedSetup({ stored, inbox });
  await poller.poll();
  assert.equal(
    ui.statuses[0],
    'QUEUE FULL: Pending test orders remain safely in the desktop inbox. Clear space before continuing.',
  );
  assert.equal(queue.jobs.length, 1000);
  // The loop stops at the full queue, before it reaches the duplicate.
  assert.equal(native.callsOf('acknowledge_simulated_orders').length, 0);
  native.simulatedInbox.reverse();
  await poller.poll();
  assert.deepEqual(native.callsOf('acknowledge_simulated_orders')[0].args.ids, ['SIM-0002']);
  assert.deepEqual(
    native.simulatedInbox.map((order) => order.orderId),
    ['SIM-0001'],
  );
});

test('a failed simulated acknowledgement is reported and retried by the next poll', async () => {
  const { native, ui, poller, box } = await simulatedSetup({ inbox: [simulatedOrder('SIM-0001')], checked: true });
  native.handlers.acknowledge_simulated_orders = () => {
    throw 'Simulated inbox unavailable';
  };
  await poller.poll();
  assert.equal(ui.status, 'Delivery pending: Simulated inbox unavailable. Desktop inbox will retry; no auto-print.');
  assert.equal(box.checked, true);
  delete native.handlers.acknowledge_simulated_orders;
  await poller.poll();
  assert.deepEqual(native.simulatedInbox, []);
});

test('test data never makes a real order a duplicate; the test job moves aside for it', async () => {
  const simulatedSale = {
    id: '1760000000001',
    buyer: 'LuckyBidder',
    item: 'Silver Quarter Lot',
    status: 'pending',
    createdAt: 1760000000001,
  };
  const movedEarlier = {
    id: 'TEST-1735732800000',
    buyer: 'Test',
    item: 'x',
    status: 'tested',
    simulated: true,
    createdAt: 1,
  };
  const native = createFakeNative();
  // A first start: the seed records, one of them a pending job with a 13-digit id.
  const queue = await readyQueue(native, createNativeQueue, initNativeQueue);
  queue.jobs.push(simulatedSale, movedEarlier);
  assert.ok(await queue.persist());
  native.realInbox = [realOrder('1735732800000'), realOrder('1760000000001')];
  const ui = recordingUi();
  const drainer = createRealInboxDrainer({ queue, ui, now, autoPrint: autoPrintStub() });
  await drainer.request();

  assert.deepEqual(native.callsOf('acknowledge_real_orders')[0].args.ids, ['1735732800000', '1760000000001']);
  assert.equal(ui.status, 'Received 2 NEW verified Whatnot order(s). Manual printing.');
  const stored = (id) => native.queueFile.jobs.find((job) => job.id === id);
  for (const id of ['1735732800000', '1760000000001']) assert.equal(stored(id).source, 'whatnot-verified-api', id);
  assert.equal(stored('TEST-1735732800000-2').buyer, 'SilverStacker77');
  assert.equal(stored('TEST-1760000000001').buyer, 'LuckyBidder');
  // Delivered again, the real orders are duplicates now.
  native.realInbox = [realOrder('1735732800000')];
  await drainer.request();
  assert.equal(native.queueFile.jobs.length, 8);
  assert.deepEqual(native.realInbox, []);
});
