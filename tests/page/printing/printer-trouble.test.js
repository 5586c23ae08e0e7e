// A show with a printer that does not keep up, against the real application
// and the CUPS test queues: labels that CUPS holds, a job that CUPS no longer
// knows, and the chosen printer removed from CUPS.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';

import { startParcelo, openBrowser } from '../harness/harness.js';
import { deliverRealOrders, pairingKey, realOrder, savedJob } from '../harness/order-bridge.js';
import { rowView, stripView, waitForQueueReady, waitForRowState, waitForText } from '../harness/page-watch.js';
import { addExtraQueue, cupsJobsOf, queueControl, removeExtraQueue, resetTestQueues } from './cups-queues.js';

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

test('a label that CUPS holds counts as in the printer; once CUPS forgets it, the seller can settle it', async () => {
  // The printer takes the job and keeps it, as an unplugged one does.
  await queueControl('mode', 'Rollo_X1040', 'looking');
  const order = realOrder(701);
  await deliverRealOrders(key, [order]);
  await waitForRowState(page, order.orderId, 'Printer offline — job retained');
  await waitForText(page, '#strip-orders .strip-value', /^0 pending · 1 in the printer · /);
  assert.equal(await page.textContent('#live-pending-count'), '0');
  assert.equal(await page.textContent('#live-in-printer-count'), '1 in the printer');
  const { cupsJobId } = await savedJob(app.files, order.orderId, (job) => Boolean(job.cupsJobId), 'the CUPS job id');
  assert.match(await cupsJobsOf('Rollo_X1040'), new RegExp(`^${cupsJobId} `, 'm'));

  // CUPS loses the job, as after a restart without its spool: its state is
  // unknown from then on, and the seller has a way out.
  await queueControl('forget', 'Rollo_X1040');
  await waitForRowState(page, order.orderId, 'Printer status unknown');
  assert.deepEqual((await rowView(page, order.orderId)).actions, ['Preview', 'Printed OK', 'Not printed', 'Reprint']);
  page.once('dialog', (dialog) => dialog.accept());
  await page
    .locator(`#sales .sale-row[data-job-id="${order.orderId}"] .sale-actions button`, { hasText: 'Not printed' })
    .click();
  await waitForRowState(page, order.orderId, 'Print failed');
  assert.deepEqual((await rowView(page, order.orderId)).actions, ['Preview', 'Print label', 'Retry', 'Reprint']);
  await savedJob(app.files, order.orderId, (job) => job.status === 'failed', 'the settled job');
  await queueControl('reset', 'Rollo_X1040');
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
