// Buyer numbers of a show: who gets which number and item count on every road
// into the queue, and what keeps them from moving or being given twice.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import { createNativeQueue } from '../../../assets/workflow/native-queue.js';
import { initNativeQueue } from '../../../assets/workflow/queue-startup.js';
import { createBuyerNumbering, BUYER_LEDGER_KEY } from '../../../assets/workflow/buyer-numbers.js';
import { createRealInboxDrainer, createSimulatedInboxPoller } from '../../../assets/workflow/inbox-intake.js';
import { importTestOrders } from '../../../assets/workflow/test-import.js';
import { simulateSale } from '../../../assets/workflow/simulate-sale.js';
import { createHistoricalAdder } from '../../../assets/workflow/historical-review.js';
import { clearTestedJobs, markTested, reprintJob } from '../../../assets/workflow/queue-actions.js';
import { restoreJobs } from '../../../assets/workflow/queue-restore.js';
import { SHOW_START_KEY, createNewShowButton, readShowStart } from '../../../assets/workflow/show-start.js';
import { createFakeNative, MemoryStorage, realOrder, recordingUi, simulatedOrder } from './fake-native.js';

let clock = 1760000000000;
const now = () => clock;

// A page: its local storage, and a queue that numbers buyers, loaded from
// the fake native store as the page loads it at start.
async function openPage(native, storage = new MemoryStorage()) {
  const buyerNumbers = createBuyerNumbering({ storage, showStart: () => readShowStart(storage) });
  const queue = createNativeQueue({ invoke: native.invoke, buyerNumbers });
  const started = await initNativeQueue(queue, { storage });
  if (!started.ok) throw new Error(started.diagnostic);
  const autoPrint = { isOn: () => false, enqueue() {} };
  const drainer = createRealInboxDrainer({ queue, ui: recordingUi(), now, autoPrint });
  const deliver = async (...orders) => {
    native.realInbox.push(...orders);
    await drainer.request();
  };
  return { queue, storage, deliver };
}

const numberOf = (queue, id) => {
  const job = queue.jobs.find((each) => each.id === id);
  return job ? [job.buyer, job.buyerNumber, job.buyerItem] : null;
};

function newShow(storage) {
  const button = createNewShowButton(storage);
  button.press(clock);
  button.press(clock);
}

const order = (id, buyer, fields = {}) => realOrder(id, { buyer, ...fields });

test('first orders number buyers in arrival order; a repeat buyer keeps the number and counts items', async () => {
  const native = createFakeNative({ storedJobs: [] });
  const { queue, deliver } = await openPage(native);
  await deliver(order('10000001', 'Ann'), order('10000002', 'Bob'), order('10000003', 'Ann'));
  // Trimmed, with case: " Bob " is Bob, "ann" is somebody else.
  await deliver(order('10000004', ' Bob '), order('10000005', 'ann'), order('10000006', 'Ann'));
  assert.deepEqual(
    ['10000001', '10000002', '10000003', '10000004', '10000005', '10000006'].map((id) => numberOf(queue, id)),
    [
      ['Ann', 1, 1],
      ['Bob', 2, 1],
      ['Ann', 1, 2],
      [' Bob ', 2, 2],
      ['ann', 3, 1],
      ['Ann', 1, 3],
    ],
  );
  // What the store holds carries the numbers and the show they belong to.
  const stored = native.queueFile.jobs.find((job) => job.id === '10000006');
  assert.deepEqual([stored.buyerNumber, stored.buyerItem, stored.buyerShowStart], [1, 3, 0]);
});

test('every road of a new order numbers it: simulated inbox, test import, historical review; an example sale takes no number', async () => {
  const native = createFakeNative({ storedJobs: [] });
  const { queue, storage } = await openPage(native);
  native.simulatedInbox = [simulatedOrder('SIM-0001', { buyer: 'Tess' })];
  const box = { isChecked: () => false, uncheck() {} };
  await createSimulatedInboxPoller({
    queue,
    ui: recordingUi(),
    now,
    autoPrintBox: box,
    printJob: async () => true,
  }).poll();
  const imported = JSON.stringify({
    format: 'tvn-simulated-orders-v1',
    orders: [simulatedOrder('SIM-0002', { buyer: 'Tess' }), simulatedOrder('SIM-0003', { buyer: 'Uma' })],
  });
  await importTestOrders(queue, imported, { now });
  clock += 1;
  const sale = await simulateSale(queue, { now, random: () => 0 });
  const adder = createHistoricalAdder(queue, { now });
  const rows = [{ id: '4444', order: { orderId: '4444', buyer: 'Uma', item: 'Dime', type: 'sale' } }];
  await adder.press(rows);
  await adder.press(rows);
  assert.deepEqual(
    ['SIM-0001', 'SIM-0002', 'SIM-0003', sale.job.id, '4444'].map((id) => numberOf(queue, id)),
    [
      ['Tess', 1, 1],
      ['Tess', 1, 2],
      ['Uma', 2, 1],
      ['SilverStacker77', undefined, undefined],
      ['Uma', 2, 2],
    ],
  );
  assert.equal(storage.getItem(SHOW_START_KEY), null);
});

test('New Show starts again at #1; jobs of the earlier show keep their numbers', async () => {
  const native = createFakeNative({ storedJobs: [] });
  const { queue, storage, deliver } = await openPage(native);
  await deliver(order('20000001', 'Ann'), order('20000002', 'Bob'));
  clock += 60000;
  newShow(storage);
  await deliver(order('20000003', 'Bob'), order('20000004', 'Ann'));
  assert.deepEqual(
    ['20000001', '20000002', '20000003', '20000004'].map((id) => numberOf(queue, id)),
    [
      ['Ann', 1, 1],
      ['Bob', 2, 1],
      ['Bob', 1, 1],
      ['Ann', 2, 1],
    ],
  );
  assert.equal(queue.jobs.find((job) => job.id === '20000003').buyerShowStart, clock);
});

test('a reload, a reprint and a restore show the number the first label showed', async () => {
  const native = createFakeNative({ storedJobs: [] });
  const first = await openPage(native);
  await first.deliver(order('30000001', 'Ann'), order('30000002', 'Bob'));

  // Reload with the same storage: the next order of Ann is her second item.
  const page = await openPage(native, first.storage);
  await page.deliver(order('30000003', 'Ann'));
  assert.deepEqual(numberOf(page.queue, '30000003'), ['Ann', 1, 2]);

  // A reload whose local storage was lost still finds the numbers in the queue.
  const bare = await openPage(native);
  await bare.deliver(order('30000004', 'Bob'), order('30000005', 'Cy'));
  assert.deepEqual(numberOf(bare.queue, '30000004'), ['Bob', 2, 2]);
  assert.deepEqual(numberOf(bare.queue, '30000005'), ['Cy', 3, 1]);

  const original = bare.queue.jobs.find((job) => job.id === '30000002');
  await reprintJob(bare.queue, original, { now, random: () => 0.5 });
  const copy = bare.queue.jobs.find((job) => job.reprint);
  assert.deepEqual([copy.buyerNumber, copy.buyerItem], [2, 1]);

  // A restored backup entry keeps its number, and later buyers count past it.
  const backup = [
    {
      id: '30000009',
      buyer: 'Dee',
      item: 'Coin',
      status: 'submitted',
      buyerNumber: 7,
      buyerItem: 1,
      buyerShowStart: 0,
    },
  ];
  assert.equal(await restoreJobs(bare.queue, backup, { confirm: () => true }), 1);
  await bare.deliver(order('30000006', 'Dee'), order('30000007', 'Eve'));
  assert.deepEqual(numberOf(bare.queue, '30000009'), ['Dee', 7, 1]);
  assert.deepEqual(numberOf(bare.queue, '30000006'), ['Dee', 7, 2]);
  assert.deepEqual(numberOf(bare.queue, '30000007'), ['Eve', 8, 1]);
});

test('jobs queued before numbering load unchanged and have no number; their buyers are numbered afresh', async () => {
  const old = [
    {
      id: '40000001',
      buyer: 'Ann',
      item: 'Coin',
      status: 'submitted',
      createdAt: 1700000000000,
      cupsStatus: 'completed',
    },
  ];
  const native = createFakeNative({ storedJobs: old });
  const { queue, deliver } = await openPage(native);
  assert.deepEqual(queue.jobs, old);
  await deliver(order('40000002', 'Ann'));
  assert.deepEqual(
    queue.jobs.find((job) => job.id === '40000001'),
    old[0],
  );
  assert.deepEqual(numberOf(queue, '40000002'), ['Ann', 1, 1]);
});

test('a buyer whose jobs were cleared keeps the number; a number is never given twice', async () => {
  const native = createFakeNative({ storedJobs: [] });
  const { queue, storage, deliver } = await openPage(native);
  const importTest = (...orders) =>
    importTestOrders(queue, JSON.stringify({ format: 'tvn-simulated-orders-v1', orders }), { now });
  await deliver(order('50000001', 'Ann'));
  await importTest(simulatedOrder('SIM-5002', { buyer: 'Bob' }));
  // Only test data can be marked tested and cleared away.
  await markTested(
    queue,
    queue.jobs.find((job) => job.id === 'SIM-5002'),
  );
  await clearTestedJobs(queue, { confirm: () => true });
  assert.equal(numberOf(queue, 'SIM-5002'), null);
  await deliver(order('50000003', 'Cy'));
  await importTest(simulatedOrder('SIM-5004', { buyer: 'Bob' }));
  assert.deepEqual(numberOf(queue, '50000003'), ['Cy', 3, 1]);
  assert.deepEqual(numberOf(queue, 'SIM-5004'), ['Bob', 2, 2]);
  assert.deepEqual(JSON.parse(storage.getItem(BUYER_LEDGER_KEY)).buyers.Bob, { number: 2, items: 2 });
});

test('a number that never reached the store is not remembered: the order taken again gets it again', async () => {
  const native = createFakeNative({ storedJobs: [] });
  const first = await openPage(native);
  await first.deliver(order('60000001', 'Ann'));
  native.handlers.native_queue_save = () => {
    throw 'Cannot write the queue file: No space left on device (os error 28)';
  };
  await first.deliver(order('60000002', 'Bob'), order('60000003', 'Ann'));
  assert.deepEqual(numberOf(first.queue, '60000003'), ['Ann', 1, 2]);
  delete native.handlers.native_queue_save;

  // Reloaded: the inbox offers both orders again.
  const page = await openPage(native, first.storage);
  await page.deliver();
  assert.deepEqual(numberOf(page.queue, '60000002'), ['Bob', 2, 1]);
  assert.deepEqual(numberOf(page.queue, '60000003'), ['Ann', 1, 2]);
});
