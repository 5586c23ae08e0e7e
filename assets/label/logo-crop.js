// Trimming a logo to its visible mark before it is fitted into its box, so
// near-white or nearly transparent margins do not make the mark tiny.

// Pixels are read as signed 32-bit words (small integers to the engine, where
// unsigned ones above 2^31 would be doubles), four times fewer reads than
// bytes; where each channel sits in the word depends on the byte order.
const LITTLE_ENDIAN = new Uint8Array(new Uint32Array([1]).buffer)[0] === 1;
const [RED, GREEN, BLUE, ALPHA] = LITTLE_ENDIAN ? [0, 8, 16, 24] : [24, 16, 8, 0];

// A pixel is visible when it is opaque enough (alpha above 30) and not
// near-white (one of red, green and blue below 225). Plain white (all bits
// set) and fully transparent pixels, what margins are made of, are ruled out
// first.
function isVisible(pixel) {
  return (
    pixel !== -1 &&
    pixel !== 0 &&
    ((pixel >>> ALPHA) & 0xff) > 30 &&
    (((pixel >>> RED) & 0xff) < 225 || ((pixel >>> GREEN) & 0xff) < 225 || ((pixel >>> BLUE) & 0xff) < 225)
  );
}

function rowHasVisible(words, row, width) {
  for (let at = row * width, end = at + width; at < end; at++) if (isVisible(words[at])) return true;
  return false;
}

// Bounding box {left, top, right, bottom} (inclusive) of the visible pixels
// of an RGBA image, or null when none is visible. Rows and columns are
// scanned from the edges inwards, so mostly the margins are read.
export function visibleBounds(rgba, width, height) {
  const count = width * height;
  const words =
    rgba.byteOffset % 4 === 0
      ? new Int32Array(rgba.buffer, rgba.byteOffset, count)
      : new Int32Array(Uint8Array.from(rgba.subarray(0, count * 4)).buffer);

  let top = 0;
  while (top < height && !rowHasVisible(words, top, width)) top++;
  if (top === height) return null;
  let bottom = height - 1;
  while (bottom > top && !rowHasVisible(words, bottom, width)) bottom--;

  let left = width;
  let right = -1;
  for (let y = top; y <= bottom; y++) {
    const row = y * width;
    for (let x = 0; x < left; x++) {
      if (isVisible(words[row + x])) {
        left = x;
        break;
      }
    }
    for (let x = width - 1; x > right; x--) {
      if (isVisible(words[row + x])) {
        right = x;
        break;
      }
    }
  }
  return { left, top, right, bottom };
}

// Where the cropped mark goes: scaled (up or down) to fit the box, centred.
export function fitCroppedLogo(bounds, box) {
  const sw = bounds.right - bounds.left + 1;
  const sh = bounds.bottom - bounds.top + 1;
  const ratio = Math.min(box.width / sw, box.height / sh);
  const dw = sw * ratio;
  const dh = sh * ratio;
  return {
    sx: bounds.left,
    sy: bounds.top,
    sw,
    sh,
    dx: box.x + (box.width - dw) / 2,
    dy: box.y + (box.height - dh) / 2,
    dw,
    dh,
  };
}
