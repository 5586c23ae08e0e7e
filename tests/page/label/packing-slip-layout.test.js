// Packing slips: a buyer's items cut into slips that fit the label, and the
// layout of one slip.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import { LABEL_SIZES } from '../../../assets/label/label-sizes.js';
import { itemsPerSlip, packingSlipLayout, packingSlips } from '../../../assets/label/packing-slip-layout.js';

const halfEm = (text, font) => Array.from(text).length * 0.5 * Number(/(\d+)px/.exec(font)[1]);

test('a long list continues on further slips, numbered k/n, every item once and in order', () => {
  const row = { number: 7, buyer: 'Avery Stone', itemNames: Array.from({ length: 12 }, (_, i) => `Lot ${i + 1}`) };
  const slips = packingSlips(row, 5);
  assert.deepEqual(
    slips.map((slip) => [slip.page, slip.pages, slip.firstItem, slip.items.length]),
    [
      [1, 3, 1, 5],
      [2, 3, 6, 5],
      [3, 3, 11, 2],
    ],
  );
  assert.deepEqual(
    slips.flatMap((slip) => slip.items),
    row.itemNames,
  );
  assert.equal(packingSlips({ ...row, itemNames: [] }, 5).length, 1);
});

test('on every size the slip holds as many items as fit above the footer, and a page mark only on a long list', () => {
  for (const size of LABEL_SIZES.filter((each) => each.width !== null)) {
    const dims = { width: size.width, height: size.height };
    const perSlip = itemsPerSlip(dims);
    assert.ok(perSlip >= 4, `${size.key}: ${perSlip} items`);
    const items = Array.from({ length: perSlip }, (_, i) => `Lot ${i + 1}`);
    const [slip] = packingSlips({ number: 3, buyer: 'Bo', itemNames: [...items, 'one more'] }, perSlip);
    const layout = packingSlipLayout({ dims, sale: slip, measure: halfEm });
    assert.deepEqual(
      layout.lines.map((line) => line.text),
      ['#3 Bo', '1/2', ...items.map((item, i) => `${i + 1}. ${item}`)],
    );
    const last = layout.lines.at(-1);
    assert.ok(last.top + last.size <= layout.footer.baseline - 10, `${size.key}: the last item clears the footer`);
    assert.equal(layout.searchableText, '#3 1/2');
  }
  const [single] = packingSlips({ number: 3, buyer: 'Bo', itemNames: ['Lot 1'] }, 5);
  const layout = packingSlipLayout({ dims: { width: 2, height: 1 }, sale: single, measure: halfEm });
  assert.deepEqual(
    layout.lines.map((line) => line.key),
    ['buyer', 'item'],
  );
});
