// Buyer numbers on the printed label, against the real application: off by
// default and then byte for byte the label it always was.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readdir, readFile, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { startParcelo, openBrowser, openPage } from './harness.js';

const fixtures = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../fixtures');
// Labels as the renderer drew them before buyer numbers existed, in this
// machine's Chromium: the label without a sale, and a sample sale.
// PARCELO_RECORD_FIXTURES=1 records them again (after a Chromium or font
// update, never to paper over a change).
const NO_SALE_PDF = path.join(fixtures, 'no-sale-2x1.pdf');
const SAMPLE_SALE_PDF = path.join(fixtures, 'sample-sale-2x1.pdf');

// A fixed locale and zone, so the sale time line is the same on every machine.
const BROWSER_OPTIONS = { locale: 'en-US', timezoneId: 'UTC' };

const SAMPLE_SALE = { id: '40000001', buyer: 'SilverStacker77', item: '1921 Morgan Silver Dollar', createdAt: 1765700000000 };

// An empty queue: the preview shows the label without a sale.
let app;
before(async () => {
  app = await startParcelo({ queueJobs: [] });
});
after(async () => {
  await app?.stop();
});

// Exports the label shown in the preview with "Generate PDF" and answers the
// new file's bytes.
async function exportShownLabel(page) {
  const before = new Set(await readdir(app.dirs.downloads));
  await page.evaluate(() => {
    document.getElementById('pdf-status').textContent = '';
  });
  await page.click('#pdf');
  await page.waitForFunction(() => /^✓ PDF saved/.test(document.getElementById('pdf-status').textContent));
  const added = (await readdir(app.dirs.downloads)).filter((name) => !before.has(name));
  assert.equal(added.length, 1);
  return readFile(path.join(app.dirs.downloads, added[0]));
}

async function assertSameAsRecorded(pdf, fixture) {
  if (process.env.PARCELO_RECORD_FIXTURES === '1') await writeFile(fixture, pdf);
  assert.ok(pdf.equals(await readFile(fixture)), `the PDF differs from ${path.basename(fixture)}`);
}

// Uses the page's own modules, as a queue row's "Preview" would.
function previewSale(page, sale) {
  return page.evaluate(async (theSale) => {
    const { pageState } = await import('/page-state.js');
    const { render } = await import('/preview.js');
    pageState.historicalPreview = theSale;
    render();
  }, sale);
}

test('with buyer numbers off, labels are exactly the labels they were before', async () => {
  const browser = await openBrowser(BROWSER_OPTIONS);
  try {
    const { page, problems } = await openPage(browser, app);
    await page.waitForFunction(() => window.parceloNativeQueue?.snapshot().ready === true);
    await page.click('#advanced-settings > summary');
    await assertSameAsRecorded(await exportShownLabel(page), NO_SALE_PDF);
    await previewSale(page, SAMPLE_SALE);
    await assertSameAsRecorded(await exportShownLabel(page), SAMPLE_SALE_PDF);
    assert.deepEqual(problems, []);
  } finally {
    await browser.close();
  }
});
