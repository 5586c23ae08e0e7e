// The buyer number line of a label: its text, and where it goes in every
// layout at the smallest and the largest label size.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import {
  buyerNumberText,
  ordinal,
  readBuyerNumberSetting,
  storeBuyerNumberSetting,
  BUYER_NUMBER_SETTING_KEY,
} from '../../../assets/label/buyer-number-label.js';
import { labelLines } from '../../../assets/label/label-content.js';
import { rasterLayout, RASTER } from '../../../assets/label/raster-layout.js';
import { dimensions } from '../../../assets/label/label-sizes.js';
import { defaultDesign } from '../../../assets/label/design-record.js';

test('ordinals and the number text', () => {
  const ordinals = [
    [1, '1st'],
    [2, '2nd'],
    [3, '3rd'],
    [4, '4th'],
    [11, '11th'],
    [12, '12th'],
    [13, '13th'],
    [21, '21st'],
    [22, '22nd'],
    [23, '23rd'],
    [101, '101st'],
    [111, '111th'],
    [112, '112th'],
  ];
  for (const [count, text] of ordinals) assert.equal(ordinal(count), text);

  const cases = [
    [null, '#1 · 1st item'],
    [{ buyerNumber: 12, buyerItem: 3 }, '#12 · 3rd item'],
    [{ buyerNumber: 2 }, '#2'],
    [{ buyerNumber: 2, buyerItem: 0 }, '#2'],
    [{ buyer: 'Ann' }, ''],
    [{ buyerNumber: 0, buyerItem: 1 }, ''],
    [{ buyerNumber: '4', buyerItem: 1 }, ''],
    [{ buyerNumber: 1.5, buyerItem: 1 }, ''],
  ];
  for (const [sale, text] of cases) assert.equal(buyerNumberText(sale), text, JSON.stringify(sale));
});

test('the setting is off unless stored as on', () => {
  const storage = new Map();
  const asStorage = {
    getItem: (key) => (storage.has(key) ? storage.get(key) : null),
    setItem: (key, value) => storage.set(key, value),
  };
  assert.equal(readBuyerNumberSetting(asStorage), false);
  storeBuyerNumberSetting(asStorage, true);
  assert.equal(storage.get(BUYER_NUMBER_SETTING_KEY), 'true');
  assert.equal(readBuyerNumberSetting(asStorage), true);
  storeBuyerNumberSetting(asStorage, false);
  assert.equal(readBuyerNumberSetting(asStorage), false);
  assert.equal(
    readBuyerNumberSetting({
      getItem: () => {
        throw new Error('SecurityError');
      },
    }),
    false,
  );
});

// Rough widths of a sans-serif face: bold letters are wider.
const measure = (text, font) => {
  const [, weight, size] = /^(\d+) (\d+)px/.exec(font).map(Number);
  return Array.from(text).length * size * (weight >= 700 ? 0.62 : 0.52);
};

const sale = {
  buyer: 'SilverStacker77',
  item: '1921 Morgan Silver Dollar',
  createdAt: 1746299040000,
  buyerNumber: 128,
  buyerItem: 12,
};

function layout(size, layoutName, hasLogo, buyerNumber) {
  const design = { ...defaultDesign(), layout: layoutName };
  return rasterLayout({
    dims: dimensions(size, design),
    design,
    lines: labelLines(design, sale, 'en-US', { buyerNumber }),
    hasLogo,
    measure,
  });
}

const overlaps = (a, b) => a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;

test('the number line fits every layout at the smallest and the largest size, and overlaps nothing', () => {
  for (const size of ['2x1', '4x6']) {
    for (const layoutName of ['split', 'compact', 'stacked']) {
      for (const hasLogo of [false, true]) {
        const where = `${size} ${layoutName}${hasLogo ? ' with logo' : ''}`;
        const placed = layout(size, layoutName, hasLogo, true);
        // A title may take more than one line on a larger label.
        assert.deepEqual(
          [...new Set(placed.lines.map((line) => line.key))],
          ['company', 'buyer', 'number', 'item', 'time'],
          where,
        );
        const number = placed.lines[2];
        assert.equal(number.text, '#128 · 12th item', `${where}: the number is never cut`);
        assert.ok(
          number.size >= RASTER.minTextSize && number.size === number.slot,
          `${where}: number at its slot size`,
        );

        const boxes = placed.lines.map((line) => {
          const width = measure(line.text, `${line.weight} ${line.size}px sans-serif`);
          assert.ok(width <= placed.textArea.width, `${where}: ${line.key} fits the text width`);
          const x = placed.textAlign === 'left' ? placed.textX : placed.textX - width / 2;
          return { key: line.key, x, y: line.top, width, height: line.size };
        });
        const footerTop = placed.footer.baseline - RASTER.footerFontSize;
        for (const [i, box] of boxes.entries()) {
          assert.ok(box.x >= 0 && box.x + box.width <= placed.width, `${where}: ${box.key} inside the label`);
          assert.ok(box.y >= 0 && box.y + box.height <= footerTop, `${where}: ${box.key} above the footer`);
          if (placed.logoBox) assert.ok(!overlaps(box, placed.logoBox), `${where}: ${box.key} clear of the logo`);
          for (const other of boxes.slice(i + 1))
            assert.ok(!overlaps(box, other), `${where}: ${box.key} and ${other.key}`);
        }
      }
    }
  }
});

test('with the setting off, or a sale without a number, the layout is the four-line layout', () => {
  for (const size of ['2x1', '2.25x1.25', '4x6']) {
    for (const layoutName of ['split', 'compact', 'stacked']) {
      const off = layout(size, layoutName, true, false);
      assert.deepEqual([...new Set(off.lines.map((line) => line.key))], ['company', 'buyer', 'item', 'time']);
      const design = { ...defaultDesign(), layout: layoutName };
      const unnumbered = rasterLayout({
        dims: dimensions(size, design),
        design,
        lines: labelLines(design, { ...sale, buyerNumber: undefined }, 'en-US', { buyerNumber: true }),
        hasLogo: true,
        measure,
      });
      assert.deepEqual(unnumbered, off, `${size} ${layoutName}`);
    }
  }
});
