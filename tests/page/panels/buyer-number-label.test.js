// Buyer numbers on the printed label, against the real application: off by
// default and then byte for byte the label it always was.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readdir, readFile, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { startParcelo, openBrowser, openPage, previewSale } from '../harness/harness.js';

const fixtures = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../fixtures');
// Labels as the renderer drew them before buyer numbers existed, in this
// machine's Chromium: the label without a sale, and a sample sale.
// PARCELO_RECORD_FIXTURES=1 records them again (after a Chromium or font
// update, never to paper over a change).
const NO_SALE_PDF = path.join(fixtures, 'no-sale-2x1.pdf');
const SAMPLE_SALE_PDF = path.join(fixtures, 'sample-sale-2x1.pdf');

// A fixed locale and zone, so the sale time line is the same on every machine.
const BROWSER_OPTIONS = { locale: 'en-US', timezoneId: 'UTC' };

const SAMPLE_SALE = {
  id: '40000001',
  buyer: 'SilverStacker77',
  item: '1921 Morgan Silver Dollar',
  createdAt: 1765700000000,
};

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

test('with buyer numbers off, labels are exactly the labels they were before', async () => {
  const browser = await openBrowser(BROWSER_OPTIONS);
  try {
    const { page, problems } = await openPage(browser, app);
    await page.waitForFunction(() => window.parceloNativeQueue?.snapshot().ready === true);
    await page.click('#advanced-settings > summary');
    assert.equal(await page.isChecked('#show-buyer-number'), false);
    await assertSameAsRecorded(await exportShownLabel(page), NO_SALE_PDF);
    await previewSale(page, SAMPLE_SALE);
    await assertSameAsRecorded(await exportShownLabel(page), SAMPLE_SALE_PDF);
    assert.deepEqual(problems, []);
  } finally {
    await browser.close();
  }
});

// The mock-up after its fitting: each shown line's text width against the
// text block, and the lines' height against the paper's room above the brand.
function mockupFit(page) {
  return page.evaluate(() => {
    const paper = document.getElementById('paper');
    const block = document.getElementById('label-text');
    const lines = [...block.children].filter((line) => !line.hidden);
    const context = document.createElement('canvas').getContext('2d');
    const padding = parseFloat(getComputedStyle(paper).paddingTop);
    const top = lines[0].getBoundingClientRect().top;
    const bottom = lines.at(-1).getBoundingClientRect().bottom;
    return {
      keys: lines.map((line) => line.id.replace('-preview', '')),
      number: document.getElementById('number-preview').textContent,
      tooWide: lines
        .filter((line) => {
          const style = getComputedStyle(line);
          context.font = `${style.fontWeight} ${style.fontSize} ${style.fontFamily}`;
          // A line at the smallest size may still be too wide: it is then cut by the paper.
          return context.measureText(line.textContent).width > block.clientWidth && parseFloat(style.fontSize) > 7;
        })
        .map((line) => line.id),
      height: bottom - top,
      room: paper.clientHeight - 2 * padding - 15,
    };
  });
}

// The raster's layout of the shown label with the page's own fonts.
function rasterLines(page) {
  return page.evaluate(async () => {
    const { pageState, currentDimensions } = await import('/panels/page-state.js');
    const { rasterLayout } = await import('/label/raster-layout.js');
    const { labelLines, labelSale } = await import('/label/label-content.js');
    const context = document.createElement('canvas').getContext('2d');
    const sale = labelSale(null, pageState.historicalPreview, pageState.sales);
    const layout = rasterLayout({
      dims: currentDimensions(),
      design: pageState.settings,
      lines: labelLines(pageState.settings, sale, undefined, { buyerNumber: pageState.buyerNumbersOnLabel }),
      hasLogo: false,
      measure: (text, font) => {
        context.font = font;
        return context.measureText(text).width;
      },
    });
    return {
      footerTop: layout.footer.baseline - 25,
      lines: layout.lines.map(({ key, text, size, top }) => ({ key, text, size, top })),
    };
  });
}

test('"Buyer number on labels": shown in the preview, fitted in every layout, and kept across a reload', async () => {
  const browser = await openBrowser(BROWSER_OPTIONS);
  try {
    const { page, problems } = await openPage(browser, app);
    await page.waitForFunction(() => window.parceloNativeQueue?.snapshot().ready === true);
    assert.equal(await page.isHidden('#number-preview'), true);
    await page.check('#show-buyer-number');
    assert.equal(await page.textContent('#number-preview'), '#1 · 1st item');
    assert.equal(await page.evaluate(() => localStorage.getItem('parcelo-buyer-number-on-labels-v1')), 'true');

    await previewSale(page, { ...SAMPLE_SALE, buyer: 'Bartholomew Maximilian', buyerNumber: 128, buyerItem: 12 });
    for (const size of ['2x1', '4x6']) {
      await page.selectOption('#size', size);
      for (const layout of ['split', 'compact', 'stacked']) {
        await page.selectOption('#layout', layout);
        const where = `${size} ${layout}`;
        const fit = await mockupFit(page);
        assert.deepEqual(fit.keys, ['company', 'buyer', 'number', 'item', 'time'], where);
        assert.equal(fit.number, '#128 · 12th item', where);
        assert.deepEqual(fit.tooWide, [], `${where}: every line fits the width`);
        assert.ok(fit.height <= fit.room, `${where}: lines ${fit.height} px high in ${fit.room} px`);

        const raster = await rasterLines(page);
        assert.equal(raster.lines[2].text, '#128 · 12th item', `${where}: the number is never cut`);
        for (const [i, line] of raster.lines.entries()) {
          const next = raster.lines[i + 1];
          const bottom = line.top + line.size;
          assert.ok(next ? bottom <= next.top : bottom <= raster.footerTop, `${where}: ${line.key} overlaps nothing`);
        }
      }
    }

    // The exported label carries the line: it is no longer the recorded one.
    await page.selectOption('#size', '2x1');
    await page.selectOption('#layout', 'split');
    await page.click('#advanced-settings > summary');
    const numbered = await exportShownLabel(page);
    assert.ok(!numbered.equals(await readFile(SAMPLE_SALE_PDF)));

    await page.reload();
    await page.waitForSelector('#preview-area.has-raster');
    assert.equal(await page.isChecked('#show-buyer-number'), true);
    assert.equal(await page.textContent('#number-preview'), '#1 · 1st item');
    assert.deepEqual(problems, []);
  } finally {
    await browser.close();
  }
});
