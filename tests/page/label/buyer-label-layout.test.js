// The buyer label's geometry on every size, and the PDF's searchable text.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import { LABEL_SIZES } from '../../../assets/label/label-sizes.js';
import { defaultDesign } from '../../../assets/label/design-record.js';
import { DIGIT_HEIGHT_PER_EM, buyerLabelLayout, showDateText } from '../../../assets/label/buyer-label-layout.js';
import { DPI } from '../../../assets/label/raster-layout.js';
import { assembleLabelPdf } from '../../../assets/label/label-pdf.js';

// Bold digits of the label's faces take about 0.6 em of width; the stand-in
// is a little wider, so the layout is checked on the harder side.
const wideDigits = (text, font) => Array.from(text).length * 0.75 * Number(/(\d+)px/.exec(font)[1]);

const sale = (buyerNumber, buyer = 'Avery Stone') => ({
  kind: 'buyer label',
  buyer,
  buyerNumber,
  buyerShowStart: Date.UTC(2026, 11, 19, 18),
});

test('the number is at least 0.4 in tall on a 2 × 1 in label, with or without a logo, up to three digits', () => {
  for (const hasLogo of [false, true]) {
    for (const number of [7, 15, 999]) {
      const layout = buyerLabelLayout({
        dims: { width: 2, height: 1 },
        design: defaultDesign(),
        sale: sale(number),
        hasLogo,
        measure: wideDigits,
      });
      const line = layout.lines.find((each) => each.key === 'number');
      assert.equal(line.text, `#${number}`);
      const inches = (line.size * DIGIT_HEIGHT_PER_EM) / DPI;
      assert.ok(inches >= 0.4, `#${number}${hasLogo ? ' with a logo' : ''}: ${inches.toFixed(3)} in`);
    }
  }
});

test('on every size the lines stay inside the label, in order, the number the largest and above the name', () => {
  for (const size of LABEL_SIZES.filter((each) => each.width !== null)) {
    const dims = { width: size.width, height: size.height };
    const layout = buyerLabelLayout({
      dims,
      design: defaultDesign(),
      sale: sale(12),
      hasLogo: true,
      measure: wideDigits,
    });
    const [number, name, detail] = layout.lines;
    assert.deepEqual(
      layout.lines.map((line) => line.key),
      ['number', 'buyer', 'detail'],
      size.key,
    );
    assert.ok(number.size > 2 * name.size, size.key);
    // The number's digits stand between the top pad and the name.
    assert.ok(number.top - number.size * DIGIT_HEIGHT_PER_EM >= 0, size.key);
    assert.ok(number.top <= name.top, size.key);
    assert.ok(name.top < detail.top, size.key);
    assert.ok(detail.top + detail.size <= layout.footer.baseline, size.key);
    for (const line of [number, name, detail]) {
      const width = wideDigits(line.text, `${line.size}px`);
      const left = line.align === 'center' ? line.x - width / 2 : line.x;
      assert.ok(left >= 0 && left + width <= layout.width, `${size.key} ${line.key} within the width`);
    }
    const logo = layout.logoBox;
    assert.ok(logo.x + logo.width <= layout.width && logo.y + logo.height <= layout.footer.baseline, size.key);
  }
});

test("the detail line holds the show's date and, when shown, the company", () => {
  const design = { ...defaultDesign(), company: 'Coin Corner', showCompany: true };
  const layout = buyerLabelLayout({
    dims: { width: 4, height: 6 },
    design,
    sale: sale(3),
    hasLogo: false,
    measure: wideDigits,
    locale: 'en-US',
  });
  assert.equal(layout.lines.find((line) => line.key === 'detail').text, 'Dec 19, 2026 · Coin Corner');
  assert.equal(showDateText({}, 'en-US'), '');
  assert.equal(showDateText({ receivedAt: Date.UTC(2026, 0, 2, 12) }, 'en-US'), 'Jan 2, 2026');
});

test('the PDF carries the number as invisible text only when asked; without it the bytes are the image alone', () => {
  const jpeg = Uint8Array.from([0xff, 0xd8, 0xff, 0xe0, 1, 2, 3, 0xff, 0xd9]);
  const plain = assembleLabelPdf({ width: 2, height: 1 }, { width: 600, height: 300 }, jpeg);
  const text = (bytes) => Buffer.from(bytes).toString('latin1');
  assert.deepEqual(assembleLabelPdf({ width: 2, height: 1 }, { width: 600, height: 300 }, jpeg, null), plain);
  assert.ok(!text(plain).includes('/Font'));
  // Text the layer cannot take as it is leaves the file plain.
  for (const unusable of ['', 'a(b', 'back\\slash', 'Zoë']) {
    assert.deepEqual(assembleLabelPdf({ width: 2, height: 1 }, { width: 600, height: 300 }, jpeg, unusable), plain);
  }

  const searchable = text(assembleLabelPdf({ width: 2, height: 1 }, { width: 600, height: 300 }, jpeg, '#12'));
  assert.match(searchable, /BT 3 Tr \/F0 36 Tf 0 36 Td \(#12\) Tj ET/);
  // Every offset in the cross-reference table points at its object.
  const table = /xref\n0 (\d+)\n0000000000 65535 f \n((?:\d{10} 00000 n \n)+)/.exec(searchable);
  assert.equal(table[1], '7');
  table[2]
    .trim()
    .split('\n')
    .forEach((entry, index) => {
      const offset = Number(entry.slice(0, 10));
      assert.ok(searchable.startsWith(`${index + 1} 0 obj`, offset), `object ${index + 1}`);
    });
  const startxref = Number(/startxref\n(\d+)\n%%EOF$/.exec(searchable)[1]);
  assert.ok(searchable.startsWith('xref', startxref));
});
