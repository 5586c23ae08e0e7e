// What each print mode makes of a show's orders on the real inbox's road:
// buyer label jobs, items that go into a box, giveaways' own choice, what
// Auto Print is handed, the counts, and older queue files.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import { createNativeQueue } from '../../../assets/workflow/native-queue.js';
import { initNativeQueue } from '../../../assets/workflow/queue-startup.js';
import { createBuyerNumbering } from '../../../assets/workflow/buyer-numbers.js';
import { createRealInboxDrainer } from '../../../assets/workflow/inbox-intake.js';
import { readShowStart, SHOW_START_KEY } from '../../../assets/workflow/show-start.js';
import { reprintJob } from '../../../assets/workflow/queue-actions.js';
import {
  GIVEAWAY_LABELS,
  PRINT_MODES,
  PRINT_MODE_KEY,
  MILESTONE_KEY,
  createLabelPlanner,
  isBuyerLabel,
  readMilestone,
  readPrintMode,
} from '../../../assets/workflow/print-mode.js';
import {
  QUEUE_CAPACITY,
  activityFigures,
  countsLine,
  isOutstanding,
  rowActions,
  statusLabel,
} from '../../../assets/workflow/queue-model.js';
import { packingListRows } from '../../../assets/workflow/packing-list.js';
import { matchesSearch } from '../../../assets/workflow/queue-search.js';
import { createFakeNative, MemoryStorage, pendingJobs, realOrder, recordingUi } from './fake-native.js';

const SHOW_START = 1700000000000;
const clock = SHOW_START + 1000;
const now = () => clock;

async function openPage({ native = createFakeNative({ storedJobs: [] }), mode, giveawayLabels = 'as-mode' } = {}) {
  const storage = new MemoryStorage({ [SHOW_START_KEY]: String(SHOW_START) });
  const settings = { mode, giveawayLabels, milestone: 0 };
  const buyerNumbers = createBuyerNumbering({ storage, showStart: () => readShowStart(storage) });
  const labelPlanner = createLabelPlanner(() => settings);
  const queue = createNativeQueue({ invoke: native.invoke, buyerNumbers, labelPlanner });
  const started = await initNativeQueue(queue, { storage });
  if (!started.ok) throw new Error(started.diagnostic);
  const handed = [];
  const autoPrint = { isOn: () => true, enqueue: (jobs) => handed.push(...jobs) };
  const ui = recordingUi();
  const drainer = createRealInboxDrainer({ queue, ui, now, autoPrint });
  const deliver = async (...orders) => {
    native.realInbox.push(...orders);
    await drainer.request();
  };
  return { queue, native, settings, handed, ui, deliver };
}

const order = (id, buyer, type = 'sale') => realOrder(id, { buyer, type, createdAt: SHOW_START + Number(id) });
const show = () => [
  order('10000001', 'Ann'),
  order('10000002', 'Bob', 'giveaway'),
  order('10000003', 'Ann'),
  order('10000004', 'Cy'),
];

// Each order as what it prints: its item's fate and the buyer label beside it.
function outline(jobs) {
  return jobs
    .filter((job) => !isBuyerLabel(job))
    .sort((a, b) => a.id.localeCompare(b.id))
    .map((job) => {
      const label = jobs.find((other) => isBuyerLabel(other) && other.forOrderId === job.id);
      return `${job.buyer} #${job.buyerNumber}: ${job.inBox ? 'box' : 'item'}${label ? ` + label #${label.buyerNumber}` : ''}`;
    });
}

test('each mode and giveaway choice: which orders bring a buyer label and which items go into a box', async () => {
  const cases = [
    [PRINT_MODES.everyItem, 'as-mode', ['Ann #1: item', 'Bob #2: item', 'Ann #1: item', 'Cy #3: item']],
    [
      PRINT_MODES.buyerLabel,
      'as-mode',
      ['Ann #1: box + label #1', 'Bob #2: box + label #2', 'Ann #1: box', 'Cy #3: box + label #3'],
    ],
    [
      PRINT_MODES.everyItemAndBuyer,
      'as-mode',
      ['Ann #1: item + label #1', 'Bob #2: item + label #2', 'Ann #1: item', 'Cy #3: item + label #3'],
    ],
    // A giveaway to a new buyer without a box: the buyer's next win brings it.
    [
      PRINT_MODES.buyerLabel,
      GIVEAWAY_LABELS.item,
      ['Ann #1: box + label #1', 'Bob #2: item', 'Ann #1: box', 'Cy #3: box + label #3'],
    ],
    [
      PRINT_MODES.everyItem,
      GIVEAWAY_LABELS.buyer,
      ['Ann #1: item', 'Bob #2: box + label #2', 'Ann #1: item', 'Cy #3: item'],
    ],
    [
      PRINT_MODES.everyItem,
      GIVEAWAY_LABELS.both,
      ['Ann #1: item', 'Bob #2: item + label #2', 'Ann #1: item', 'Cy #3: item'],
    ],
  ];
  for (const [mode, giveawayLabels, expected] of cases) {
    const { queue, deliver } = await openPage({ mode, giveawayLabels });
    await deliver(...show());
    assert.deepEqual(outline(queue.jobs), expected, `${mode}, giveaways ${giveawayLabels}`);
  }
});

test('an order and its buyer label are saved in one write before the order is acknowledged, and Auto Print gets the label first', async () => {
  const { native, handed, ui, deliver } = await openPage({ mode: PRINT_MODES.everyItemAndBuyer });
  await deliver(order('10000001', 'Ann'));
  const saves = native.callsOf('native_queue_save');
  assert.equal(saves.length, 1);
  assert.deepEqual(saves[0].args.jobs.map((job) => [job.id, job.kind ?? 'item']).sort(), [
    ['10000001', 'item'],
    [`BUYER-${SHOW_START}-1`, 'buyer label'],
  ]);
  assert.deepEqual(native.callsOf('acknowledge_real_orders')[0].args.ids, ['10000001']);
  assert.deepEqual(
    handed.map((job) => job.id),
    [`BUYER-${SHOW_START}-1`, '10000001'],
  );
  // The status line counts orders, not labels.
  assert.equal(ui.status, 'Received 1 NEW verified Whatnot order(s). Auto Print is on.');
});

test('a mode change applies from the next order; a buyer with a label never gets a second one', async () => {
  const { queue, settings, deliver } = await openPage({ mode: PRINT_MODES.everyItem });
  await deliver(order('10000001', 'Ann'));
  settings.mode = PRINT_MODES.buyerLabel;
  await deliver(order('10000002', 'Ann'), order('10000003', 'Bob'));
  settings.mode = PRINT_MODES.everyItemAndBuyer;
  await deliver(order('10000004', 'Ann'), order('10000005', 'Bob'));
  assert.deepEqual(outline(queue.jobs), [
    'Ann #1: item',
    'Ann #1: box + label #1',
    'Bob #2: box + label #2',
    'Ann #1: item',
    'Bob #2: item',
  ]);
});

test('the numbers and labels carry over a reload from the queue file; a reprint keeps the number', async () => {
  const first = await openPage({ mode: PRINT_MODES.buyerLabel });
  await first.deliver(order('10000001', 'Ann'), order('10000002', 'Bob'));
  const label = first.queue.jobs.find((job) => isBuyerLabel(job) && job.buyerNumber === 1);
  const copy = await reprintJob(first.queue, label, { now, random: () => 0.5 });
  assert.ok(copy);

  const native = createFakeNative({ storedJobs: first.native.queueFile.jobs });
  const second = await openPage({ native, mode: PRINT_MODES.buyerLabel });
  await second.deliver(order('10000003', 'Bob'), order('10000004', 'Cy'));
  const labels = second.queue.jobs.filter(isBuyerLabel);
  assert.deepEqual(labels.map((job) => [job.buyerNumber, job.reprint === true]).sort(), [
    [1, false],
    [1, true],
    [2, false],
    [3, false],
  ]);
  assert.deepEqual(outline(second.queue.jobs).slice(2), ['Bob #2: box', 'Cy #3: box + label #3']);
});

test('an item in a box: its row, the counts, the tiles, the packing list, and what makes it an ordinary job again', async () => {
  const { queue, deliver } = await openPage({ mode: PRINT_MODES.buyerLabel });
  await deliver(order('10000001', 'Ann'), order('10000002', 'Ann'));
  const boxed = queue.jobs.find((job) => job.id === '10000002');
  assert.equal(statusLabel(boxed), "In #1's box");
  assert.equal(isOutstanding(boxed), false);
  assert.deepEqual(rowActions(boxed), ['preview', 'print', 'reprint']);
  assert.equal(
    countsLine(queue.jobs),
    `3 total · 1 pending · 0 submitted · 0 tested · 2 in buyers' boxes · ${QUEUE_CAPACITY - 3} spaces left`,
  );
  // The buyer label waits to print; the boxed items do not.
  const tiles = activityFigures(queue.jobs, SHOW_START);
  assert.equal(tiles.ordersThisShow, 2);
  assert.equal(tiles.waitingToPrint, 1);
  const [row] = packingListRows(queue.jobs, SHOW_START);
  assert.equal(row.items, 2);
  // Printed by hand, the item is a job like any other.
  boxed.status = 'submitted';
  assert.equal(statusLabel(boxed), 'Submitted to printer');
});

test('an order that would bring its buyer label into the last space waits in the inbox', async () => {
  const native = createFakeNative({ storedJobs: pendingJobs(QUEUE_CAPACITY - 1) });
  const { queue, deliver } = await openPage({ native, mode: PRINT_MODES.buyerLabel });
  await deliver(order('10000001', 'Ann'));
  assert.equal(queue.jobs.length, QUEUE_CAPACITY - 1);
  assert.deepEqual(
    native.realInbox.map((entry) => entry.orderId),
    ['10000001'],
  );
  assert.equal(queue.waitingInInbox.real, 1);
});

test('the mode is read from storage, with every item as the default', () => {
  assert.equal(readPrintMode(new MemoryStorage()), PRINT_MODES.everyItem);
  assert.equal(readPrintMode(new MemoryStorage({ [PRINT_MODE_KEY]: 'buyer-label' })), PRINT_MODES.buyerLabel);
  assert.equal(readPrintMode(new MemoryStorage({ [PRINT_MODE_KEY]: 'boxes' })), PRINT_MODES.everyItem);
  const refusing = {
    getItem: () => {
      throw new Error('denied');
    },
  };
  assert.equal(readPrintMode(refusing), PRINT_MODES.everyItem);
});

test('the search box finds a buyer by name or number, or an item, case aside', () => {
  const ann = { buyer: 'Ann Lee', item: 'Morgan Dollar', buyerNumber: 7 };
  const cases = [
    ['', true],
    ['  ', true],
    ['ann', true],
    ['LEE', true],
    ['dollar', true],
    ['#7', true],
    ['7', true],
    ['#70', false],
    ['bob', false],
  ];
  for (const [query, expected] of cases) assert.equal(matchesSearch(ann, query), expected, query);
  assert.equal(matchesSearch({ id: 'X' }, 'x'), false);
});

test('a milestone of N brings a fresh box label at items 1 + N, 1 + 2N of one buyer, once each, and is off by default', async () => {
  const { queue, settings, deliver } = await openPage({ mode: PRINT_MODES.buyerLabel });
  settings.milestone = 3;
  for (let n = 1; n <= 8; n++) await deliver(order(String(10000000 + n), 'Ann'));
  await deliver(order('10000009', 'Bob'));
  const labels = queue.jobs
    .filter(isBuyerLabel)
    .map((job) => [job.buyerNumber, job.box ?? 1, job.forOrderId, job.item]);
  assert.deepEqual(labels.sort(), [
    [1, 1, '10000001', 'Buyer label #1'],
    [1, 2, '10000004', 'Buyer label #1 · box 2'],
    [1, 3, '10000007', 'Buyer label #1 · box 3'],
    [2, 1, '10000009', 'Buyer label #2'],
  ]);
  assert.equal(readMilestone(new MemoryStorage()), 0);
  for (const [stored, expected] of [
    ['4', 4],
    ['0', 0],
    ['-2', 0],
    ['2.5', 0],
    ['', 0],
    ['1000', 0],
  ]) {
    assert.equal(readMilestone(new MemoryStorage({ [MILESTONE_KEY]: stored })), expected, stored);
  }
});
