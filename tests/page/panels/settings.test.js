// The label settings panel against the real application: first start, custom
// sizes, branding shared through the 2 × 1 record, Reset, and persistence.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';

import { startParcelo, withPage, waitForRasterSize } from '../harness/harness.js';
import { makePng, markOnWhite } from '../harness/png.js';

let app;
before(async () => {
  // An empty stored queue: the label shows its placeholders.
  app = await startParcelo({ queueJobs: [] });
});
after(async () => {
  await app?.stop();
});

function shown(page) {
  return page.evaluate(() => {
    const byId = (id) => document.getElementById(id);
    const line = (id) => (byId(id).hidden ? null : byId(id).textContent);
    const logo = byId('logo-preview');
    return {
      size: byId('size').value,
      layout: byId('layout').value,
      company: byId('company').value,
      showCompany: byId('show-company').checked,
      showItem: byId('show-item').checked,
      customControls: !byId('custom-controls').hidden,
      lines: [line('company-preview'), line('buyer-preview'), line('item-preview'), line('time-preview')],
      logo: logo.hidden ? null : logo.getAttribute('src'),
    };
  });
}

const stored = (page, key) => page.evaluate((k) => localStorage.getItem(k), key);
const storedDesign = async (page, size) => JSON.parse(await stored(page, `tvn-design-v1-${size}`));

async function typeCompany(page, text, { commit = true } = {}) {
  await page.fill('#company', text);
  if (commit) await page.dispatchEvent('#company', 'change');
}

const pngDataUrl = (png) => `data:image/png;base64,${png.toString('base64')}`;

test('first start shows the default 2 × 1 design with placeholders', async () => {
  await withPage(app, async (page) => {
    assert.deepEqual(await shown(page), {
      size: '2x1',
      layout: 'split',
      company: 'TOLVANE',
      showCompany: true,
      showItem: true,
      customControls: false,
      lines: ['TOLVANE', 'Waiting for sale', 'Simulate a sale to begin', 'Time unavailable'],
      logo: null,
    });
    await waitForRasterSize(page, 600, 300);
    assert.equal(await page.$eval('#page-style', (style) => style.textContent), '@page{size:2in 1in;margin:0}');
    assert.deepEqual(
      await page.$$eval('#size option', (options) => options.map((option) => [option.value, option.textContent])),
      [
        ['2x1', '2 × 1 in — default'],
        ['3x2', '3 × 2 in'],
        ['2.25x1.25', '2.25 × 1.25 in'],
        ['2x2', '2 × 2 in'],
        ['4x2', '4 × 2 in'],
        ['4x6', '4 × 6 in'],
        ['1x1', '1 × 1 in'],
        ['3x1', '3 × 1 in'],
        ['dymo-30252', 'DYMO 30252 address — 1.125 × 3.5 in'],
        ['dymo-30334', 'DYMO 30334 — 2.25 × 1.25 in'],
        ['dymo-30336', 'DYMO 30336 — 1 × 2.125 in'],
        ['dymo-30256', 'DYMO 30256 shipping — 2.3125 × 4 in'],
        ['dymo-1744907', 'DYMO 1744907 (4XL) — 4 × 6 in'],
        ['dk-1201', 'Brother DK-1201 — 1.1 × 3.5 in'],
        ['dk-1209', 'Brother DK-1209 — 2.4 × 1.1 in'],
        ['custom', 'Custom size'],
      ],
    );
  });
});

test('custom sizes fall back and clamp; the raster follows', async () => {
  await withPage(app, async (page) => {
    await page.selectOption('#size', 'custom');
    assert.equal((await shown(page)).customControls, true);
    await waitForRasterSize(page, 750, 450);
    const cases = [
      ['3.25', '1', 975, 300],
      ['', '', 750, 450],
      ['0', '0', 750, 450],
      ['0.2', '0.2', 150, 150],
      ['9', '9', 2400, 2400],
    ];
    for (const [width, height, pixelsWide, pixelsHigh] of cases) {
      await page.fill('#width', width);
      await page.fill('#height', height);
      await waitForRasterSize(page, pixelsWide, pixelsHigh);
    }
    // Every edit is saved as typed; the clamp applies when the label is drawn.
    assert.deepEqual([(await storedDesign(page, 'custom')).width, (await storedDesign(page, 'custom')).height], [9, 9]);

    // A size the label cannot take is not clamped without a word.
    await page.fill('#width', '0.1');
    await page.fill('#height', '20');
    await waitForRasterSize(page, 150, 2400);
    assert.equal(
      await page.textContent('#custom-size-note'),
      'Width 0.1 in is outside 0.5–8 in: the label is 0.5 in wide. Height 20 in is outside 0.5–8 in: the label is 8 in high.',
    );
    assert.equal(await page.isVisible('#custom-size-note'), true);
    await page.fill('#width', '2');
    await page.fill('#height', '1.25');
    assert.equal(await page.textContent('#custom-size-note'), '');
  });
});

test('a cleared custom width or height shows the size the label uses after a reload', async () => {
  await withPage(app, async (page) => {
    await page.selectOption('#size', 'custom');
    await page.fill('#width', '3');
    await page.fill('#height', '');
    await waitForRasterSize(page, 900, 450);
    assert.equal((await storedDesign(page, 'custom')).height, null);
    await page.reload();
    await page.waitForSelector('#preview-area.has-raster');
    await waitForRasterSize(page, 900, 450);
    assert.deepEqual([await page.inputValue('#width'), await page.inputValue('#height')], ['3', '1.5']);
  });
});

test('branding comes from the 2 × 1 record; Reset asks, then deletes the record; settings survive a reload', async () => {
  const logoOnTwoByOne = makePng(40, 20, markOnWhite(40, 20, { x: 5, y: 5, width: 10, height: 10 }));
  const logoOnThreeByTwo = makePng(30, 30, markOnWhite(30, 30, { x: 0, y: 0, width: 30, height: 10 }));
  await withPage(app, async (page) => {
    const dialogs = [];
    let acceptNextDialog = false;
    page.on('dialog', async (dialog) => {
      dialogs.push([dialog.type(), dialog.message()]);
      if (acceptNextDialog) await dialog.accept();
      else await dialog.dismiss();
    });

    await typeCompany(page, 'ACME');
    assert.equal((await storedDesign(page, '2x1')).company, 'ACME');
    assert.equal(await page.textContent('#save-status'), 'Saved design for 2 × 1 in — default');

    await page.selectOption('#size', '3x2');
    assert.equal(await stored(page, 'parcelo-last-size'), '3x2');
    assert.equal((await shown(page)).company, 'ACME');
    // Typed but not committed: leaving the size saves it under that size.
    await typeCompany(page, 'THREE', { commit: false });
    assert.equal((await shown(page)).lines[0], 'THREE');
    await page.selectOption('#size', '4x2');
    assert.equal((await storedDesign(page, '3x2')).company, 'THREE');
    await page.selectOption('#size', '3x2');
    assert.equal((await shown(page)).company, 'ACME');

    // A logo chosen on 3 × 2 shows there only while 2 × 1 has none.
    await typeCompany(page, 'THREE', { commit: false });
    await page.setInputFiles('#logo', { name: 'three.png', mimeType: 'image/png', buffer: logoOnThreeByTwo });
    await page.waitForFunction(() => !document.getElementById('logo-preview').hidden);
    assert.equal((await shown(page)).logo, pngDataUrl(logoOnThreeByTwo));
    assert.equal((await storedDesign(page, '3x2')).logo, pngDataUrl(logoOnThreeByTwo));
    await page.selectOption('#size', '4x2');
    assert.equal((await shown(page)).logo, null);
    await page.selectOption('#size', '2x1');
    await page.setInputFiles('#logo', { name: 'brand.png', mimeType: 'image/png', buffer: logoOnTwoByOne });
    await page.waitForFunction(() => !document.getElementById('logo-preview').hidden);
    for (const size of ['4x6', '3x2', 'custom']) {
      await page.selectOption('#size', size);
      assert.equal((await shown(page)).logo, pngDataUrl(logoOnTwoByOne), `2 × 1 logo on ${size}`);
    }

    // Reset on 2 × 1: dismissed, nothing changes; confirmed, the record goes.
    await page.selectOption('#size', '2x1');
    await page.click('#advanced-settings > summary');
    await page.click('#reset');
    assert.notEqual(await stored(page, 'tvn-design-v1-2x1'), null);
    acceptNextDialog = true;
    await page.click('#reset');
    assert.deepEqual(dialogs, [
      ['confirm', 'Reset this size?'],
      ['confirm', 'Reset this size?'],
    ]);
    assert.equal(await stored(page, 'tvn-design-v1-2x1'), null);
    assert.equal((await shown(page)).company, 'TOLVANE');
    assert.equal((await shown(page)).logo, null);
    // Every size now shows its own branding.
    await page.selectOption('#size', '3x2');
    assert.equal((await shown(page)).company, 'THREE');
    assert.equal((await shown(page)).logo, pngDataUrl(logoOnThreeByTwo));
    await page.selectOption('#size', '4x6');
    assert.equal((await shown(page)).company, 'TOLVANE');
    assert.equal((await shown(page)).logo, null);

    // An empty company on 2 × 1 is kept and reads "YOUR COMPANY" everywhere.
    await page.selectOption('#size', '2x1');
    await typeCompany(page, '');
    assert.equal((await shown(page)).lines[0], 'YOUR COMPANY');
    await page.uncheck('#show-item');
    await page.selectOption('#layout', 'stacked');
    await page.selectOption('#size', '4x6');
    assert.deepEqual((await shown(page)).lines, [
      'YOUR COMPANY',
      'Waiting for sale',
      'Simulate a sale to begin',
      'Time unavailable',
    ]);

    await page.reload();
    await page.waitForSelector('#preview-area.has-raster');
    const reloaded = await shown(page);
    assert.equal(reloaded.size, '4x6');
    assert.equal(reloaded.company, '');
    assert.equal(reloaded.lines[0], 'YOUR COMPANY');
    await page.selectOption('#size', '2x1');
    assert.deepEqual(await shown(page), {
      size: '2x1',
      layout: 'stacked',
      company: '',
      showCompany: true,
      showItem: false,
      customControls: false,
      lines: ['YOUR COMPANY', 'Waiting for sale', null, 'Time unavailable'],
      logo: null,
    });
  });
});

test('a stored last size that is not a label size starts on 2 × 1', async () => {
  await withPage(app, async (page) => {
    await page.evaluate(() => localStorage.setItem('parcelo-last-size', '9x9'));
    await page.reload();
    await page.waitForSelector('#preview-area.has-raster');
    assert.equal((await shown(page)).size, '2x1');
    await waitForRasterSize(page, 600, 300);
  });
});

test('a design that does not fit in storage stays in use and says so', async () => {
  const logo = makePng(64, 64, markOnWhite(64, 64, { x: 8, y: 8, width: 48, height: 48 }), 200_000);
  await withPage(app, async (page) => {
    await page.evaluate(() => {
      // Fill the origin's storage to its quota.
      const block = 'x'.repeat(256 * 1024);
      try {
        for (let i = 0; ; i++) localStorage.setItem(`filler-${i}`, block);
      } catch {
        // Full.
      }
    });
    await page.setInputFiles('#logo', { name: 'logo.png', mimeType: 'image/png', buffer: logo });
    await page.waitForFunction(() => document.getElementById('save-status').textContent !== '');
    assert.equal(await page.textContent('#save-status'), 'Unable to save. Try a smaller logo.');
    assert.equal((await shown(page)).logo, pngDataUrl(logo));
  });
});

test('the logo status line follows the preview logo', async () => {
  await withPage(app, async (page) => {
    assert.equal(await page.textContent('#logo-saved-status'), 'No logo saved');
    await page.setInputFiles('#logo', {
      name: 'logo.png',
      mimeType: 'image/png',
      buffer: makePng(40, 20, markOnWhite(40, 20, { x: 5, y: 5, width: 30, height: 10 })),
    });
    await page.waitForFunction(
      () => document.getElementById('logo-saved-status').textContent === '✓ Logo saved and loaded',
    );
    await page.click('#remove-logo');
    await page.waitForFunction(() => document.getElementById('logo-saved-status').textContent === 'No logo saved');
  });
});
