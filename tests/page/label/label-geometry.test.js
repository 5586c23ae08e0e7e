// Label dimensions, preview scale and the 300 dpi raster layout, against the
// worked numbers of the label format.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import { customSizeNotice, dimensions } from '../../../assets/label/label-sizes.js';
import { previewScale, previewFontSize } from '../../../assets/label/preview-geometry.js';
import { rasterLayout, fitLine, RASTER } from '../../../assets/label/raster-layout.js';
import { labelLines } from '../../../assets/label/label-content.js';
import { defaultDesign } from '../../../assets/label/design-record.js';

const close = (actual, expected, message) =>
  assert.ok(Math.abs(actual - expected) < 1e-9, `${message}: ${actual} is not ${expected}`);

// A stand-in for canvas text measurement: half the font size per character.
const halfEm = (text, font) => Array.from(text).length * 0.5 * Number(/(\d+)px/.exec(font)[1]);

test('fixed sizes come from the size table; custom sizes fall back and clamp', () => {
  const cases = [
    ['2x1', {}, 2, 1],
    ['2.25x1.25', {}, 2.25, 1.25],
    ['4x6', { width: 1, height: 1 }, 4, 6],
    ['custom', { width: 2.5, height: 1.5 }, 2.5, 1.5],
    ['custom', { width: 0, height: 0 }, 2.5, 1.5],
    ['custom', { width: '', height: '' }, 2.5, 1.5],
    ['custom', { width: 'wide', height: null }, 2.5, 1.5],
    ['custom', {}, 2.5, 1.5],
    ['custom', { width: 0.2, height: 0.2 }, 0.5, 0.5],
    ['custom', { width: 9, height: 9 }, 8, 8],
    ['custom', { width: '3.25', height: -2 }, 3.25, 0.5],
  ];
  for (const [size, design, width, height] of cases) {
    assert.deepEqual(dimensions(size, design), { width, height }, `${size} ${JSON.stringify(design)}`);
  }
});

test('preview scale and the buyer line multiplier', () => {
  close(previewScale(2, 1, 600), 150, '2 × 1 in a 600 px area');
  close(previewScale(4, 6, 600), 260 / 6, '4 × 6 in a 600 px area');
  close(previewScale(3, 2, 200), 280 / 3, 'a narrow area still counts 280 px');
  const design = defaultDesign();
  close(previewFontSize('buyer', 100, { width: 2.25, height: 1.25 }, design), 21, 'buyer on 2.25 × 1.25');
  close(previewFontSize('buyer', 100, { width: 3, height: 2 }, design), 28, 'buyer on 3 × 2');
  close(previewFontSize('buyer', 200, { width: 3, height: 2 }, design), 38, 'buyer at its maximum');
  close(previewFontSize('time', 10, { width: 2, height: 1 }, design), 7, 'time at its minimum');
  close(previewFontSize('item', 100, { width: 2, height: 1 }, { fontScale: 0 }), 11.5, 'font scale 0 counts as 1');
  close(previewFontSize('item', 100, { width: 2, height: 1 }, { fontScale: 1.5 }), 17.25, 'stored font scale');
});

test('raster constants at 300 dpi', () => {
  assert.deepEqual(
    [RASTER.pad, RASTER.gap, RASTER.footerHeight, RASTER.compactLogoSpacing, RASTER.firstLineExtra],
    [27, 11, 39, 23, 8],
  );
  assert.deepEqual([RASTER.footerFontSize, RASTER.footerLift], [25, 20]);
});

const sale = { buyer: 'Ann', item: 'Coin', createdAt: 1746299040000 };

function layoutFor(design, hasLogo, dims = { width: 2, height: 1 }, theSale = sale) {
  return rasterLayout({
    dims,
    design: { ...defaultDesign(), ...design },
    lines: labelLines({ ...defaultDesign(), ...design }, theSale, 'en-US'),
    hasLogo,
    measure: halfEm,
  });
}

test('2 × 1 split label with a logo', () => {
  const layout = layoutFor({ layout: 'split' }, true);
  assert.equal(layout.width, 600);
  assert.equal(layout.height, 300);
  assert.deepEqual(layout.logoBox, { x: 393, y: 27, width: 180, height: 207 });
  assert.deepEqual(layout.textArea, { x: 27, y: 27, width: 355, height: 207 });
  close(layout.multiplier, 207 / 236.25, 'multiplier');
  assert.deepEqual(
    layout.lines.map((line) => line.slot),
    [37, 68, 37, 24],
  );
  close(layout.total, 227.12, 'total');
  [27, 83.84, 173.6, 222.44].forEach((top, i) => close(layout.lines[i].top, top, `line ${i} top`));
  assert.equal(layout.textAlign, 'left');
  assert.equal(layout.textX, 27);
  assert.deepEqual(layout.footer, {
    text: 'parcelo.app',
    x: 300,
    baseline: 280,
    font: '700 25px Arial,"DejaVu Sans",sans-serif',
  });
});

test('2 × 1 split label without a logo or company line', () => {
  const layout = layoutFor({ layout: 'split', showCompany: false }, false);
  assert.deepEqual(layout.textArea, { x: 27, y: 27, width: 546, height: 207 });
  assert.equal(layout.multiplier, 1);
  assert.deepEqual(
    layout.lines.map((line) => [line.key, line.slot]),
    [
      ['buyer', 78],
      ['item', 42],
      ['time', 27],
    ],
  );
  close(layout.total, 202.04, 'total');
  // The extra space follows the buyer line, which is first here.
  [29.48, 29.48 + 78 * 1.32 + 8, 29.48 + 78 * 1.32 + 8 + 42 * 1.32].forEach((top, i) =>
    close(layout.lines[i].top, top, `line ${i} top`),
  );
});

test('stacked and compact logo boxes', () => {
  const stacked = layoutFor({ layout: 'stacked' }, true);
  assert.deepEqual(stacked.logoBox, { x: 27, y: 27, width: 546, height: 90 });
  assert.deepEqual(stacked.textArea, { x: 27, y: 128, width: 546, height: 106 });
  assert.equal(stacked.textAlign, 'center');
  assert.equal(stacked.textX, 300);
  const compact = layoutFor({ layout: 'compact' }, true);
  assert.deepEqual(compact.logoBox, { x: 27, y: 162, width: 546, height: 72 });
  assert.deepEqual(compact.textArea, { x: 27, y: 27, width: 546, height: 112 });
  const unknown = layoutFor({ layout: 'diagonal' }, true);
  assert.deepEqual(unknown.logoBox, compact.logoBox);
  assert.deepEqual(layoutFor({ layout: 'stacked' }, false).textArea, { x: 27, y: 27, width: 546, height: 207 });
});

test('a buyer too long even at 6 pt (25 px) is cut with an ellipsis; the other lines keep their places', () => {
  const short = layoutFor({ layout: 'split' }, true);
  const long = layoutFor({ layout: 'split' }, true, undefined, { ...sale, buyer: 'B'.repeat(200) });
  const buyer = long.lines[1];
  assert.equal(buyer.size, 25);
  assert.ok(buyer.text.endsWith('…'));
  assert.ok(halfEm(buyer.text, '900 25px sans-serif') <= 355);
  assert.ok(halfEm(buyer.text.slice(1) + 'B…', '900 25px sans-serif') > 355, 'no more characters than fit');
  close(buyer.top, 83.84 + (68 - 25) / 2, 'shrunk buyer is centred in its slot');
  for (const i of [0, 2, 3]) assert.deepEqual(long.lines[i], short.lines[i]);
});

test('fitting one line', () => {
  // 20 characters at half an em: 10 px per px of size.
  assert.deepEqual(fitLine('x'.repeat(20), 400, 30, 300, halfEm), { text: 'x'.repeat(20), size: 30 });
  assert.deepEqual(fitLine('x'.repeat(20), 400, 30, 250, halfEm), { text: 'x'.repeat(20), size: 25 });
  // Not below 6 pt (25 px): cut there instead.
  assert.deepEqual(fitLine('x'.repeat(20), 400, 30, 200, halfEm), { text: 'x'.repeat(15) + '…', size: 25 });
  // A slot smaller than that is not shrunk at all.
  assert.deepEqual(fitLine('x'.repeat(20), 400, 12, 45, halfEm), { text: 'xxxxxx…', size: 12 });
  assert.deepEqual(fitLine('😀😀😀', 400, 9, 10, halfEm), { text: '😀…', size: 9 });
  assert.deepEqual(fitLine('abc', 400, 9, 1, halfEm), { text: '…', size: 9 });
});

test('a custom size the label cannot take as typed is named with the size it uses', () => {
  const cases = [
    [{ width: 3.25, height: 1 }, ''],
    [{ width: null, height: Number.NaN }, ''],
    [
      { width: 0.1, height: 20 },
      'Width 0.1 in is outside 0.5–8 in: the label is 0.5 in wide. Height 20 in is outside 0.5–8 in: the label is 8 in high.',
    ],
    [{ width: 0, height: 8 }, 'Width 0 in is outside 0.5–8 in: the label is 2.5 in wide.'],
  ];
  for (const [design, notice] of cases) assert.equal(customSizeNotice(design), notice, JSON.stringify(design));
});

test('the buyer and the item grow on a larger label, and a long title takes more lines before it shrinks', () => {
  const slotOf = (placed, key) => placed.lines.find((line) => line.key === key).slot;
  const small = layoutFor({}, false);
  const tall = layoutFor({}, false, { width: 4, height: 6 });
  assert.ok(slotOf(tall, 'buyer') >= 3 * slotOf(small, 'buyer'), `${slotOf(tall, 'buyer')} px on 4 × 6`);
  // The company and the time keep their sizes.
  assert.equal(slotOf(tall, 'time'), 27);

  const title = 'Mystery Box of Graded Silver Coins '.repeat(6).trim();
  const rows = (placed) => placed.lines.filter((line) => line.key === 'item');
  const cases = [
    // The 2 × 1 in label keeps its one line, shrunk and then cut.
    { dims: { width: 2, height: 1 }, count: 1, cut: true },
    { dims: { width: 4, height: 2 }, count: 2, cut: true },
    // Three lines hold it whole, at a smaller size.
    { dims: { width: 4, height: 6 }, count: 3, cut: false },
  ];
  for (const { dims, count, cut } of cases) {
    const placed = layoutFor({}, false, dims, { ...sale, item: title });
    const item = rows(placed);
    assert.equal(item.length, count, `${dims.width} × ${dims.height}`);
    const where = `${dims.width} × ${dims.height}`;
    if (cut) assert.ok(item.at(-1).text.endsWith('…'), `${where}: cut only at the end`);
    else assert.equal(item.map((line) => line.text).join(' '), title, `${where}: whole`);
    for (const line of item) assert.ok(halfEm(line.text, `${line.size}px`) <= placed.textArea.width);
    // Each further line lies one line below the one before.
    for (let i = 1; i < item.length; i++)
      close(item[i].top - item[i - 1].top, item[0].slot * RASTER.lineSpacing, 'line');
  }

  // A title that fits in two lines is whole, at its slot size.
  const two = rows(
    layoutFor({}, false, { width: 4, height: 2 }, { ...sale, item: 'Mystery Box of Graded Silver Coins from 1921' }),
  );
  assert.equal(two.length, 2);
  assert.equal(two.map((line) => line.text).join(' '), 'Mystery Box of Graded Silver Coins from 1921');
  assert.equal(two[0].size, two[0].slot);
});
