// Which characters of a label's text are tested for a glyph, and the warning
// that names the text that cannot print.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import { glyphCandidates, unprintableText } from '../../../assets/label/glyph-coverage.js';
import { TEXT_FAMILY } from '../../../assets/label/raster-layout.js';

test('each drawn character is tested once; spaces, joiners, selectors and combining marks are not tested alone', () => {
  assert.deepEqual(glyphCandidates('Ann  Ann'), ['A', 'n']);
  // A family emoji: three people joined by ZWJ, with a presentation selector.
  assert.deepEqual(glyphCandidates('👨\u200D👩\u200D👧\uFE0F'), ['👨', '👩', '👧']);
  // Devanagari "कि": the vowel sign is a combining mark, drawn with its letter.
  assert.deepEqual(glyphCandidates('कि'), ['क']);
  assert.deepEqual(glyphCandidates('e\u0301\t\n'), ['e']);
  assert.deepEqual(glyphCandidates(null), []);
});

test('the warning names each line that has characters without a glyph, and is empty when all print', () => {
  const missing = new Set(['ก', 'ข', '𓀀']);
  const hasGlyph = (char) => !missing.has(char);
  const lines = [
    { key: 'company', text: 'Coins & Co' },
    { key: 'buyer', text: 'สมชาย ขาย' },
    { key: 'item', text: 'Scarab 𓀀 lot' },
  ];
  assert.equal(
    unprintableText(lines, hasGlyph),
    'Cannot print (no font has these characters; they print as boxes): ข in the buyer; 𓀀 in the item.',
  );
  assert.equal(unprintableText([{ key: 'buyer', text: 'Ann' }], hasGlyph), '');
});

test("the label's Latin family is named, so that the system's default sans-serif does not decide it", () => {
  assert.equal(TEXT_FAMILY, '"Parcelo Label Symbols", "DejaVu Sans", "Noto Sans Symbols2", sans-serif');
});
