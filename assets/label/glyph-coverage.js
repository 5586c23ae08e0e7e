// Which characters of a label's text its fonts cannot draw. A character
// without a glyph prints as a box, and a packer cannot read a buyer's name
// from boxes: the queue row and the preview say so before the label prints.
// Pure: the canvas test of one character is the caller's.

// Characters that draw nothing of their own: spaces, controls, joiners and
// variation selectors, and combining marks, which draw on the letter before
// them and are covered with it.
const DRAWS_NOTHING_ALONE = /^[\p{Z}\p{Cc}\p{Cf}\p{M}]$/u;

// The characters of `text` to test, each once, in order of appearance.
export function glyphCandidates(text) {
  const seen = new Set();
  for (const char of String(text ?? '')) {
    if (!DRAWS_NOTHING_ALONE.test(char)) seen.add(char);
  }
  return [...seen];
}

const FIELD_NAMES = {
  company: 'company name',
  buyer: 'buyer',
  number: 'buyer number',
  item: 'item',
  time: 'sale time',
};

// `lines` are [{ key, text }]; `hasGlyph(char)` answers whether the label's
// fonts draw it. Answers the warning, or '' when every character prints.
export function unprintableText(lines, hasGlyph) {
  const parts = [];
  for (const { key, text } of lines) {
    const missing = glyphCandidates(text).filter((char) => !hasGlyph(char));
    if (missing.length > 0) parts.push(`${missing.join(' ')} in the ${FIELD_NAMES[key] ?? key}`);
  }
  if (parts.length === 0) return '';
  return `Cannot print (no font has these characters; they print as boxes): ${parts.join('; ')}.`;
}
