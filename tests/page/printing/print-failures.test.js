// What goes wrong on the way to the printer, against the real application
// and the CUPS test queues: a printer that is away, a label that never left
// the machine, a retry, reprints, a manual print that is still running when
// an order arrives, and a page that died in the middle of a print.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { rename } from 'node:fs/promises';

import { eventually, startParcelo, openBrowser } from '../harness/harness.js';
import { deliverRealOrders, pairingKey, realOrder, savedJob, storedQueue } from '../harness/order-bridge.js';
import {
  clickRowAction,
  queueStatus,
  rowView,
  stripView,
  waitForQueueReady,
  waitForRowState,
  waitForText,
} from '../harness/page-watch.js';
import { queueControl, resetTestQueues } from './cups-queues.js';

const AUTO_PRINT_KEY = 'parcelo-real-auto-print-v1';
const PAUSED = ' Auto Print paused; check printer and this order before turning it on again.';
const UNCERTAIN = 'Check printer — outcome unknown';

let app;
let browser;
let page;
let key;
// Every submission the page sent, in order.
const submissions = [];

async function openQueuePage() {
  const opened = await browser.context.newPage();
  opened.on('request', (request) => {
    if (request.url().includes('/__parcelo/invoke/submit_label_pdf')) submissions.push(JSON.parse(request.postData()));
  });
  await opened.goto(app.url);
  await waitForQueueReady(opened);
  return opened;
}

async function turnAutoPrintOn() {
  await page.click('label.switch');
  await page.click('#auto-print-enable');
  assert.equal(await page.isChecked('#real-auto-print'), true);
}

// Auto Print says it paused once the print it ran has come back.
function waitForPause() {
  return page.waitForFunction((text) => document.getElementById('queue-status').textContent.endsWith(text), PAUSED);
}

const storedJob = async (id) => (await storedQueue(app.files)).byId.get(id);

before(async () => {
  await resetTestQueues();
  app = await startParcelo();
  key = await pairingKey(app.files);
  browser = await openBrowser();
  page = await openQueuePage();
  // Left on by an earlier session: on at start, without a question.
  await page.evaluate((name) => localStorage.setItem(name, 'true'), AUTO_PRINT_KEY);
  await page.reload();
  await waitForQueueReady(page);
});
after(async () => {
  await browser?.close();
  await app?.stop();
  await resetTestQueues();
});

test('a printer that is away makes the automatic print uncertain and pauses Auto Print; reprints keep the first order id', async () => {
  assert.equal(await page.isChecked('#real-auto-print'), true);
  assert.equal(await page.$('.modal-overlay'), null);

  await queueControl('disable', 'Rollo_X1040');
  const order = realOrder(101);
  await deliverRealOrders(key, [order]);
  await waitForRowState(page, order.orderId, UNCERTAIN);
  await waitForPause();
  assert.equal(
    await queueStatus(page),
    'Print outcome uncertain. Check for a physical label before reprinting. ' +
      'PRINTER_OFFLINE: CUPS reports the printer unavailable.' +
      PAUSED,
  );
  assert.equal(await page.isChecked('#real-auto-print'), false);
  assert.equal(await page.evaluate((name) => localStorage.getItem(name), AUTO_PRINT_KEY), 'false');
  assert.deepEqual((await rowView(page, order.orderId)).actions, ['Preview', 'Printed OK', 'Not printed', 'Reprint']);
  // The strip says so at the top of the window, whatever the page shows:
  // CUPS reports the disabled queue stopped.
  await waitForText(page, '#strip-printer .strip-value', 'Rollo X1040 · stopped');
  const strip = await stripView(page);
  assert.equal(
    strip.autoPrint,
    'Paused — Print outcome uncertain. Check for a physical label before reprinting. ' +
      'PRINTER_OFFLINE: CUPS reports the printer unavailable.',
  );
  assert.equal(
    strip.alert,
    'Auto Print paused: Print outcome uncertain. Check for a physical label before reprinting. ' +
      'PRINTER_OFFLINE: CUPS reports the printer unavailable.',
  );
  assert.equal(strip.inView, true);
  const uncertain = await savedJob(
    app.files,
    order.orderId,
    (job) => job.status === 'uncertain',
    'the uncertain job saved',
  );
  assert.ok(uncertain.printRequestId);
  await queueControl('reset', 'Rollo_X1040');
  // Once CUPS has the printer ready again, the strip and the alerts say so by
  // themselves, with no print needed.
  await waitForText(page, '#strip-printer .strip-value', 'Rollo X1040 · ready');
  await page.click('#strip-alert-dismiss');
  const afterBack = await stripView(page);
  assert.ok(!/offline/.test(afterBack.alert ?? ''), afterBack.alert);

  // A copy of a copy still prints the first order.
  await clickRowAction(page, order.orderId, 'Reprint');
  const firstCopy = await eventually(async () =>
    (await storedQueue(app.files)).jobs.find((job) => job.reprint && job.originalOrderId === order.orderId),
  );
  await waitForText(
    page,
    '#queue-status',
    `Reprint copy queued for order ${order.orderId}. Nothing printed automatically.`,
  );
  await clickRowAction(page, firstCopy.id, 'Reprint');
  const copies = await eventually(async () => {
    const found = (await storedQueue(app.files)).jobs.filter((job) => job.originalOrderId === order.orderId);
    return found.length === 2 ? found : null;
  });
  for (const copy of copies) {
    assert.match(copy.id, /^REPRINT-\d+-[0-9a-z]{6}$/);
    assert.equal(copy.originalOrderId, order.orderId);
    assert.equal(copy.status, 'pending');
    assert.equal(copy.source, 'whatnot-verified-api');
    assert.equal(copy.printRequestId, undefined);
    assert.equal(copy.cupsJobId, undefined);
    await waitForRowState(page, copy.id, 'Pending');
    assert.match((await rowView(page, copy.id)).order, new RegExp(`^Order ${order.orderId} · Reprint · `));
  }
  // Copies are never counted among the show's orders or errors.
  assert.equal(await page.textContent('#live-orders-count'), '1');
  assert.equal(await page.textContent('#live-errors-count'), '1');
});

test('a label that never left the machine fails the job; a retry prints it with the same request id', async () => {
  await turnAutoPrintOn();
  // No temporary directory: the PDF cannot be written for lp, so nothing
  // reaches the printer.
  const away = `${app.dirs.tmp}.away`;
  await rename(app.dirs.tmp, away);
  const order = realOrder(102);
  try {
    await deliverRealOrders(key, [order]);
    await waitForRowState(page, order.orderId, 'Print failed');
    await waitForPause();
  } finally {
    await rename(away, app.dirs.tmp);
  }
  assert.match(
    await queueStatus(page),
    /^Print not submitted: Could not prepare PDF: .* \(os error 2\) Auto Print paused;/,
  );
  assert.equal(await page.isChecked('#real-auto-print'), false);
  assert.deepEqual((await rowView(page, order.orderId)).actions, ['Preview', 'Print label', 'Retry', 'Reprint']);
  const failed = await savedJob(app.files, order.orderId, (job) => job.status === 'failed', 'the failed job saved');

  await clickRowAction(page, order.orderId, 'Retry');
  await waitForRowState(page, order.orderId, 'Pending');
  await clickRowAction(page, order.orderId, 'Print label');
  const printed = await eventually(async () => {
    const job = await storedJob(order.orderId);
    return job.status === 'submitted' ? job : null;
  });
  assert.equal(printed.printRequestId, failed.printRequestId);
  const sent = submissions.filter((submission) => submission.requestId === failed.printRequestId);
  assert.equal(sent.length, 2, 'the failed attempt and the retry carried the same request id');
  assert.match(printed.cupsJobId, /^Rollo_X1040-\d+$/);
});

// Holds the page's calls of one native command until `release` is called.
async function holdCommand(name) {
  let release;
  const held = new Promise((resolve) => (release = resolve));
  const pattern = `**/__parcelo/invoke/${name}`;
  await page.route(pattern, async (route) => {
    await held;
    await route.continue();
  });
  return async () => {
    release();
    // Once the held calls have gone on, nothing is held any more.
    await page.unrouteAll({ behavior: 'wait' });
  };
}

const isSubmitted = (id) => async () => (await storedJob(id)).status === 'submitted';

test('an order arriving during a manual print or a printer refresh waits and prints after it, in order', async () => {
  const copies = (await storedQueue(app.files)).jobs.filter(
    (job) => job.originalOrderId === realOrder(101).orderId && job.status === 'pending',
  );
  await turnAutoPrintOn();

  // The seller prints a row by hand; an order arrives meanwhile.
  const releaseManual = await holdCommand('submit_label_pdf');
  await clickRowAction(page, copies[0].id, 'Print label');
  // Away from the list, which holds new rows back while the pointer is on it.
  await page.mouse.move(5, 5);
  await eventually(async () => (await storedJob(copies[0].id)).status === 'printing', 'the manual print under way');
  const busy = realOrder(107);
  await deliverRealOrders(key, [busy]);
  await waitForRowState(page, busy.orderId, 'Pending');
  // Long enough for an automatic print that did not wait to have been refused.
  await page.waitForTimeout(1500);
  assert.equal(await page.isChecked('#real-auto-print'), true);
  assert.ok(!(await queueStatus(page)).includes('Auto Print paused'), await queueStatus(page));
  await releaseManual();
  await eventually(isSubmitted(copies[0].id), 'the manual print');
  await eventually(isSubmitted(busy.orderId), 'the waiting order printed after it');
  const requestIds = submissions.slice(-2).map((sent) => sent.requestId);
  assert.deepEqual(requestIds, [
    (await storedJob(copies[0].id)).printRequestId,
    (await storedJob(busy.orderId)).printRequestId,
  ]);

  // "Refresh Printers" empties the choice until the list is back.
  const releaseList = await holdCommand('list_printers');
  await page.click('#refresh-printers');
  await page.waitForFunction(() => document.getElementById('printer-select').disabled);
  const refreshing = realOrder(108);
  await deliverRealOrders(key, [refreshing]);
  await waitForRowState(page, refreshing.orderId, 'Pending');
  await page.waitForTimeout(1500);
  assert.equal(await page.isChecked('#real-auto-print'), true);
  await releaseList();
  await eventually(isSubmitted(refreshing.orderId), 'the order printed once the printers were listed');
  assert.equal((await stripView(page)).autoPrint, 'On');
  await page.click('label.switch');
  assert.equal(await page.isChecked('#real-auto-print'), false);
});

test('a print cut off by a dying page comes back uncertain', async () => {
  const pending = (await storedQueue(app.files)).jobs.find(
    (job) => job.originalOrderId === realOrder(101).orderId && job.status === 'pending',
  );
  // The submission never gets an answer: the page dies while it waits.
  await page.route('**/__parcelo/invoke/submit_label_pdf', () => {});
  await clickRowAction(page, pending.id, 'Print label');
  await eventually(async () => {
    const job = await storedJob(pending.id);
    return job.status === 'printing' && job.printRequestId;
  }, 'the print request id on disk');

  await page.close();
  page = await openQueuePage();
  await waitForRowState(page, pending.id, UNCERTAIN);
  assert.deepEqual((await rowView(page, pending.id)).actions, ['Preview', 'Printed OK', 'Not printed', 'Reprint']);
  await savedJob(app.files, pending.id, (job) => job.status === 'uncertain', 'the cut-off print saved as uncertain');
  assert.match(await queueStatus(page), /^Native queue ready: \d+ saved order\(s\)\.$/);
});

test('orders that arrive while the Auto Print question is open wait for the answer', async () => {
  const sentBefore = submissions.length;
  const ask = async () => {
    await page.click('label.switch');
    await page.waitForSelector('.modal-overlay');
  };

  // Cancel: the order stays pending for manual printing.
  await ask();
  const dropped = realOrder(104);
  await deliverRealOrders(key, [dropped]);
  await waitForRowState(page, dropped.orderId, 'Pending');
  // Long enough for a print that did not wait to have begun.
  await page.waitForTimeout(1000);
  assert.equal(submissions.length, sentBefore);
  await page.click('#auto-print-cancel');
  assert.equal(await page.isChecked('#real-auto-print'), false);
  assert.equal((await storedJob(dropped.orderId)).status, 'pending');

  // Enable: the order that waited is printed.
  await ask();
  const held = realOrder(105);
  await deliverRealOrders(key, [held]);
  await waitForRowState(page, held.orderId, 'Pending');
  await page.waitForTimeout(1000);
  assert.equal(submissions.length, sentBefore);
  await page.click('#auto-print-enable');
  const printed = await eventually(async () => {
    const job = await storedJob(held.orderId);
    return job.status === 'submitted' ? job : null;
  });
  assert.match(printed.cupsJobId, /^Rollo_X1040-\d+$/);
  assert.equal(submissions.length, sentBefore + 1);
  assert.equal((await storedJob(dropped.orderId)).status, 'pending');
});

test('a label image that is not JPEG fails the job before anything is submitted', async () => {
  if (await page.isChecked('#real-auto-print')) await page.click('label.switch');
  assert.equal(await page.isChecked('#real-auto-print'), false);
  // A canvas that answers PNG when asked for JPEG.
  await page.evaluate(() => {
    const toDataURL = HTMLCanvasElement.prototype.toDataURL;
    HTMLCanvasElement.prototype.toDataURL = function asPng() {
      return toDataURL.call(this, 'image/png');
    };
  });
  const order = realOrder(106);
  await deliverRealOrders(key, [order]);
  await waitForRowState(page, order.orderId, 'Pending');
  const sentBefore = submissions.length;
  await clickRowAction(page, order.orderId, 'Print label');
  await waitForRowState(page, order.orderId, 'Print failed');
  assert.equal(await queueStatus(page), 'Print not submitted: The label image could not be encoded as JPEG');
  assert.equal(submissions.length, sentBefore);
  await savedJob(app.files, order.orderId, (job) => job.status === 'failed', 'the failed job saved');
});
