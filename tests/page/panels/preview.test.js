// The label preview against the real application: the logo's limits and
// cropping, stale rasters, fitting of a long buyer name, and printing.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';

import { startParcelo, withPage, waitForRasterSize, previewSale } from '../harness/harness.js';
import { makePng, markOnWhite } from '../harness/png.js';
import { EVERY_SCRIPT } from '../harness/every-script.js';

let app;
before(async () => {
  app = await startParcelo();
});
after(async () => {
  await app?.stop();
});

// Darkness (255 minus the mean channel) of raster pixels at [x, y] points.
function rasterInk(page, points) {
  return page.$eval(
    '#raster-label',
    async (image, wanted) => {
      await image.decode();
      const canvas = document.createElement('canvas');
      canvas.width = image.naturalWidth;
      canvas.height = image.naturalHeight;
      const context = canvas.getContext('2d');
      context.drawImage(image, 0, 0);
      const data = context.getImageData(0, 0, canvas.width, canvas.height).data;
      return wanted.map(([x, y]) => {
        const at = (y * canvas.width + x) * 4;
        return 255 - (data[at] + data[at + 1] + data[at + 2]) / 3;
      });
    },
    points,
  );
}

// The largest darkness within a rectangle of the raster.
async function inkIn(page, { x0, x1, y0, y1 }) {
  const points = [];
  for (let y = y0; y <= y1; y++) for (let x = x0; x <= x1; x++) points.push([x, y]);
  return Math.max(...(await rasterInk(page, points)));
}

// Counts every raster the page shows, the same picture again included.
function countRasters(page) {
  return page.evaluate(() => {
    window.rastersShown = 0;
    new MutationObserver(() => window.rastersShown++).observe(document.getElementById('raster-label'), {
      attributeFilter: ['src'],
    });
  });
}

const rastersShown = (page) => page.evaluate(() => window.rastersShown);

async function waitForNextRaster(page, shownBefore) {
  await page.waitForFunction(
    (before) => window.rastersShown > before && document.getElementById('raster-label').complete,
    shownBefore,
  );
}

test('logo: 1 MB is accepted, more or another type refused; the mark is cropped from its white margin', async () => {
  // 400 × 400 white with a 100 × 50 black mark near the top left corner.
  const mark = { x: 20, y: 20, width: 100, height: 50 };
  const exactlyOneMegabyte = makePng(400, 400, markOnWhite(400, 400, mark), 1_048_576);
  assert.equal(exactlyOneMegabyte.length, 1_048_576);
  await withPage(app, async (page) => {
    const alerts = [];
    page.on('dialog', async (dialog) => {
      alerts.push([dialog.type(), dialog.message()]);
      await dialog.dismiss();
    });
    await countRasters(page);
    await page.setInputFiles('#logo', { name: 'logo.png', mimeType: 'image/png', buffer: exactlyOneMegabyte });
    await page.waitForFunction(() => !document.getElementById('logo-preview').hidden);
    await waitForNextRaster(page, 0);
    assert.equal(await page.textContent('#save-status'), 'Saved design for 2 × 1 in — default');
    const accepted = await page.$eval('#logo-preview', (logo) => logo.getAttribute('src'));
    assert.ok(accepted.startsWith('data:image/png;base64,'));

    // Split layout: logo box (393, 27, 180 × 207). The cropped 100 × 50 mark
    // is enlarged 1.8 times to 180 × 90 and centred: x 393–573, y 85.5–175.5.
    const inside = await rasterInk(page, [
      [400, 130],
      [566, 130],
      [483, 92],
      [483, 169],
    ]);
    const outside = await rasterInk(page, [
      [483, 78],
      [483, 183],
      [386, 130],
      [580, 130],
    ]);
    assert.ok(Math.min(...inside) > 200, `mark drawn where cropped: ${inside}`);
    assert.ok(Math.max(...outside) < 40, `nothing drawn around it: ${outside}`);

    const refused = [
      { name: 'big.png', mimeType: 'image/png', buffer: makePng(400, 400, markOnWhite(400, 400, mark), 1_048_577) },
      { name: 'logo.gif', mimeType: 'image/gif', buffer: Buffer.from('GIF89a') },
    ];
    for (const file of refused) {
      await page.setInputFiles('#logo', file);
      await page.waitForFunction((count) => count > 0, alerts.length);
    }
    assert.deepEqual(alerts, [
      ['alert', 'Use a PNG or JPG under 1 MB.'],
      ['alert', 'Use a PNG or JPG under 1 MB.'],
    ]);
    assert.equal(await page.$eval('#logo-preview', (logo) => logo.getAttribute('src')), accepted);
    assert.equal(JSON.parse(await page.evaluate(() => localStorage.getItem('tvn-design-v1-2x1'))).logo, accepted);

    await page.click('#remove-logo');
    assert.equal(await page.$eval('#logo-preview', (logo) => logo.hidden), true);
    assert.equal(JSON.parse(await page.evaluate(() => localStorage.getItem('tvn-design-v1-2x1'))).logo, '');

    // A logo that cannot be decoded is left out and the text keeps the whole
    // width; a blank logo draws nothing but keeps its box, so the text does not.
    const cases = [
      ['broken.png', Buffer.from('not a picture at all'), true],
      ['blank.png', makePng(50, 50, () => [255, 255, 255, 255]), false],
    ];
    for (const [name, buffer, textReachesLogoBox] of cases) {
      const shown = await rastersShown(page);
      await page.setInputFiles('#logo', { name, mimeType: 'image/png', buffer });
      await waitForNextRaster(page, shown);
      const ink = await inkIn(page, { x0: 400, x1: 570, y0: 84, y1: 150 });
      assert.equal(ink > 100, textReachesLogoBox, `${name}: ink ${ink} in the logo box`);
    }
  });
});

test('two quick changes show only the second raster', async () => {
  await withPage(app, async (page) => {
    await page.selectOption('#size', 'custom');
    await waitForRasterSize(page, 750, 450);
    await page.evaluate(() => {
      const image = document.getElementById('raster-label');
      window.shownRasters = [];
      new MutationObserver(() => window.shownRasters.push(image.getAttribute('src'))).observe(image, {
        attributeFilter: ['src'],
      });
      const width = document.getElementById('width');
      for (const inches of ['3', '4']) {
        width.value = inches;
        width.dispatchEvent(new Event('input'));
      }
    });
    await waitForRasterSize(page, 1200, 450);
    const widths = await page.evaluate(() =>
      Promise.all(
        window.shownRasters.map(async (source) => {
          const image = new Image();
          image.src = source;
          await image.decode();
          return image.naturalWidth;
        }),
      ),
    );
    assert.deepEqual(widths, [1200]);
  });
});

test('a very long buyer name is shrunk and cut with "…"; the other lines keep their places', async () => {
  const buyer = 'Bartholomew-Maximilian '.repeat(12).trim();
  await withPage(app, async (page) => {
    const companySize = await page.$eval('#company-preview', (line) => line.style.fontSize);
    await countRasters(page);
    await previewSale(page, { buyer, item: 'Morgan Dollar', createdAt: Date.UTC(2025, 4, 3, 19, 4) });
    await waitForNextRaster(page, 0);

    // Mock-up: the buyer line shrinks to 7 px on one line, the others keep their size.
    const mockup = await page.$eval('#buyer-preview', (line) => ({
      size: getComputedStyle(line).fontSize,
      wrap: getComputedStyle(line).whiteSpace,
      lines: Math.round(line.getBoundingClientRect().height / (parseFloat(getComputedStyle(line).fontSize) * 1.05)),
    }));
    assert.deepEqual(mockup, { size: '7px', wrap: 'nowrap', lines: 1 });
    assert.equal(await page.$eval('#company-preview', (line) => line.style.fontSize), companySize);

    // The raster's own layout with the page's fonts: 6 pt (25 px), the
    // smallest that a 203 dpi printer prints legibly, cut, with "…".
    const fitted = await page.evaluate(async () => {
      const { pageState, currentDimensions } = await import('/panels/page-state.js');
      const { rasterLayout } = await import('/label/raster-layout.js');
      const { labelLines } = await import('/label/label-content.js');
      const context = document.createElement('canvas').getContext('2d');
      const layout = rasterLayout({
        dims: currentDimensions(),
        design: pageState.settings,
        lines: labelLines(pageState.settings, pageState.historicalPreview),
        hasLogo: false,
        measure: (text, font) => {
          context.font = font;
          return context.measureText(text).width;
        },
      });
      return layout.lines.map((line) => ({ key: line.key, size: line.size, end: line.text.slice(-1), top: line.top }));
    });
    assert.deepEqual(
      fitted.map((line) => [line.key, line.size]),
      [
        ['company', 37],
        ['buyer', 25],
        ['item', 37],
        ['time', 24],
      ],
    );
    assert.equal(fitted[1].end, '…');
    // Slots of 37, 68, 37, 24 px: the 25 px buyer sits in the middle of its slot.
    assert.deepEqual(
      fitted.map((line) => Math.round(line.top * 100) / 100),
      [27, 105.34, 173.6, 222.44],
    );

    // In the raster the upper part of the buyer's slot stays blank, the cut
    // text runs to the text area's right edge (573) and not past it.
    assert.ok((await inkIn(page, { x0: 27, x1: 573, y0: 86, y1: 102 })) < 40, 'buyer slot above the text is blank');
    assert.ok((await inkIn(page, { x0: 545, x1: 573, y0: 110, y1: 126 })) > 100, 'text reaches the right edge');
    assert.ok((await inkIn(page, { x0: 577, x1: 599, y0: 80, y1: 180 })) < 40, 'nothing beyond the text area');
  });
});

test('Print Preview: one dialog at a time, and a print style with the label alone at its size', async () => {
  await withPage(app, async (page) => {
    await page.evaluate(() => {
      window.printCalls = [];
      window.print = () => {
        const button = document.getElementById('print');
        window.printCalls.push(button.disabled);
        button.click();
      };
    });
    await page.click('#print');
    await page.waitForFunction(() => window.printCalls.length === 1 && !document.getElementById('print').disabled);
    assert.deepEqual(await page.evaluate(() => window.printCalls), [true]);

    await page.selectOption('#size', '2.25x1.25');
    await waitForRasterSize(page, 675, 375);
    assert.equal(await page.$eval('#page-style', (style) => style.textContent), '@page{size:2.25in 1.25in;margin:0}');
    await page.emulateMedia({ media: 'print' });
    const printed = await page.evaluate(() => {
      const visible = (selector) => {
        const element = document.querySelector(selector);
        return element.getClientRects().length > 0 && getComputedStyle(element).visibility !== 'hidden';
      };
      const raster = document.getElementById('raster-label').getBoundingClientRect();
      return {
        hidden: [
          '.app-header',
          '#status-strip',
          '.settings-panel',
          '#preview-heading',
          '.preview-controls',
          '.queue-panel',
          '#pdf-status',
        ].filter((selector) => !visible(selector)).length,
        raster: [raster.left, raster.top, raster.width, raster.height],
        paper: visible('#paper'),
      };
    });
    assert.deepEqual(printed, { hidden: 7, raster: [0, 0, 216, 120], paper: false });
  });
});

test('the preview names the text that no font can print, and has nothing to say of any script buyers write in', async () => {
  await withPage(app, async (page) => {
    const warning = () => page.$eval('#preview-glyph-warning', (line) => (line.hidden ? null : line.textContent));
    await previewSale(page, { buyer: 'Ann \uE000', item: 'Lot \uE001\uE000', createdAt: Date.UTC(2025, 4, 3) });
    await page.waitForFunction(() => !document.getElementById('preview-glyph-warning').hidden);
    assert.equal(
      await warning(),
      'Cannot print (no font has these characters; they print as boxes): \uE000 in the buyer; \uE001 \uE000 in the item.',
    );
    for (const [script, text] of EVERY_SCRIPT) {
      await previewSale(page, { buyer: text, item: text, createdAt: Date.UTC(2025, 4, 3) });
      assert.equal(await warning(), null, script);
    }
  });
});
