// A printer whose driver offers named label sizes only (1.125 × 3.5 in and
// 4 × 6 in, no custom sizes), beside the test queues: the page says which
// sizes it can print, sends it no job for a size it lacks (by hand or with
// Auto Print), and prints a size it has.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';

import { eventually, startParcelo, openBrowser } from '../harness/harness.js';
import { deliverRealOrders, pairingKey, realOrder, savedJob } from '../harness/order-bridge.js';
import { clickRowAction, waitForQueueReady, waitForRowState, waitForText } from '../harness/page-watch.js';
import {
  FIXED_SIZE_PPD,
  addExtraQueue,
  cupsJobsOf,
  receivedDocument,
  receivedOptions,
  removeExtraQueue,
  resetTestQueues,
} from './cups-queues.js';

const PRINTER = 'Fixed_Size_Printer';
const LACKS_2X1 = 'Printer Fixed_Size_Printer cannot print 2 × 1 in labels. Choose 1.125 × 3.5 in, printed turned.';
const SAMPLE_JOB = '1735732800000';

let app;
let browser;
let page;
before(async () => {
  await resetTestQueues();
  await addExtraQueue(PRINTER, 'ppd', FIXED_SIZE_PPD);
  app = await startParcelo();
  browser = await openBrowser();
  page = await browser.context.newPage();
  await page.goto(app.url);
  await waitForQueueReady(page);
  await waitForText(page, '#printer-status', '3 installed printer(s) detected. No print job sent.');
});
after(async () => {
  await browser?.close();
  await app?.stop();
  await removeExtraQueue(PRINTER);
});

test('the printer list tells whether the chosen printer has the label size', async () => {
  // The Rollo has no driver: nothing to check, and it stays the default.
  assert.equal(await page.inputValue('#printer-select'), 'Rollo_X1040');
  assert.equal(
    await page.textContent('#printer-label-size'),
    'CUPS lists no page sizes for printer Rollo_X1040, so it cannot be checked for 2 × 1 in labels.',
  );
  await page.selectOption('#printer-select', PRINTER);
  await waitForText(page, '#printer-label-size', `✖ ${LACKS_2X1}`);
  await page.selectOption('#size', '4x6');
  await waitForText(page, '#printer-label-size', '✓ Printer Fixed_Size_Printer offers 4 × 6 in labels.');
  await page.selectOption('#size', '2x1');
  await waitForText(page, '#printer-label-size', `✖ ${LACKS_2X1}`);
});

test('a size the printer lacks fails the job unsent; after Retry it prints on a size the printer has', async () => {
  await clickRowAction(page, SAMPLE_JOB, 'Print label');
  await waitForText(page, '#queue-status', `Print not submitted: ${LACKS_2X1}`);
  await savedJob(app.files, SAMPLE_JOB, (job) => job.status === 'failed', 'the failed job saved');
  assert.equal(await cupsJobsOf(PRINTER), '');

  await page.selectOption('#size', '4x6');
  await clickRowAction(page, SAMPLE_JOB, 'Retry');
  await clickRowAction(page, SAMPLE_JOB, 'Print label');
  await waitForText(page, '#queue-status', new RegExp(`^Job ${SAMPLE_JOB} submitted: request id is ${PRINTER}-\\d+ `));
  const job = await savedJob(app.files, SAMPLE_JOB, (saved) => saved.status === 'submitted', 'the submitted job saved');
  const document = await eventually(() => receivedDocument(job.cupsJobId), 'the 4 × 6 label at the printer');
  assert.match(document.toString('latin1'), /\/MediaBox \[0 0 288 432\]/);
  // CUPS takes the requested 4 × 6 in medium as the driver's own size of it.
  assert.match(await receivedOptions(job.cupsJobId), /(^| )PageSize=w288h432(\s|$)/);
  await page.selectOption('#size', '2x1');
});

test('the Auto Print confirmation warns of the missing size, and the first order pauses it with the reason', async () => {
  await waitForText(page, '#printer-label-size', `✖ ${LACKS_2X1}`);
  await page.click('label.switch');
  await page.waitForSelector('.modal-overlay');
  const warnings = await page.$$eval('.modal-warning', (lines) => lines.map((line) => line.textContent));
  assert.deepEqual(warnings, [
    `${LACKS_2X1} Choose a printer or a label size that match, or Auto Print pauses at the first new order.`,
  ]);
  await page.click('#auto-print-enable');
  await waitForText(page, '#queue-status', 'Auto Print ON. New verified orders will print.');

  const order = realOrder(7);
  await deliverRealOrders(await pairingKey(app.files), [order]);
  await waitForRowState(page, order.orderId, 'Print failed');
  await waitForText(
    page,
    '#queue-status',
    `Print not submitted: ${LACKS_2X1} Auto Print paused; check printer and this order before turning it on again.`,
  );
  assert.equal(await page.isChecked('#real-auto-print'), false);
  await savedJob(app.files, order.orderId, (job) => job.status === 'failed', 'the failed order saved');
  assert.equal((await cupsJobsOf(PRINTER)).split('\n').filter(Boolean).length, 1, 'only the 4 × 6 label');
});
