// The resolution a label's image is drawn at. By default 300 dots per inch,
// which any printer scales to its own. Many thermal printers have 203: scaled
// down to them, thin strokes turn grey and their dithering breaks them into
// dots. Drawn for such a printer, the label lies on the printer's own dots,
// in black and white only, and every stroke stays whole.

export const PRINT_RESOLUTION_KEY = 'parcelo-print-resolution-v1';
export const DEFAULT_PRINT_RESOLUTION = 300;
export const PRINT_RESOLUTIONS = [DEFAULT_PRINT_RESOLUTION, 203];

// The stored choice; anything else, or storage that cannot be read, is the
// default.
export function readPrintResolution(storage) {
  try {
    const stored = Number(storage.getItem(PRINT_RESOLUTION_KEY));
    return PRINT_RESOLUTIONS.includes(stored) ? stored : DEFAULT_PRINT_RESOLUTION;
  } catch {
    return DEFAULT_PRINT_RESOLUTION;
  }
}

// Throws when storage refuses; the choice then holds for this session only.
export function storePrintResolution(storage, dotsPerInch) {
  storage.setItem(PRINT_RESOLUTION_KEY, String(dotsPerInch));
}

// Pure black or white for a pixel of the given luminance (0 to 255). Slightly
// more than half grey counts as black: an edge pixel that the text covers
// mostly prints, so a stroke one dot wide keeps its dots.
export const BLACK_BELOW = 160;
export function isBlack(luminance) {
  return luminance < BLACK_BELOW;
}
