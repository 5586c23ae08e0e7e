// Whether the label's fonts draw a character, tested on a small canvas: a
// character that no font has is drawn as the font's missing-glyph box, the
// same box as a code point that Unicode has not assigned. Each character is
// tested once per page.

import { lineFont } from '../label/raster-layout.js';
import { unprintableText } from '../label/glyph-coverage.js';
import { loadLabelFonts } from './label-renderer.js';

const SIZE = 40;
const WIDTH = 3 * SIZE;
const HEIGHT = 2 * SIZE;
// Unassigned in Unicode: no font has a glyph for it.
const UNASSIGNED = '\u0378';

let context = null;
let box = null;
const known = new Map();

function drawn(char) {
  context.clearRect(0, 0, WIDTH, HEIGHT);
  context.fillText(char, SIZE / 2, (3 * SIZE) / 2);
  return context.getImageData(0, 0, WIDTH, HEIGHT).data;
}

function sameDrawing(a, b) {
  for (let i = 3; i < a.length; i += 4) if (a[i] !== b[i]) return false;
  return true;
}

function hasGlyph(char) {
  if (known.has(char)) return known.get(char);
  if (!context) {
    const canvas = document.createElement('canvas');
    canvas.width = WIDTH;
    canvas.height = HEIGHT;
    context = canvas.getContext('2d', { willReadFrequently: true });
    context.font = lineFont(400, SIZE);
    context.fillStyle = '#000';
    box = drawn(UNASSIGNED);
  }
  const found = !sameDrawing(drawn(char), box);
  known.set(char, found);
  return found;
}

let fontsLoaded = false;
let loading = null;
const toldWhenLoaded = new Set();

// The warning for `lines` ([{ key, text }]), or '' when all of it prints.
// Until the label's symbol face has loaded (emoji would be tested against
// the wrong font) the answer is '' and `onFontsLoaded` is called once they
// have, to test again.
export function unprintableLabelText(lines, onFontsLoaded) {
  if (!fontsLoaded) {
    if (onFontsLoaded) toldWhenLoaded.add(onFontsLoaded);
    loading ??= loadLabelFonts().then(() => {
      fontsLoaded = true;
      for (const callback of toldWhenLoaded) callback();
      toldWhenLoaded.clear();
    });
    return '';
  }
  return unprintableText(lines, hasGlyph);
}
