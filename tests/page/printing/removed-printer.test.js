// The chosen printer removed from CUPS while a show runs, against the real
// application and the CUPS test queues.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';

import { startParcelo, openBrowser } from '../harness/harness.js';
import { deliverRealOrders, pairingKey, realOrder, savedJob } from '../harness/order-bridge.js';
import { stripView, waitForQueueReady, waitForRowState, waitForText } from '../harness/page-watch.js';
import { addExtraQueue, removeExtraQueue, resetTestQueues } from './cups-queues.js';

const AUTO_PRINT_KEY = 'parcelo-real-auto-print-v1';
const GONE = 'Removed_Printer';

let app;
let browser;
let page;
let key;
const submissions = [];

before(async () => {
  await resetTestQueues();
  app = await startParcelo();
  key = await pairingKey(app.files);
  browser = await openBrowser();
  page = await browser.context.newPage();
  page.on('request', (request) => {
    if (request.url().includes('/__parcelo/invoke/submit_label_pdf')) submissions.push(JSON.parse(request.postData()));
  });
  await page.goto(app.url);
  await page.evaluate((name) => localStorage.setItem(name, 'true'), AUTO_PRINT_KEY);
  await page.reload();
  await waitForQueueReady(page);
  await waitForText(page, '#printer-status', '2 installed printer(s) detected. No print job sent.');
});
after(async () => {
  await browser?.close();
  await app?.stop();
  await removeExtraQueue(GONE);
  await resetTestQueues();
});

test('a chosen printer removed from CUPS says so everywhere, and Auto Print pauses before sending to it', async () => {
  await addExtraQueue(GONE, 'raw');
  await page.click('#refresh-printers');
  await waitForText(page, '#printer-status', '3 installed printer(s) detected. No print job sent.');
  await page.selectOption('#printer-select', GONE);
  await waitForText(page, '#strip-printer .strip-value', 'Removed Printer · ready');
  if (!(await page.isChecked('#real-auto-print'))) {
    await page.click('label.switch');
    await page.click('#auto-print-enable');
  }

  await removeExtraQueue(GONE);
  await waitForText(page, '#strip-printer .strip-value', 'Removed Printer · not installed');
  const gone =
    'Removed Printer is no longer installed in CUPS. Nothing is sent to it: ' +
    'choose another printer, or add it again and press Refresh Printers.';
  assert.equal(await page.textContent('#printer-state'), gone);
  assert.equal(await page.textContent('#printer-label-size'), '');
  assert.equal(
    (await stripView(page)).alert,
    'Printer Removed Printer is no longer installed: choose another printer.',
  );

  const sent = submissions.length;
  const order = realOrder(702);
  await deliverRealOrders(key, [order]);
  await page.waitForFunction(() => document.getElementById('real-auto-print').checked === false);
  assert.equal((await stripView(page)).autoPrint, `Paused — ${gone}`);
  assert.equal(submissions.length, sent, 'nothing was sent to the printer that is gone');
  await waitForRowState(page, order.orderId, 'Pending');
  await savedJob(app.files, order.orderId, (job) => job.status === 'pending', 'the order, still pending');
});
