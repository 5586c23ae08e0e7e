// A new queue as a seller first sees it, against the real application: the
// example records are marked as examples, counted nowhere and removed with
// one click; a real order waits for "Print all waiting"; text that no font
// can print is named in its row.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';

import { startParcelo, openBrowser } from '../harness/harness.js';
import { deliverRealOrders, pairingKey, realOrder, storedQueue } from '../harness/order-bridge.js';
import { row, stripView, waitForQueueReady, waitForRowState, waitForText } from '../harness/page-watch.js';

let app;
let browser;
let page;
before(async () => {
  // No printer: nothing in this file prints.
  app = await startParcelo({ env: { CUPS_SERVER: '/nonexistent/cups.sock' } });
  browser = await openBrowser();
  page = await browser.context.newPage();
  await page.goto(app.url);
  await waitForQueueReady(page);
});
after(async () => {
  await browser?.close();
  await app?.stop();
});

const exampleTags = () =>
  page.$$eval('#sales .sale-row', (rows) =>
    rows.map((each) => [each.dataset.jobId, !each.querySelector('.sale-example').hidden]),
  );

test('the example records are marked, counted nowhere, and one click removes them', async () => {
  assert.deepEqual(await exampleTags(), [
    ['REPRINT-1735733100000-k7q2xm', true],
    ['SIM-0002', true],
    ['SIM-0001', true],
    ['1735732800000', true],
  ]);
  assert.equal(await page.textContent('#sales .sale-example'), 'Example');
  assert.equal(
    await page.textContent('#queue-counts'),
    '0 total · 0 pending · 0 submitted · 0 tested · 996 spaces left',
  );
  assert.equal(
    (await stripView(page)).orders,
    '0 pending · 0 in the printer · 0 errors · 0 uncertain · no real orders yet',
  );
  assert.equal(await page.isVisible('#print-all-waiting'), false);

  // A simulated sale is an example too.
  await page.click('#advanced-settings > summary');
  await page.click('#simulate');
  await page.waitForFunction(() => document.querySelectorAll('#sales .sale-row').length === 5);
  assert.equal((await exampleTags()).filter(([, tagged]) => tagged).length, 5);

  assert.equal(await page.textContent('#remove-examples'), 'Remove examples (5)');
  await page.click('#remove-examples');
  await waitForText(page, '#queue-status', 'Removed 5 example(s). Real orders were kept.');
  assert.equal(await page.isVisible('#remove-examples'), false);
  assert.equal((await storedQueue(app.files)).jobs.length, 0);
});

test('a real order waits for "Print all waiting"; text that no font has is named in its row before it prints', async () => {
  const key = await pairingKey(app.files);
  // U+E000 is a private character that no installed font draws.
  const order = realOrder(801, { buyer: 'Ann \uE000 Lee', item: 'สมชาย 🪙 Morgan' });
  await deliverRealOrders(key, [order]);
  await waitForRowState(page, order.orderId, 'Pending');
  await waitForText(page, '#print-all-waiting', 'Print all waiting (1)');
  const warning = row(page, order.orderId).locator('.sale-glyph-warning');
  await page.waitForFunction(
    (id) => !document.querySelector(`#sales .sale-row[data-job-id="${id}"] .sale-glyph-warning`).hidden,
    order.orderId,
  );
  assert.equal(
    await warning.textContent(),
    'Cannot print (no font has these characters; they print as boxes): \uE000 in the buyer.',
  );
});
