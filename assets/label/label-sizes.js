// The label sizes the operator can choose, and the label's dimensions in inches.

export const DEFAULT_SIZE = '2x1';

// In the order the size select offers them.
export const LABEL_SIZES = [
  { key: '2x1', text: '2 × 1 in — default', width: 2, height: 1 },
  { key: '3x2', text: '3 × 2 in', width: 3, height: 2 },
  { key: '2.25x1.25', text: '2.25 × 1.25 in', width: 2.25, height: 1.25 },
  { key: '2x2', text: '2 × 2 in', width: 2, height: 2 },
  { key: '4x2', text: '4 × 2 in', width: 4, height: 2 },
  { key: '4x6', text: '4 × 6 in', width: 4, height: 6 },
  { key: 'custom', text: 'Custom size', width: null, height: null },
];

export const CUSTOM_SIZE = 'custom';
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
