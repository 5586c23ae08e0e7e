// The page's side of box labels against the real application: the buyer
// label's preview beside the item label, the search box, and a buyer's row in
// the packing list opening their jobs with Reprint.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';

import { eventually, startParcelo, openBrowser, openPage } from '../harness/harness.js';
import { storedQueue } from '../harness/order-bridge.js';

const SHOW_START_KEY = 'parcelo-show-start-v1';
const SHOW = 1765700000000;

function numbered(id, buyer, number, item, fields = {}) {
  return {
    id,
    buyer,
    item: `Lot ${id}`,
    status: 'pending',
    createdAt: SHOW + Number(id),
    receivedAt: SHOW + Number(id),
    source: 'whatnot-verified-api',
    buyerNumber: number,
    buyerItem: item,
    buyerShowStart: SHOW,
    ...fields,
  };
}

const JOBS = [
  {
    ...numbered('BUYER-1765700000000-1', 'Ann Lee', 1, undefined),
    kind: 'buyer label',
    item: 'Buyer label #1',
    forOrderId: '40000001',
    status: 'submitted',
    cupsStatus: 'completed',
    createdAt: SHOW + 40000001,
  },
  numbered('40000001', 'Ann Lee', 1, 1, { inBox: true }),
  numbered('40000002', 'Bo Chen', 2, 1, { item: 'Morgan Dollar' }),
  numbered('40000003', 'Ann Lee', 1, 2, { inBox: true }),
];

let app;
before(async () => {
  app = await startParcelo({ queueJobs: JOBS });
});
after(async () => {
  await app?.stop();
});

const shownRows = (page) => page.$$eval('#sales .sale-row', (rows) => rows.map((row) => row.dataset.jobId).sort());

test('the buyer label shows beside the item label while the mode prints buyer labels', async () => {
  const browser = await openBrowser();
  try {
    const { page, problems } = await openPage(browser, app);
    assert.equal(await page.isHidden('#buyer-label-preview'), true);
    assert.equal(await page.isHidden('#print-test-buyer'), true);
    await page.selectOption('#print-mode', 'every-item-and-buyer');
    await page.waitForFunction(() => {
      const image = document.getElementById('buyer-raster-label');
      return !document.getElementById('buyer-label-preview').hidden && image.complete && image.naturalWidth === 600;
    });
    assert.equal(await page.isVisible('#print-test-buyer'), true);
    await page.selectOption('#print-mode', 'every-item');
    await page.waitForSelector('#buyer-label-preview', { state: 'hidden' });
    // The choice is remembered.
    assert.equal(await page.evaluate(() => localStorage.getItem('parcelo-print-mode-v1')), 'every-item');
    assert.deepEqual(problems, []);
  } finally {
    await browser.close();
  }
});

test('the search box finds a buyer by name or number, or an item; a packing-list row opens the buyer with Reprint', async () => {
  const browser = await openBrowser();
  try {
    const { page, problems } = await openPage(browser, app);
    await page.evaluate(([key, show]) => localStorage.setItem(key, String(show)), [SHOW_START_KEY, SHOW]);
    await page.reload();
    await page.waitForFunction(() => window.parceloNativeQueue?.snapshot().ready === true);
    await page.waitForFunction(() => document.querySelectorAll('#sales .sale-row').length >= 4);

    const search = async (text) => {
      await page.fill('#queue-search', text);
      return shownRows(page);
    };
    assert.deepEqual(await search('ann'), ['40000001', '40000003', 'BUYER-1765700000000-1']);
    assert.deepEqual(await search('#2'), ['40000002']);
    assert.deepEqual(await search('morgan'), ['40000002']);
    assert.deepEqual(await search('nobody'), []);
    await search('');
    assert.ok((await shownRows(page)).length >= 4);

    // Ann's row in the packing list opens her box label and both items.
    await page.click('#packing-list-toggle');
    await page.click('#packing-list-rows tr[data-buyer-number="1"] .packing-open');
    const items = await page.$$eval('.packing-buyer-item', (lines) =>
      lines.map((line) => [line.dataset.jobId, line.textContent]),
    );
    assert.deepEqual(items, [
      ['BUYER-1765700000000-1', 'Buyer label #1 · Completed Reprint'],
      ['40000001', "Lot 40000001 · In #1's box Reprint"],
      ['40000003', "Lot 40000003 · In #1's box Reprint"],
    ]);
    await page.click('.packing-buyer-item[data-job-id="BUYER-1765700000000-1"] button');
    const copy = await eventually(async () => {
      const { jobs } = await storedQueue(app.files);
      return jobs.find((job) => job.reprint === true && job.originalOrderId === 'BUYER-1765700000000-1');
    }, 'the copy saved');
    assert.deepEqual([copy.kind, copy.buyerNumber, copy.status], ['buyer label', 1, 'pending']);
    assert.deepEqual(problems, []);
  } finally {
    await browser.close();
  }
});
