// The label sizes the operator can choose, and the label's dimensions in inches.

export const DEFAULT_SIZE = '2x1';

// In the order the size select offers them: the plain sizes, then the rolls
// sellers buy, named after them with their printer family and drawn the way
// the label is read (a DYMO 30252 address roll, listed by its driver as
// 1.125 × 3.5 in, is a 3.5 × 1.125 in label printed turned).
export const LABEL_SIZES = [
  { key: '2x1', text: '2 × 1 in — default', width: 2, height: 1 },
  { key: '3x2', text: '3 × 2 in', width: 3, height: 2 },
  { key: '2.25x1.25', text: '2.25 × 1.25 in', width: 2.25, height: 1.25 },
  { key: '2x2', text: '2 × 2 in', width: 2, height: 2 },
  { key: '4x2', text: '4 × 2 in', width: 4, height: 2 },
  { key: '4x6', text: '4 × 6 in', width: 4, height: 6 },
  { key: '1x1', text: '1 × 1 in', width: 1, height: 1 },
  { key: '3x1', text: '3 × 1 in', width: 3, height: 1 },
  { key: 'dymo-30252', text: 'DYMO 30252 address — 1.125 × 3.5 in', width: 3.5, height: 1.125, family: 'DYMO' },
  { key: 'dymo-30334', text: 'DYMO 30334 — 2.25 × 1.25 in', width: 2.25, height: 1.25, family: 'DYMO' },
  { key: 'dymo-30336', text: 'DYMO 30336 — 1 × 2.125 in', width: 2.125, height: 1, family: 'DYMO' },
  { key: 'dymo-30256', text: 'DYMO 30256 shipping — 2.3125 × 4 in', width: 4, height: 2.3125, family: 'DYMO' },
  { key: 'dymo-1744907', text: 'DYMO 1744907 (4XL) — 4 × 6 in', width: 4, height: 6, family: 'DYMO' },
  { key: 'dk-1201', text: 'Brother DK-1201 — 1.1 × 3.5 in', width: 3.5, height: 1.1, family: 'Brother' },
  { key: 'dk-1209', text: 'Brother DK-1209 — 2.4 × 1.1 in', width: 2.4, height: 1.1, family: 'Brother' },
  { key: 'custom', text: 'Custom size', width: null, height: null },
];

export const CUSTOM_SIZE = 'custom';

// The size rows with those of `ownKeys` (the sizes a printer offers as its
// own) first, each group in table order, and the custom size last.
export function sizesInOrder(ownKeys = []) {
  const own = new Set(ownKeys);
  const fixed = LABEL_SIZES.filter((size) => size.key !== CUSTOM_SIZE);
  return [
    ...fixed.filter((size) => own.has(size.key)),
    ...fixed.filter((size) => !own.has(size.key)),
    ...LABEL_SIZES.filter((size) => size.key === CUSTOM_SIZE),
  ];
}
export const CUSTOM_MIN_INCHES = 0.5;
export const CUSTOM_MAX_INCHES = 8;
export const CUSTOM_DEFAULT_WIDTH = 2.5;
export const CUSTOM_DEFAULT_HEIGHT = 1.5;

export function isSizeKey(key) {
  return LABEL_SIZES.some((size) => size.key === key);
}

// A stored size that this version does not know falls back to the default,
// so an old or hand-edited value never leaves the page without a label size.
export function sizeKeyOrDefault(key) {
  return isSizeKey(key) ? key : DEFAULT_SIZE;
}

function customInches(value, fallback) {
  let inches = Number(value);
  if (inches === 0 || Number.isNaN(inches)) inches = fallback;
  return Math.min(CUSTOM_MAX_INCHES, Math.max(CUSTOM_MIN_INCHES, inches));
}

// Width and height in inches of the label of `sizeKey`; the custom size takes
// them from the design record. The clamp, not the inputs' min and max, binds.
export function dimensions(sizeKey, design) {
  if (sizeKey === CUSTOM_SIZE) {
    return {
      width: customInches(design?.width, CUSTOM_DEFAULT_WIDTH),
      height: customInches(design?.height, CUSTOM_DEFAULT_HEIGHT),
    };
  }
  const size = LABEL_SIZES.find((row) => row.key === sizeKey) ?? LABEL_SIZES[0];
  return { width: size.width, height: size.height };
}

// A word for a custom size that the label cannot take as typed: which
// dimension, and what the label uses instead ('' when it uses what was
// typed, or when a field is empty and the default applies).
export function customSizeNotice(design) {
  const notes = [];
  for (const [field, fallback, extent] of [
    ['width', CUSTOM_DEFAULT_WIDTH, 'wide'],
    ['height', CUSTOM_DEFAULT_HEIGHT, 'high'],
  ]) {
    const typed = design?.[field];
    if (typeof typed !== 'number' || !Number.isFinite(typed)) continue;
    const used = customInches(typed, fallback);
    if (used === typed) continue;
    const name = field === 'width' ? 'Width' : 'Height';
    notes.push(
      `${name} ${typed} in is outside ${CUSTOM_MIN_INCHES}–${CUSTOM_MAX_INCHES} in: the label is ${used} in ${extent}.`,
    );
  }
  return notes.join(' ');
}
