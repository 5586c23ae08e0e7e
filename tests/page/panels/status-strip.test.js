// The status strip and its alerts, settling uncertain jobs, and rows that
// hold still, against the real application at 800 × 600. No CUPS server
// answers here, so no printer can be chosen and every automatic print is
// refused.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { rename, writeFile } from 'node:fs/promises';

import { startParcelo, openBrowser } from '../harness/harness.js';
import { deliverRealOrders, pairingKey, realOrder, storedQueue } from '../harness/order-bridge.js';
import {
  clickRowAction,
  queueStatus,
  recordAlerts,
  recordedAlerts,
  row,
  rowView,
  stripView,
  waitForQueueReady,
  waitForRowState,
  waitForText,
} from '../harness/page-watch.js';

const HOUR = 60 * 60 * 1000;
const earlier = Date.now() - 2 * HOUR;

function verified(id, buyer, fields = {}) {
  return {
    id,
    buyer,
    item: 'Booster box',
    status: 'pending',
    createdAt: earlier,
    receivedAt: earlier,
    source: 'whatnot-verified-api',
    ...fields,
  };
}

const START_JOBS = [
  verified('60000001', 'Ann', {
    status: 'uncertain',
    printRequestId: '0b4e28ba-2fa1-41d2-883f-0016d3cca427',
    createdAt: earlier - 2000,
  }),
  verified('60000002', 'Ben', {
    status: 'uncertain',
    printRequestId: '1b4e28ba-2fa1-41d2-883f-0016d3cca427',
    createdAt: earlier - 3000,
  }),
  verified('60000003', 'Cy', { createdAt: earlier - 1000 }),
  verified('60000004', 'Dee'),
];

let app;
let browser;
let page;
let key;
const dialogs = [];
before(async () => {
  app = await startParcelo({ queueJobs: START_JOBS, env: { CUPS_SERVER: '/nonexistent/cups.sock' } });
  key = await pairingKey(app.files);
  browser = await openBrowser();
  await recordAlerts(browser.context);
  page = await browser.context.newPage();
  page.on('dialog', async (dialog) => {
    dialogs.push(dialog.message());
    await dialog.accept();
  });
  await page.goto(app.url);
  await waitForQueueReady(page);
  await waitForText(page, '#printer-status', /^Could not read installed printers: /);
});
after(async () => {
  await browser?.close();
  await app?.stop();
});

// The strip must be in view at the top and with the page scrolled to its end.
async function assertStripInView(what) {
  await page.evaluate(() => window.scrollTo(0, 0));
  assert.equal((await stripView(page)).inView, true, `${what}: at the top`);
  await page.evaluate(() => window.scrollTo(0, document.documentElement.scrollHeight));
  assert.equal((await stripView(page)).inView, true, `${what}: scrolled down`);
}

async function waitForStrip(part, wanted) {
  await page.waitForFunction(
    ([id, text]) => document.querySelector(`#${id} .strip-value`).textContent === text,
    [part, wanted],
  );
}

const focusedId = () => page.evaluate(() => document.activeElement?.id ?? null);

test('Off, On and Paused with its reason, in view; the pause outlasts later drains, with a tone and a notification', async () => {
  const start = await stripView(page);
  assert.equal(start.autoPrint, 'Off');
  assert.equal(start.printer, 'Not chosen');
  assert.match(start.orders, /^2 pending · 0 in the printer · 0 errors · 2 uncertain · last order 2 h ago$/);
  assert.match(start.connection, /^Not paired · Whatnot /);
  // What needed a hand at start shows, without a tone.
  assert.equal(start.alert, 'Check the printer: did the label for Ann (order 60000001) print?');
  await assertStripInView('Off');

  // From the strip to the switch, and on, with the keyboard alone.
  await page.evaluate(() => window.scrollTo(0, 0));
  await page.focus('#strip-auto-print');
  await page.keyboard.press('Enter');
  assert.equal(await focusedId(), 'real-auto-print');
  await page.keyboard.press('Space');
  await page.waitForSelector('.modal-overlay');
  assert.equal(await focusedId(), 'auto-print-cancel');
  await page.keyboard.press('Tab');
  assert.equal(await focusedId(), 'auto-print-enable');
  await page.keyboard.press('Enter');
  await waitForStrip('strip-auto-print', 'On');
  assert.equal(await focusedId(), 'real-auto-print', 'the keyboard is back on the switch');
  await assertStripInView('On');
  assert.deepEqual(await recordedAlerts(page), { tones: 0, notifications: [] });

  const first = realOrder(1);
  await deliverRealOrders(key, [first]);
  await waitForStrip('strip-auto-print', 'Paused — Select an installed printer first.');
  const paused = await stripView(page);
  assert.equal(paused.alert, 'Auto Print paused: Select an installed printer first.');
  await assertStripInView('Paused');
  const alerts = await recordedAlerts(page);
  assert.ok(alerts.tones > 0, 'a tone was played');
  assert.deepEqual(alerts.notifications, [
    { title: 'Parcelo', body: 'Auto Print paused: Select an installed printer first.' },
  ]);

  // The next drain writes over the queue status line, not over the alert.
  const second = realOrder(2);
  await deliverRealOrders(key, [second]);
  await waitForText(page, '#queue-status', 'Received 1 NEW verified Whatnot order(s). Manual printing.');
  assert.equal((await stripView(page)).alert, 'Auto Print paused: Select an installed printer first.');
  assert.equal((await stripView(page)).autoPrint, 'Paused — Select an installed printer first.');

  // Dismissed, the next alert shows; the strip still says why Auto Print is off.
  await page.click('#strip-alert-dismiss');
  assert.equal((await stripView(page)).alert, 'Check the printer: did the label for Ann (order 60000001) print?');
  assert.equal((await stripView(page)).autoPrint, 'Paused — Select an installed printer first.');

  // The tone can be turned off, and stays off.
  await page.uncheck('#alert-tone');
  assert.equal(await page.evaluate(() => localStorage.getItem('parcelo-alert-tone-v1')), 'false');
});

test('"Printed OK" and "Not printed" settle uncertain jobs, after a question naming the buyer, and survive a reload', async () => {
  assert.deepEqual((await rowView(page, '60000001')).actions, ['Preview', 'Printed OK', 'Not printed', 'Reprint']);
  assert.equal(await page.textContent('#live-errors-count'), '2');
  assert.equal(await page.textContent('#live-printed-count'), '0');

  const { tones: tonesBefore, notifications: shownBefore } = await recordedAlerts(page);
  const notificationsBefore = shownBefore.length;
  await clickRowAction(page, '60000001', 'Printed OK');
  await waitForRowState(page, '60000001', 'Completed');
  assert.match(dialogs.at(-1), /^Did the label for Ann \(order 60000001\) come out of the printer\?/);
  await clickRowAction(page, '60000002', 'Not printed');
  await waitForRowState(page, '60000002', 'Print failed');
  assert.match(dialogs.at(-1), /Ben \(order 60000002\)/);

  const settled = async () => {
    assert.equal(await page.textContent('#live-errors-count'), '1');
    assert.equal(await page.textContent('#live-printed-count'), '1');
    assert.deepEqual((await rowView(page, '60000001')).actions, ['Preview', 'Reprint']);
    assert.deepEqual((await rowView(page, '60000002')).actions, ['Preview', 'Print label', 'Retry', 'Reprint']);
    assert.match((await stripView(page)).orders, /^4 pending · 0 in the printer · 1 error · 0 uncertain · /);
  };
  await settled();
  assert.equal(await queueStatus(page), 'Label for Ben (order 60000002) marked not printed. Retry prints it.');
  // The seller's own answer is no failure to alert about.
  assert.equal((await stripView(page)).alert, null);
  const alerts = await recordedAlerts(page);
  assert.equal(alerts.notifications.length, notificationsBefore);
  assert.equal(alerts.tones, tonesBefore);

  const stored = await storedQueue(app.files);
  assert.deepEqual(
    [stored.byId.get('60000001').status, stored.byId.get('60000001').cupsStatus],
    ['submitted', 'completed'],
  );
  assert.equal(stored.byId.get('60000002').status, 'failed');
  await page.reload();
  await waitForQueueReady(page);
  await settled();
  // The pause outlives the reload, its alert still dismissed.
  const reloaded = await stripView(page);
  assert.equal(reloaded.autoPrint, 'Paused — Select an installed printer first.');
  assert.equal(reloaded.alert, null);
});

test('a row keeps its place and the keyboard focus while orders arrive under a hovering pointer', async () => {
  const target = row(page, '60000003');
  await target.locator('button', { hasText: 'Preview' }).focus();
  await target.hover();
  const before = await target.boundingBox();

  // Newer than every row, so that each would go in above them.
  const orders = [11, 12, 13].map((number) => realOrder(number, { createdAt: Date.now() + number }));
  await deliverRealOrders(key, orders);
  await waitForText(page, '#queue-new-orders', '3 new orders — show');
  assert.deepEqual(await target.boundingBox(), before, 'the row did not move');
  assert.equal(
    await page.evaluate(() => document.activeElement.closest('.sale-row')?.dataset.jobId),
    '60000003',
    'the focus stayed on the row',
  );
  const ids = (await storedQueue(app.files)).jobs.map((job) => job.id);
  for (const order of orders) assert.ok(ids.includes(order.orderId), 'the orders were taken in meanwhile');

  // A click lands on the row it was aimed at.
  await target.locator('button', { hasText: 'Preview' }).click();
  assert.equal(await page.textContent('#buyer-preview'), 'Cy');
  await page.click('#preview-sample');
  // Once the pointer has left the list, the new rows are in it.
  await page.mouse.move(5, 5);
  await page.waitForSelector('#queue-new-orders', { state: 'hidden' });
  for (const order of orders) assert.ok(await rowView(page, order.orderId));
});

test('a test print is the sample label: previewing a job shows it until "Back to sample label"', async () => {
  assert.equal(await page.textContent('#buyer-preview'), 'Waiting for sale', 'the newest job is not shown by default');
  assert.equal(await page.isHidden('#preview-sample'), true);
  await clickRowAction(page, '60000004', 'Preview');
  assert.equal(await page.textContent('#buyer-preview'), 'Dee');
  await page.click('#preview-sample');
  assert.equal(await page.textContent('#buyer-preview'), 'Waiting for sale');
  assert.equal(await page.isHidden('#preview-sample'), true);
});

test('a queue that cannot be saved turns the strip to its failed state, in view', async () => {
  await rename(app.files.appData, `${app.files.appData}.moved`);
  await writeFile(app.files.appData, 'not a folder');
  await deliverRealOrders(key, [realOrder(21)]);
  await waitForText(page, '#queue-status', /^QUEUE SAVE FAILED — /);
  await page.waitForFunction(() =>
    document.getElementById('strip-alert-text').textContent.startsWith('Queue save failed'),
  );
  const failed = await stripView(page);
  assert.equal(failed.alert, 'Queue save failed: printing and order intake are stopped. Reopen Parcelo.');
  assert.match(failed.orders, /^Queue save failed · /);
  await assertStripInView('queue failed');
});
