// The label as the printer lays it out, compared with the label's PDF
// rendered at the printer's resolution, and saved as a picture to look at.
import { execFile } from 'node:child_process';
import { mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { promisify } from 'node:util';

import { makePng } from '../harness/png.js';

const run = promisify(execFile);

// The PDF rendered by poppler at `dpi`, with ink where it is darker than
// mid-grey (what a one-bit printer would make of it).
export async function renderedLabel(pdf, dpi) {
  const folder = await mkdtemp(path.join(tmpdir(), 'parcelo-reference-'));
  try {
    await writeFile(path.join(folder, 'label.pdf'), pdf);
    await run('pdftoppm', ['-r', String(dpi), '-gray', '-singlefile', 'label.pdf', 'label'], { cwd: folder });
    const pgm = await readFile(path.join(folder, 'label.pgm'));
    const header = /^P5\s+(\d+)\s+(\d+)\s+255\s/.exec(pgm.toString('latin1', 0, 40));
    const width = Number(header[1]);
    const height = Number(header[2]);
    const pixels = pgm.subarray(header[0].length);
    const ink = new Uint8Array(width * height);
    for (let i = 0; i < ink.length; i++) ink[i] = pixels[i] < 128 ? 1 : 0;
    return { width, height, ink };
  } finally {
    await rm(folder, { recursive: true, force: true });
  }
}

// Ink inside a box, for comparing parts of two bitmaps.
export function inkCount(map, { x = 0, y = 0, width = map.width, height = map.height } = {}) {
  let count = 0;
  for (let row = y; row < Math.min(y + height, map.height); row++) {
    for (let col = x; col < Math.min(x + width, map.width); col++) count += map.ink[row * map.width + col];
  }
  return count;
}

function hasInkNear(map, x, y, radius) {
  for (let row = Math.max(0, y - radius); row <= Math.min(map.height - 1, y + radius); row++) {
    for (let col = Math.max(0, x - radius); col <= Math.min(map.width - 1, x + radius); col++) {
      if (map.ink[row * map.width + col]) return true;
    }
  }
  return false;
}

// The share of `from`'s ink that `to` has within `radius` dots: 1 when
// every dot of one has a dot of the other close by. A label scaled down,
// shifted, rotated or cut off loses most of its ink's partners.
export function inkFoundNear(from, to, radius = 2) {
  let inked = 0;
  let found = 0;
  for (let y = 0; y < from.height; y++) {
    for (let x = 0; x < from.width; x++) {
      if (!from.ink[y * from.width + x]) continue;
      inked++;
      if (hasInkNear(to, x, y, radius)) found++;
    }
  }
  return inked === 0 ? 1 : found / inked;
}

export async function savePng(map, file) {
  await writeFile(
    file,
    makePng(map.width, map.height, (x, y) => (map.ink[y * map.width + x] ? [0, 0, 0, 255] : [255, 255, 255, 255])),
  );
}

// Separate pieces of ink (dots touching side or corner belong together)
// inside a box: a glyph drawn whole is one piece or a few, a stroke broken
// into dots is many.
export function inkPieces(map, { x, y, width, height }) {
  const inBox = (col, row) => col >= x && col < x + width && row >= y && row < y + height;
  const seen = new Uint8Array(map.width * map.height);
  let pieces = 0;
  for (let row = y; row < y + height; row++) {
    for (let col = x; col < x + width; col++) {
      const start = row * map.width + col;
      if (!map.ink[start] || seen[start]) continue;
      pieces++;
      const stack = [start];
      seen[start] = 1;
      while (stack.length > 0) {
        const at = stack.pop();
        const cx = at % map.width;
        const cy = (at - cx) / map.width;
        for (let dy = -1; dy <= 1; dy++) {
          for (let dx = -1; dx <= 1; dx++) {
            const nx = cx + dx;
            const ny = cy + dy;
            const next = ny * map.width + nx;
            if (inBox(nx, ny) && map.ink[next] && !seen[next]) {
              seen[next] = 1;
              stack.push(next);
            }
          }
        }
      }
    }
  }
  return pieces;
}

// The part of a bitmap inside a box, as a bitmap of its own.
export function cropped(map, { x, y, width, height }) {
  const part = { width, height, ink: new Uint8Array(width * height) };
  for (let row = 0; row < height; row++) {
    for (let col = 0; col < width; col++) {
      const from = (y + row) * map.width + (x + col);
      if (y + row < map.height && x + col < map.width) part.ink[row * width + col] = map.ink[from];
    }
  }
  return part;
}

// A label printed turned, turned back upright: `turn` is the way it was
// turned onto the medium ('plus90' counter-clockwise, 'minus90' clockwise).
export function turnedBack(map, turn) {
  const upright = { width: map.height, height: map.width, ink: new Uint8Array(map.ink.length) };
  for (let y = 0; y < map.height; y++) {
    for (let x = 0; x < map.width; x++) {
      // Counter-clockwise put the label's (u, v) at (v, W - u); clockwise
      // at (H - v, u), W and H the upright label's width and height.
      const [u, v] = turn === 'plus90' ? [map.height - 1 - y, x] : [y, map.width - 1 - x];
      upright.ink[v * upright.width + u] = map.ink[y * map.width + x];
    }
  }
  return upright;
}
