// Where a label goes on a printer's medium: turned onto a roll listed
// portrait in the direction the driver turns landscape pages, laid out
// inside the printable area, and left alone where it prints as drawn.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import { labelPlacement, printableAreaNote, turnMatrix } from '../../../assets/label/label-placement.js';
import { LABEL_SIZES, sizesInOrder } from '../../../assets/label/label-sizes.js';

const NO_MARGINS = { left: 0, top: 0, right: 0, bottom: 0 };

function check(fit, medium, { turned = false, landscape = 'plus90' } = {}) {
  return { fit, message: '', turned, landscape, medium };
}

test('a label printed as drawn keeps its own page', () => {
  const exact = check('named', { keyword: 'w144h72', widthInches: 2, heightInches: 1, margins: NO_MARGINS });
  assert.equal(labelPlacement({ width: 2, height: 1 }, exact), null);
  assert.equal(labelPlacement({ width: 2, height: 1 }, check('unknown', null)), null);
  assert.equal(labelPlacement({ width: 2, height: 1 }, check('missing', null)), null);
});

test('a landscape label turned onto a portrait roll takes the roll exactly and its printable area', () => {
  // Debian's DYMO 450 with the 30252 roll: 78.96 × 252 pt, printable from
  // 4.32 pt at the left and bottom to 2.88 pt from the right and 16.56 pt
  // from the top.
  const points = (value) => value / 72;
  const medium = {
    keyword: 'w79h252',
    widthInches: points(78.96),
    heightInches: 3.5,
    margins: { left: points(4.32), top: points(16.56), right: points(2.88), bottom: points(4.32) },
  };
  const cases = [
    // Counter-clockwise: the label's top along the roll's left edge, its
    // right end at the roll's top.
    { landscape: 'plus90', area: { x: points(4.32), y: points(4.32), right: points(16.56), bottom: points(2.88) } },
    // Clockwise: the label's top along the roll's right edge, its left end
    // at the roll's top.
    { landscape: 'minus90', area: { x: points(16.56), y: points(2.88), right: points(4.32), bottom: points(4.32) } },
  ];
  for (const { landscape, area } of cases) {
    const placement = labelPlacement(
      { width: 3.5, height: 1.125 },
      check('named', medium, { turned: true, landscape }),
    );
    assert.deepEqual(placement.page, { width: points(78.96), height: 3.5 }, landscape);
    assert.equal(placement.turn, landscape);
    assert.deepEqual(placement.frame, { width: 3.5, height: points(78.96) });
    assert.ok(Math.abs(placement.area.x - area.x) < 1e-12, landscape);
    assert.ok(Math.abs(placement.area.y - area.y) < 1e-12, landscape);
    assert.ok(Math.abs(placement.area.width - (3.5 - area.x - area.right)) < 1e-12, landscape);
    assert.ok(Math.abs(placement.area.height - (points(78.96) - area.y - area.bottom)) < 1e-12, landscape);
    assert.match(
      printableAreaNote(placement),
      /^The driver prints 3\.21 × 0\.997 in of it; the label is laid out inside\.$/,
    );
  }
});

test('the turn maps the upright label onto the page the way the driver turns landscape pages', () => {
  const apply = ([a, b, c, d, e, f], [x, y]) => [a * x + c * y + e, b * x + d * y + f];
  // An upright label 300 wide and 100 high onto a page 100 wide and 300 high.
  const plus = turnMatrix('plus90', 300, 100);
  assert.deepEqual(apply(plus, [0, 0]), [0, 300], 'top left to bottom left');
  assert.deepEqual(apply(plus, [300, 0]), [0, 0], 'top right to top left');
  assert.deepEqual(apply(plus, [300, 100]), [100, 0]);
  const minus = turnMatrix('minus90', 300, 100);
  assert.deepEqual(apply(minus, [0, 0]), [100, 0], 'top left to top right');
  assert.deepEqual(apply(minus, [0, 100]), [0, 0]);
  assert.deepEqual(apply(minus, [300, 100]), [0, 300]);
  assert.deepEqual(turnMatrix(null, 300, 100), [1, 0, 0, 1, 0, 0]);
});

test('a medium a little off the design is laid out on its exact size', () => {
  const placement = labelPlacement(
    { width: 2.25, height: 1.25 },
    check('named', { keyword: 'x', widthInches: 2.27, heightInches: 1.25, margins: NO_MARGINS }),
  );
  assert.deepEqual(placement.page, { width: 2.27, height: 1.25 });
  assert.deepEqual(placement.area, { x: 0, y: 0, width: 2.27, height: 1.25 });
  assert.equal(printableAreaNote(placement), '');
});

test("a printer's own sizes come first in the size list, the custom size last", () => {
  const keys = sizesInOrder(['dk-1201', '2x1', 'dk-1209']).map((size) => size.key);
  assert.deepEqual(keys.slice(0, 3), ['2x1', 'dk-1201', 'dk-1209']);
  assert.equal(keys.at(-1), 'custom');
  assert.equal(new Set(keys).size, LABEL_SIZES.length);
  assert.deepEqual(
    sizesInOrder().map((size) => size.key),
    LABEL_SIZES.map((size) => size.key),
  );
});
