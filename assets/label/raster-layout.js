// Geometry of the printed label at 300 dots per inch: where the logo and each
// text line go, and at what size. Pure: text is measured by the function the
// caller passes, so the same layout runs on a canvas and in unit tests.

import { fontScaleFactor } from './design-record.js';
import { BRAND_FOOTER_TEXT } from './label-content.js';

export const DPI = 300;

// Nearest integer, halves up. Products like 300 × 0.035 carry binary noise
// (10.500000000000002); it is dropped first so the rule acts on the decimal.
export function roundHalfUp(value) {
  return Math.floor(Number(value.toFixed(9)) + 0.5);
}

export const RASTER = Object.freeze({
  pad: roundHalfUp(DPI * 0.09),
  gap: roundHalfUp(DPI * 0.035),
  footerHeight: Math.max(33, roundHalfUp(DPI * 0.13)),
  compactLogoSpacing: roundHalfUp(DPI * 0.075),
  firstLineExtra: roundHalfUp(DPI * 0.025),
  lineSpacing: 1.32,
  heightReserve: 1.25,
  minTextSize: 9,
  // 6 pt: the smallest text that a 203 dpi thermal printer still prints
  // legibly. A line too wide for its slot shrinks down to this size at most.
  legibleTextSize: roundHalfUp((DPI * 6) / 72),
  footerFontSize: Math.max(25, roundHalfUp(DPI * 0.075)),
  footerLift: Math.max(18, roundHalfUp(DPI * 0.065)),
  jpegQuality: 0.94,
});

// Emoji and pictographs come from a monochrome symbol font, so that they
// print as dark glyphs: a colour emoji font, which a desktop may prefer,
// ignores the fill colour and a one-bit printer dithers its colours into a
// smudge. The face covers only those ranges; pictographs newer than Symbola
// come from Noto's monochrome symbols. Latin, Greek and Cyrillic come from
// the label's own family, named so that the system's choice of default
// sans-serif never changes a label; every other script falls back to the
// Noto family the package brings for it (Arabic, Thai, Devanagari, CJK, ...).
export const SYMBOL_FACE = Object.freeze({
  family: 'Parcelo Label Symbols',
  source: 'local("Symbola")',
  unicodeRange: 'U+200D, U+2300-23FF, U+2600-27BF, U+2B00-2BFF, U+FE0E-FE0F, U+1F000-1FAFF',
});
export const LATIN_FAMILY = 'DejaVu Sans';
export const SYMBOLS_FAMILY = 'Noto Sans Symbols2';
export const TEXT_FAMILY = `"${SYMBOL_FACE.family}", "${LATIN_FAMILY}", "${SYMBOLS_FAMILY}", sans-serif`;

// The emoji presentation selector asks for a colour glyph, and a browser
// honours it by passing over the symbol face. A label prints every emoji
// as text, so the selector is dropped before the line is measured.
const EMOJI_PRESENTATION = /\uFE0F/gu;
export function textPresentation(text) {
  return text.replace(EMOJI_PRESENTATION, '');
}
export const FOOTER_FONT = `700 ${RASTER.footerFontSize}px Arial,"${LATIN_FAMILY}",sans-serif`;
export const ELLIPSIS = '…';

const LINE_STYLES = {
  company: { weight: 700, base: 14 },
  buyer: { weight: 900, base: 26 },
  // Bold and a little larger than the item, for a packer sorting bags.
  number: { weight: 800, base: 16 },
  item: { weight: 400, base: 14 },
  time: { weight: 400, base: 9 },
};

export function lineFont(weight, size) {
  return `${weight} ${size}px ${TEXT_FAMILY}`;
}

export function canvasSize(dims) {
  return { width: roundHalfUp(dims.width * DPI), height: roundHalfUp(dims.height * DPI) };
}

// The logo box for `layout` and the text area left beside, above or below it.
export function logoAndTextArea(W, H, layout, hasLogo) {
  const { pad, gap, footerHeight, compactLogoSpacing } = RASTER;
  const text = { x: pad, y: pad, width: W - 2 * pad, height: H - 2 * pad - footerHeight };
  if (!hasLogo) return { text, logo: null };
  if (layout === 'split') {
    const logoWidth = roundHalfUp(W * 0.3);
    const logo = { x: W - pad - logoWidth, y: pad, width: logoWidth, height: text.height };
    return { text: { ...text, width: text.width - logoWidth - gap }, logo };
  }
  if (layout === 'stacked') {
    const logoHeight = roundHalfUp(H * 0.3);
    const logo = { x: pad, y: pad, width: W - 2 * pad, height: logoHeight };
    const shift = logoHeight + gap;
    return { text: { ...text, y: text.y + shift, height: text.height - shift }, logo };
  }
  // Compact, and any layout this version does not know.
  const logoHeight = roundHalfUp(H * 0.24);
  const logo = { x: pad, y: H - pad - footerHeight - logoHeight, width: W - 2 * pad, height: logoHeight };
  return { text: { ...text, height: text.height - logoHeight - compactLogoSpacing }, logo };
}

// Largest size from `slot` down to the legible size (or the slot, when that
// is smaller) at which `text` fits `maxWidth`; below that the text is cut and
// ends in "…". Characters are removed whole (code points), never half a
// surrogate pair.
export function fitLine(text, weight, slot, maxWidth, measure) {
  const smallest = Math.min(slot, RASTER.legibleTextSize);
  let size = slot;
  while (measure(text, lineFont(weight, size)) > maxWidth && size > smallest) size -= 1;
  const font = lineFont(weight, size);
  if (measure(text, font) <= maxWidth) return { text, size };
  const chars = Array.from(text);
  while (chars.length > 0 && measure(chars.join('') + ELLIPSIS, font) > maxWidth) chars.pop();
  return { text: chars.join('') + ELLIPSIS, size };
}

// The text area of a 2 × 1 in label without a logo, which the text sizes are
// made for. A larger label grows its text with its text area, by its height
// and by half again its width at most, so that a line still fits across it.
const REFERENCE_TEXT_AREA = Object.freeze({ width: 546, height: 207 });
const WIDTH_GROWTH_ALLOWANCE = 1.5;

export function textGrowth(area) {
  const byHeight = area.height / REFERENCE_TEXT_AREA.height;
  const byWidth = (WIDTH_GROWTH_ALLOWANCE * area.width) / REFERENCE_TEXT_AREA.width;
  return Math.max(1, Math.min(byHeight, byWidth));
}

// How many lines an item title may take before it shrinks: one on labels
// the size of the 2 × 1 in one, two on larger ones, three on tall ones.
export function itemLineLimit(growth, dims) {
  if (growth <= 1) return 1;
  return dims.height >= 4 ? 3 : 2;
}

// `text` broken at spaces into lines no wider than `maxWidth` in `font`; a
// word wider than that is broken between characters.
function wrapWords(text, font, maxWidth, measure) {
  const lines = [];
  let line = '';
  for (const word of text.split(/\s+/u).filter(Boolean)) {
    const joined = line ? `${line} ${word}` : word;
    if (measure(joined, font) <= maxWidth) {
      line = joined;
      continue;
    }
    if (line) lines.push(line);
    line = '';
    for (const char of Array.from(word)) {
      if (line && measure(line + char, font) > maxWidth) {
        lines.push(line);
        line = '';
      }
      line += char;
    }
  }
  if (line || lines.length === 0) lines.push(line);
  return lines;
}

// Like fitLine, over up to `maxLines` lines: the largest size from `slot`
// down at which the text wraps into that many lines, and at the smallest
// size the lines that fit, the last one ending in "…". Answers
// { lines: [text], size }.
export function fitLines(text, weight, slot, maxWidth, measure, maxLines) {
  if (maxLines <= 1) {
    const fitted = fitLine(text, weight, slot, maxWidth, measure);
    return { lines: [fitted.text], size: fitted.size };
  }
  const smallest = Math.min(slot, RASTER.legibleTextSize);
  for (let size = slot; ; size -= 1) {
    const lines = wrapWords(text, lineFont(weight, size), maxWidth, measure);
    if (lines.length <= maxLines) return { lines, size };
    if (size <= smallest) {
      const kept = lines.slice(0, maxLines);
      const last = fitLine(`${kept.pop()} ${lines.slice(maxLines).join(' ')}`, weight, size, maxWidth, measure);
      return { lines: [...kept, last.text], size };
    }
  }
}

// The whole layout of one label. `lines` are the label's text lines
// ({key, text, shown}); `measure(text, font)` returns a width in pixels.
export function rasterLayout({ dims, design, lines, hasLogo, measure }) {
  const { width: W, height: H } = canvasSize(dims);
  const layout = design.layout || 'split';
  const { text: area, logo } = logoAndTextArea(W, H, layout, hasLogo);
  const factor = fontScaleFactor(design);
  // The buyer and the item, what a packer reads, grow on a larger label.
  const growth = textGrowth(area);
  const itemLines = itemLineLimit(growth, dims);

  const shown = lines
    .filter((line) => line.shown)
    .map((line) => {
      const style = LINE_STYLES[line.key];
      const grows = line.key === 'buyer' || line.key === 'item';
      const nominal = roundHalfUp((style.base * factor * (grows ? growth : 1) * DPI) / 100);
      const rows = line.key === 'item' ? itemLines : 1;
      return { ...line, text: textPresentation(line.text), weight: style.weight, nominal, rows };
    });
  // The item's further lines are reserved for every order, like every slot.
  const nominalSum = shown.reduce((sum, line) => sum + line.nominal * line.rows, 0);
  const multiplier = Math.min(1, area.height / (nominalSum * RASTER.heightReserve));

  // Every order gets the same slots; only a line that overflows changes size.
  const slotted = shown.map((line) => {
    const slot = Math.max(RASTER.minTextSize, roundHalfUp(line.nominal * multiplier));
    return { ...line, slot, ...fitLines(line.text, line.weight, slot, area.width, measure, line.rows) };
  });

  const rowCount = (line) => Math.max(line.rows, line.lines.length);
  const total =
    slotted.reduce((sum, line) => sum + line.slot * RASTER.lineSpacing * rowCount(line), 0) + RASTER.firstLineExtra;
  let position = area.y + Math.max(0, (area.height - total) / 2);
  const placed = slotted.flatMap((line, index) => {
    const rows = line.lines.map((text, row) => {
      const top = position + row * line.slot * RASTER.lineSpacing + (line.slot - line.size) / 2;
      return { key: line.key, text, weight: line.weight, slot: line.slot, size: line.size, top };
    });
    position += line.slot * RASTER.lineSpacing * rowCount(line) + (index === 0 ? RASTER.firstLineExtra : 0);
    return rows;
  });

  const split = layout === 'split';
  return {
    width: W,
    height: H,
    textArea: area,
    logoBox: logo,
    multiplier,
    total,
    textAlign: split ? 'left' : 'center',
    textX: split ? area.x : area.x + area.width / 2,
    lines: placed,
    footer: { text: BRAND_FOOTER_TEXT, x: W / 2, baseline: H - RASTER.footerLift, font: FOOTER_FONT },
  };
}
