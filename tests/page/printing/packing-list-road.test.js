// A show packed per buyer, against the real application and the CUPS test
// queues: orders of three buyers arrive, their labels print with the buyer
// numbers, the packing list follows the orders, and its CSV lands in
// Downloads and reads back as the same rows.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readdir, readFile } from 'node:fs/promises';
import path from 'node:path';

import { eventually, startParcelo, openBrowser, openPage } from '../harness/harness.js';
import { deliverRealOrders, pairingKey, realOrder, storedQueue } from '../harness/order-bridge.js';
import { clickRowAction, waitForQueueReady, waitForRowState, waitForText } from '../harness/page-watch.js';
import { parseCsv } from '../workflow/csv-reader.js';
import { receivedDocument, resetTestQueues } from './cups-queues.js';

let app;
before(async () => {
  await resetTestQueues();
  // An empty queue, so that the show holds only the orders below.
  app = await startParcelo({ queueJobs: [] });
});
after(async () => {
  await app?.stop();
});

const packingTable = (page) =>
  page.$$eval('#packing-list-rows tr', (rows) => rows.map((row) => [...row.cells].map((cell) => cell.textContent)));

const buyerBadges = (page) =>
  page.$$eval('#sales .sale-row', (rows) =>
    Object.fromEntries(rows.map((row) => [row.dataset.jobId, row.querySelector('.sale-buyer-number')?.textContent])),
  );

// The label the page renders for a queued job, with the buyer number line on
// or off, as the byte values it would send to the printer.
function renderedLabel(page, id, buyerNumber) {
  return page.evaluate(
    async ([jobId, on]) => {
      const { pageState } = await import('/panels/page-state.js');
      const { generatePdf } = await import('/panels/label-renderer.js');
      const job = pageState.sales.find((each) => each.id === jobId);
      const setting = pageState.buyerNumbersOnLabel;
      pageState.buyerNumbersOnLabel = on;
      try {
        return await generatePdf(false, 0, job, true);
      } finally {
        pageState.buyerNumbersOnLabel = setting;
      }
    },
    [id, buyerNumber],
  );
}

test('a show of three buyers: numbered labels, the packing list and its CSV', async () => {
  const browser = await openBrowser();
  try {
    const { page, problems } = await openPage(browser, app);
    await waitForQueueReady(page);
    const key = await pairingKey(app.files);

    await page.check('#show-buyer-number');
    await page.click('#new-show');
    await page.click('#new-show');
    await page.click('#packing-list-toggle');
    assert.equal(await page.isVisible('#packing-list-empty'), true);

    // Ann buys twice, one name with a comma and quotes for the CSV.
    const ann = 'Ann "Silver" Stone, Jr.';
    const first = [realOrder(1, { buyer: ann }), realOrder(2, { buyer: 'Bob' }), realOrder(3, { buyer: ann })];
    await deliverRealOrders(key, first);
    await waitForRowState(page, first[2].orderId, 'Pending');
    await page.waitForFunction(() => document.querySelectorAll('#packing-list-rows tr').length === 2);
    assert.deepEqual(await packingTable(page), [
      ['#1', ann, '2', '0', 'Lot 1; Lot 3'],
      ['#2', 'Bob', '1', '0', 'Lot 2'],
    ]);

    const later = [realOrder(4, { buyer: 'Cy' }), realOrder(5, { buyer: ' Cy ' })];
    await deliverRealOrders(key, later);
    await waitForRowState(page, later[1].orderId, 'Pending');
    await page.waitForFunction(() => document.querySelectorAll('#packing-list-rows tr').length === 3);
    const ids = [...first, ...later].map((order) => order.orderId);
    assert.deepEqual(
      await buyerBadges(page),
      Object.fromEntries(ids.map((id, i) => [id, ['#1', '#2', '#1', '#3', '#3'][i]])),
    );

    // Four labels print; Cy's second item waits.
    for (const id of ids.slice(0, 4)) {
      await clickRowAction(page, id, 'Print label');
      await waitForRowState(page, id, 'Completed');
    }
    const stored = await storedQueue(app.files);
    for (const [i, id] of ids.slice(0, 4).entries()) {
      const job = stored.byId.get(id);
      const printed = await eventually(() => receivedDocument(job.cupsJobId), `the label of ${id}`);
      const numbered = await renderedLabel(page, id, true);
      assert.deepEqual([...printed], numbered, `${id} printed with its number`);
      assert.notDeepEqual(numbered, await renderedLabel(page, id, false), `${id}: the number line is drawn`);
      assert.deepEqual(
        [job.buyerNumber, job.buyerItem],
        [
          [1, 1],
          [2, 1],
          [1, 2],
          [3, 1],
        ][i],
      );
    }

    await page.waitForFunction(
      () => document.querySelector('#packing-list-rows tr:last-child .packing-printed')?.textContent === '1',
    );
    const table = await packingTable(page);
    assert.deepEqual(table, [
      ['#1', ann, '2', '2', 'Lot 1; Lot 3'],
      ['#2', 'Bob', '1', '1', 'Lot 2'],
      ['#3', 'Cy', '2', '1', 'Lot 4; Lot 5'],
    ]);

    await page.click('#export-packing-list');
    await waitForText(page, '#packing-list-status', /^✓ Packing list saved to Downloads: /);
    const files = await readdir(app.dirs.downloads);
    assert.equal(files.length, 1);
    assert.match(files[0], /^parcelo-packing-list-\d{4}-\d{2}-\d{2}-\d+\.csv$/);
    assert.equal(await page.textContent('#packing-list-status'), `✓ Packing list saved to Downloads: ${files[0]}`);
    const csv = await readFile(path.join(app.dirs.downloads, files[0]), 'utf8');
    assert.ok(csv.startsWith('\uFEFF'));
    assert.deepEqual(parseCsv(csv.slice(1)), [
      ['Buyer number', 'Buyer', 'Items', 'Labels printed', 'Item names'],
      ...table.map(([number, ...rest]) => [number.slice(1), ...rest]),
    ]);
    assert.deepEqual(problems, []);
  } finally {
    await browser.close();
  }
});
