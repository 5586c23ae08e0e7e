// Trimming a logo to its visible mark before it is fitted into its box, so
// near-white or nearly transparent margins do not make the mark tiny.

// Bounding box {left, top, right, bottom} (inclusive) of the visible pixels
// of an RGBA image, or null when none is visible. A pixel is visible when it
// is opaque enough (alpha above 30) and not near-white (a channel below 225).
export function visibleBounds(rgba, width, height) {
  const visible = (offset) =>
    rgba[offset + 3] > 30 && Math.min(rgba[offset], rgba[offset + 1], rgba[offset + 2]) < 225;
  let top = -1;
  for (let y = 0; y < height && top < 0; y++) {
    for (let x = 0; x < width; x++) {
      if (visible((y * width + x) * 4)) {
        top = y;
        break;
      }
    }
  }
  if (top < 0) return null;
  let bottom = top;
  for (let y = height - 1; y > top; y--) {
    let found = false;
    for (let x = 0; x < width; x++) {
      if (visible((y * width + x) * 4)) {
        found = true;
        break;
      }
    }
    if (found) {
      bottom = y;
      break;
    }
  }
  let left = width;
  let right = -1;
  for (let y = top; y <= bottom; y++) {
    const row = y * width;
    for (let x = 0; x < left; x++) {
      if (visible((row + x) * 4)) {
        left = x;
        break;
      }
    }
    for (let x = width - 1; x > right; x--) {
      if (visible((row + x) * 4)) {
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
