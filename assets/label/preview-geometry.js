// Sizes of the on-screen mock-up and of the raster preview image.

import { fontScaleFactor } from './design-record.js';

// Pixels per inch for a w × h inch label in a preview area whose width
// inside its border (padding included) is `areaInnerWidth`.
export function previewScale(width, height, areaInnerWidth) {
  return Math.min(150, Math.max(280, areaInnerWidth - 36) / width, 260 / height);
}

export function paperPadding(scale) {
  return Math.max(3, 0.09 * scale);
}

const LINE_FONTS = {
  company: { min: 7, max: 20, multiplier: () => 0.12 },
  // Short labels need a smaller buyer line to leave room for the others.
  buyer: { min: 10, max: 38, multiplier: (shorterSide) => (shorterSide <= 1.25 ? 0.21 : 0.28) },
  number: { min: 7, max: 24, multiplier: () => 0.13 },
  item: { min: 7, max: 22, multiplier: () => 0.115 },
  order: { min: 10, max: 23, multiplier: () => 0.15 },
  time: { min: 7, max: 14, multiplier: () => 0.085 },
};

// Starting font size in pixels of a mock-up line, before fitting.
export function previewFontSize(lineKey, scale, dims, design) {
  const font = LINE_FONTS[lineKey];
  const multiplier = font.multiplier(Math.min(dims.width, dims.height));
  return Math.min(Math.max(scale * multiplier * fontScaleFactor(design), font.min), font.max);
}

// Smallest size the fitting steps go down to.
export const PREVIEW_MIN_FONT = 7;

// One step of the width pass: the line's new size, or null when the line is
// already at the smallest size and the pass stops for it.
export function shrinkForWidth(size) {
  return size <= PREVIEW_MIN_FONT ? null : Math.max(PREVIEW_MIN_FONT, size * 0.96);
}

// One step of the height pass for one line; a line at or below the smallest
// size keeps its size.
export function shrinkForHeight(size) {
  return size > PREVIEW_MIN_FONT ? Math.max(PREVIEW_MIN_FONT, size * 0.97) : size;
}
