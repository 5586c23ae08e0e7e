// The queue's start-up and the operator's own entries against the real
// application: recovery of an interrupted print, the counts line, the test
// import, the historical review, a backup restore, New Show and the two
// views, and clearing tested jobs.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';

import { startParcelo, openBrowser } from '../harness/harness.js';
import { storedQueue } from '../harness/order-bridge.js';
import {
  clickRowAction,
  queueStatus,
  rowView,
  waitForQueueReady,
  waitForRowState,
  waitForText,
} from '../harness/page-watch.js';

const DAY = 24 * 60 * 60 * 1000;
const lastWeek = Date.now() - 7 * DAY;

function pendingOrder(id, buyer) {
  return {
    id,
    buyer,
    item: 'Booster box',
    status: 'pending',
    createdAt: lastWeek,
    receivedAt: lastWeek,
    source: 'whatnot-verified-api',
  };
}

// Three pending orders and one that was being printed when the page died.
const START_JOBS = [
  pendingOrder('50000001', 'Ada'),
  pendingOrder('50000002', 'Ben'),
  pendingOrder('50000003', 'Cy'),
  { ...pendingOrder('50000004', 'Dee'), status: 'printing', printRequestId: '1b4e28ba-2fa1-41d2-883f-0016d3cca427' },
];

let app;
let browser;
let page;
before(async () => {
  app = await startParcelo({ queueJobs: START_JOBS, queueRevision: 7 });
  browser = await openBrowser();
  page = await browser.context.newPage();
  page.on('dialog', (dialog) => dialogs.push(dialog));
  await page.goto(app.url);
  await waitForQueueReady(page);
  await page.click('#advanced-settings > summary');
});
after(async () => {
  await browser?.close();
  await app?.stop();
});

// Dialogs the page opened, answered by the test that expects them.
const dialogs = [];
async function answerDialog(accept) {
  for (let wait = 0; dialogs.length === 0 && wait < 300; wait++)
    await new Promise((resolve) => setTimeout(resolve, 100));
  const dialog = dialogs.shift();
  const message = dialog.message();
  if (accept) await dialog.accept();
  else await dialog.dismiss();
  return message;
}

const counts = () => page.textContent('#queue-counts');

test('an interrupted print comes back uncertain at start, saved once more, and counted as to be checked', async () => {
  await waitForRowState(page, '50000004', 'Check printer — outcome unknown');
  assert.deepEqual((await rowView(page, '50000004')).actions, ['Preview', 'Printed OK', 'Not printed', 'Reprint']);
  assert.equal(await counts(), '4 total · 3 pending · 0 submitted · 0 tested · 1 check printer · 996 spaces left');
  assert.equal(await queueStatus(page), 'Native queue ready: 4 saved order(s).');
  const stored = await storedQueue(app.files);
  assert.equal(stored.revision, 8);
  assert.equal(stored.byId.get('50000004').status, 'uncertain');
  await waitForText(page, '#queue-diagnostic', 'NATIVE QUEUE: 4 saved; 4 displayed; revision 8 · ready');
  assert.equal(await page.textContent('#live-pending-count'), '3');
  assert.equal(await page.textContent('#live-errors-count'), '1');
});

test('a test import is all or nothing, skips duplicates and never prints', async () => {
  const order = (orderId, fields = {}) => ({
    orderId,
    buyer: 'Sim Buyer',
    item: 'Test lot',
    type: 'sale',
    createdAt: 1700000000000,
    ...fields,
  });
  const invalid = { format: 'tvn-simulated-orders-v1', orders: [order('SIM-1001'), order('SIM-12')] };
  await page.fill('#import-test-json', JSON.stringify(invalid));
  await page.click('#import-test-orders');
  await waitForText(page, '#queue-status', 'Import failed: Invalid simulated order.');
  assert.match(await counts(), /^4 total/);

  const cases = [
    ['not json', /^Import failed: /],
    [
      JSON.stringify({ format: 'tvn-real-orders-v1', orders: [] }),
      'Import failed: Not a valid Tolvane simulation export.',
    ],
    [
      JSON.stringify({
        format: 'tvn-simulated-orders-v1',
        orders: Array.from({ length: 101 }, (_, n) => order(`SIM-${2000 + n}`)),
      }),
      'Import failed: Too many test orders.',
    ],
    // Text the queue store cannot take is refused here, and the queue keeps
    // working: the valid import below is saved.
    [
      JSON.stringify({ format: 'tvn-simulated-orders-v1', orders: [order('SIM-3001', { buyer: 'Ann \ud800' })] }),
      'Import failed: Invalid simulated order. SIM-3001 holds a broken character (an unpaired surrogate) that cannot be saved.',
    ],
  ];
  for (const [text, expected] of cases) {
    await page.fill('#import-test-json', text);
    await page.click('#import-test-orders');
    await waitForText(page, '#queue-status', expected);
  }

  const valid = {
    format: 'tvn-simulated-orders-v1',
    orders: [order('SIM-1001'), order('SIM-1002', { type: 'giveaway', createdAt: 1600000000000 }), order('SIM-1001')],
  };
  await page.fill('#import-test-json', JSON.stringify(valid));
  await page.click('#import-test-orders');
  await waitForText(page, '#queue-status', 'Imported 2 simulated order(s). No automatic printing. Duplicates skipped.');
  assert.equal(await page.inputValue('#import-test-json'), '');
  const stored = await storedQueue(app.files);
  assert.equal(stored.jobs.length, 6);
  assert.deepEqual(
    { ...stored.byId.get('SIM-1002'), createdAt: typeof stored.byId.get('SIM-1002').createdAt },
    {
      id: 'SIM-1002',
      buyer: 'Sim Buyer',
      item: 'GIVEAWAY · Test lot',
      status: 'pending',
      createdAt: 'number',
      simulated: true,
      // The buyer's second item of the show: the import numbers buyers too.
      buyerNumber: 1,
      buyerItem: 2,
      buyerShowStart: 0,
    },
  );
  assert.ok(stored.byId.get('SIM-1002').createdAt > 1600000000000);
  assert.equal(stored.byId.get('SIM-1001').createdAt, 1700000000000);
});

test('the historical review shows valid orders as text and adds a chosen NEW one after a second press', async () => {
  const markup = '<img src="x" onerror="window.__injected = true">Eve';
  const payload = {
    format: 'tvn-historical-review-v1',
    orders: [
      {
        orderId: '5551234',
        buyer: markup,
        item: 'Mystery pack',
        type: 'giveaway',
        price: '$0',
        status: 'Delivered',
        classification: 'new',
      },
      { orderId: '5551235', buyer: 'Finn', item: 'Coin lot', type: 'sale', classification: 'known' },
      { orderId: 'abc', buyer: 'Bad id', item: 'x', type: 'sale', classification: 'new' },
      { orderId: '5551234', buyer: 'Repeat', item: 'x', type: 'sale', classification: 'new' },
    ],
  };
  await page.fill('#historical-json', JSON.stringify(payload));
  await page.click('#review-historical');
  assert.equal(
    await page.textContent('#historical-status'),
    'Showing 2 reviewed order(s). 1 marked NEW and eligible for manual selection. Nothing queued or printed. Saved on this computer.',
  );
  const rows = await page.$$eval('#historical-results .review-row', (found) =>
    found.map((each) => [
      each.querySelector('.review-title').textContent,
      each.querySelector('.review-subtitle').textContent,
    ]),
  );
  assert.deepEqual(rows, [
    [`${markup} · GIVEAWAY`, 'Mystery pack · Order 5551234 · $0 · Delivered'],
    ['Finn · SALE', 'Coin lot · Order 5551235 ·  · '],
  ]);
  assert.equal(await page.$$eval('#historical-results img', (found) => found.length), 0);
  assert.equal(await page.evaluate(() => window.__injected), undefined);

  await page.click('#historical-results .review-row >> nth=0 >> text=Preview label');
  assert.equal(
    await page.textContent('#historical-status'),
    'Previewing historical order 5551234 above. Read-only: nothing queued or printed.',
  );
  assert.equal(await page.textContent('#buyer-preview'), markup);
  assert.equal(await page.textContent('#item-preview'), 'GIVEAWAY · Mystery pack');
  assert.equal(await page.textContent('#time-preview'), 'Time unavailable');

  await page.click('#add-historical-orders');
  assert.equal(await page.textContent('#historical-status'), 'Select NEW orders first.');
  await page.check('#historical-results input[type=checkbox]');
  await page.click('#add-historical-orders');
  await waitForText(page, '#add-historical-orders', 'Confirm adding 1 selected order(s) — no auto-print');
  assert.equal(
    await page.textContent('#historical-status'),
    'Click the confirmation button again to add 1 selected order(s). Nothing prints automatically.',
  );
  assert.match(await counts(), /^6 total/);
  await page.click('#add-historical-orders');
  await waitForText(page, '#add-historical-orders', 'Add selected NEW orders to manual queue (no auto-print)');
  assert.equal(
    await page.textContent('#historical-status'),
    'SUCCESS: Added 1 real order(s) to manual queue. NO automatic printing. Scroll below all reviewed orders to find the print queue.',
  );
  assert.equal(await queueStatus(page), `NEW REAL ORDER QUEUED: ${markup} #5551234. Manual printing only.`);
  const job = (await storedQueue(app.files)).byId.get('5551234');
  assert.equal(job.source, 'whatnot-manual-review');
  assert.equal(job.item, 'GIVEAWAY · Mystery pack');
  assert.equal((await rowView(page, '5551234')).buyer, markup);

  await page.click('#add-historical-orders');
  assert.equal(
    await page.textContent('#historical-status'),
    'Selected orders are already queued. No duplicates added. Find them in the print queue below.',
  );

  // The review is shown again after a reload, from this computer.
  await page.reload();
  await waitForQueueReady(page);
  await page.click('#advanced-settings > summary');
  assert.equal(
    await page.textContent('#historical-status'),
    'Showing 2 reviewed order(s). 1 marked NEW and eligible for manual selection. Nothing queued or printed. Restored from this computer.',
  );
});

test('a backup restores only new orders after a question; New Show moves finished orders to the history', async () => {
  const completed = {
    id: '60000001',
    buyer: 'Gus',
    item: 'Graded card',
    status: 'submitted',
    createdAt: lastWeek,
    receivedAt: lastWeek,
    source: 'whatnot-verified-api',
    printer: 'Rollo_X1040',
    cupsJobId: 'Rollo_X1040-9',
    cupsStatus: 'completed',
    submittedAt: lastWeek,
  };
  const failed = { ...pendingOrder('60000002', 'Hal'), status: 'failed' };
  const cutOff = { ...pendingOrder('60000003', 'Ivy'), status: 'printing' };
  const backup = [completed, failed, cutOff, START_JOBS[0]];
  await page.setInputFiles('#restore-queue-file', {
    name: 'queue-backup.json',
    mimeType: 'application/json',
    buffer: Buffer.from(JSON.stringify(backup)),
  });
  const clicked = page.click('#restore-queue');
  assert.equal(await answerDialog(true), 'Restore 3 orders to native storage? Nothing prints automatically.');
  await clicked;
  await waitForText(page, '#restore-queue-status', 'Restored 3 order(s) into native queue. No printing.');
  assert.equal((await storedQueue(app.files)).byId.get('60000003').status, 'uncertain');
  assert.equal(await page.textContent('#live-printed-count'), '1');

  await page.click('#restore-queue');
  await waitForText(page, '#restore-queue-status', 'No new orders restored.');
  // A file the store would refuse is refused whole, and the queue stays healthy.
  const jo = { id: '70000001', buyer: 'Jo', item: 'Coin', status: 'pending' };
  for (const broken of [[{ id: '70000001', buyer: 'Jo', status: 'pending' }], [jo, { ...jo }], [{ ...jo, id: ' ' }]]) {
    await page.setInputFiles('#restore-queue-file', {
      name: 'broken.json',
      mimeType: 'application/json',
      buffer: Buffer.from(JSON.stringify(broken)),
    });
    await page.click('#restore-queue');
    await waitForText(page, '#restore-queue-status', 'Restore failed: Invalid backup order');
    await page.evaluate(() => (document.getElementById('restore-queue-status').textContent = ''));
  }
  assert.equal((await page.evaluate(() => window.parceloNativeQueue.snapshot())).healthy, true);

  // New Show: the first press asks, the second starts the show.
  const inQueueView = async () => page.$$eval('#sales .sale-row', (found) => found.map((each) => each.dataset.jobId));
  assert.ok((await inQueueView()).includes('60000001'));
  await page.click('#new-show');
  assert.equal(await page.textContent('#new-show'), 'Confirm New Show');
  assert.ok((await inQueueView()).includes('60000001'));
  await page.click('#new-show');
  await waitForText(page, '#new-show', 'New Show');
  const queueView = await inQueueView();
  assert.ok(!queueView.includes('60000001'), 'a completed order of an earlier show leaves the queue view');
  assert.ok(queueView.includes('60000002'), 'a failed order of an earlier show stays');
  assert.equal(await page.textContent('#live-printed-count'), '0');
  assert.equal(await page.textContent('#live-orders-count'), '0');

  await page.click('#toggle-order-history');
  assert.equal(await page.textContent('#toggle-order-history'), 'Back to Print Queue');
  assert.deepEqual(await inQueueView(), ['60000001']);
  await page.click('#toggle-order-history');
  assert.equal(await page.textContent('#toggle-order-history'), 'View Order History');
});

test('Simulate Sale queues a sample win; Clear tested jobs removes only tested jobs, after a question', async () => {
  await page.click('#clear-completed');
  await waitForText(page, '#queue-status', 'No tested jobs to clear. Nothing changed.');

  const known = new Set((await storedQueue(app.files)).jobs.map((job) => job.id));
  await page.click('#simulate');
  await waitForText(page, '#queue-status', 'Simulated win queued.');
  const sale = (await storedQueue(app.files)).jobs.find((job) => !known.has(job.id));
  assert.match(sale.id, /^\d{13}$/);
  assert.equal(sale.createdAt, Number(sale.id));
  assert.ok(['SilverStacker77', 'CoinHunter42', 'MountainDeals', 'VintageVault', 'LuckyBidder'].includes(sale.buyer));
  assert.ok(
    [
      '1921 Morgan Silver Dollar',
      'Franklin Half Dollar',
      'Silver Quarter Lot',
      'Vintage Collectible',
      'Silver Bullion Round',
    ].includes(sale.item),
  );
  assert.equal(sale.source, undefined);
  assert.equal(sale.simulated, undefined);

  await clickRowAction(page, sale.id, 'Mark tested');
  await waitForRowState(page, sale.id, 'Tested (simulation)');
  assert.deepEqual((await rowView(page, sale.id)).actions, ['Preview', 'Print label', 'Retry', 'Reprint']);
  const before = (await storedQueue(app.files)).jobs.length;
  // The question blocks the click until it is answered.
  const clicked = page.click('#clear-completed');
  assert.equal(await answerDialog(true), 'Remove 1 tested simulation job(s)? Pending and submitted jobs will remain.');
  await clicked;
  await waitForText(page, '#queue-status', 'Cleared 1 tested job(s). Pending and submitted jobs were kept.');
  const after = await storedQueue(app.files);
  assert.equal(after.jobs.length, before - 1);
  assert.equal(after.byId.get(sale.id), undefined);
});
