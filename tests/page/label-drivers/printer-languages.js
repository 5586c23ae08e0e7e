// Decoders of what the label drivers send to a printer, each into a bitmap:
// { width, height, dpi?, ink: Uint8Array of width × height, 1 where the
// printer lays a dot }. They understand the subset of each language that
// CUPS's label drivers write, and throw on anything else.

function bitmap(width, height) {
  return { width, height, ink: new Uint8Array(width * height) };
}

// Bits of packed rows, most significant bit first, into the bitmap's ink.
function setPackedRow(map, y, bytes, inkBit) {
  for (let x = 0; x < map.width; x++) {
    const bit = (bytes[x >> 3] >> (7 - (x & 7))) & 1;
    map.ink[y * map.width + x] = bit === inkBit ? 1 : 0;
  }
}

// ZPL: one stored graphic "~DGR:CUPS.GRF,<total bytes>,<bytes per row>,"
// in ZPL's compressed hexadecimal, printed at the origin of a label that is
// ^PW dots wide. In the data, "G" to "Y" repeat the next digit 1 to 19
// times and "g" to "z" 20 to 400 times; "," ends a row with zeros, "!" with
// ones, and ":" repeats the row before.
export function decodeZpl(data) {
  const text = data.toString('latin1');
  const graphic = /~DGR:CUPS\.GRF,(\d+),(\d+),/.exec(text);
  const labelWidth = /\^PW(\d+)/.exec(text);
  if (!graphic || !labelWidth || !text.includes('^XGR:CUPS.GRF,1,1^FS')) throw new Error('not a CUPS ZPL label');
  const total = Number(graphic[1]);
  const perRow = Number(graphic[2]);
  const rows = total / perRow;
  const map = bitmap(Number(labelWidth[1]), rows);
  const digitsPerRow = perRow * 2;
  let at = graphic.index + graphic[0].length;
  let previous = '0'.repeat(digitsPerRow);
  for (let y = 0; y < rows; y++) {
    let row = '';
    let count = 0;
    for (;;) {
      const c = text[at++];
      if (c === undefined || c === '^') throw new Error(`ZPL graphic ends in row ${y}`);
      if (c === ':' && row === '' && count === 0) {
        row = previous;
        break;
      }
      if (c >= 'G' && c <= 'Y') count += c.charCodeAt(0) - 'G'.charCodeAt(0) + 1;
      else if (c >= 'g' && c <= 'z') count += (c.charCodeAt(0) - 'g'.charCodeAt(0) + 1) * 20;
      else if (/[0-9A-F]/.test(c)) {
        row += c.repeat(count || 1);
        count = 0;
      } else if (c === ',' || c === '!') {
        row = row.padEnd(digitsPerRow, c === ',' ? '0' : 'F');
        break;
      } else if (c === '\n' || c === '\r') continue;
      else throw new Error(`unexpected ZPL character ${JSON.stringify(c)} in row ${y}`);
      if (row.length >= digitsPerRow) break;
    }
    if (row.length !== digitsPerRow) throw new Error(`ZPL row ${y} has ${row.length} digits, not ${digitsPerRow}`);
    setPackedRow(map, y, Buffer.from(row, 'hex'), 1);
    previous = row;
  }
  return map;
}

// EPL2: "q<width in dots>" and one "GW0,<y>,<bytes>,1" line per row that
// has ink, followed by that many bytes, where a 0 bit is a dot. The label's
// length is the printer's own (it senses the gap), so the rows run to the
// last one sent, and `height` says how many the caller expects.
export function decodeEpl2(data, height) {
  const text = data.toString('latin1');
  const width = /\nq(\d+)\n/.exec(text);
  if (!width || !/\nP1\n/.test(text)) throw new Error('not a CUPS EPL2 label');
  const map = bitmap(Number(width[1]), height);
  const line = /GW0,(\d+),(\d+),1\n/g;
  let match;
  let lastRow = -1;
  while ((match = line.exec(text))) {
    const y = Number(match[1]);
    const bytes = Number(match[2]);
    if (y >= height) throw new Error(`EPL2 row ${y} lies beyond a ${height}-row label`);
    const start = match.index + match[0].length;
    setPackedRow(map, y, data.subarray(start, start + bytes), 0);
    line.lastIndex = start + bytes;
    lastRow = Math.max(lastRow, y);
  }
  map.lastRow = lastRow;
  return map;
}

// PWG raster (a driverless printer's own format): "RaS2", then one
// 1796-byte header per page (resolution at 276, cupsWidth and cupsHeight at
// 372 and 376, bits per pixel at 388, bytes per line at 392, big-endian),
// then the page's lines: a line-repeat count, and runs where n < 128 repeats
// the next pixel n + 1 times, n > 128 copies 257 - n pixels, and 128 fills
// the rest of the line with white. Only the first page is decoded.
export function decodePwgRaster(data) {
  if (data.toString('latin1', 0, 4) !== 'RaS2') throw new Error('not a PWG raster');
  const header = 4;
  const dpi = data.readUInt32BE(header + 276);
  const width = data.readUInt32BE(header + 372);
  const height = data.readUInt32BE(header + 376);
  const bitsPerPixel = data.readUInt32BE(header + 388);
  const bytesPerLine = data.readUInt32BE(header + 392);
  if (bitsPerPixel !== 1 && bitsPerPixel !== 8) throw new Error(`unsupported ${bitsPerPixel} bits per pixel`);
  // Runs count in bytes for both depths: one grey pixel, or eight one-bit ones.
  const pixelBytes = 1;
  const white = bitsPerPixel === 8 ? 0xff : 0x00;
  const map = bitmap(width, height);
  map.dpi = dpi;
  let at = header + 1796;
  for (let y = 0; y < height;) {
    const repeat = data[at++] + 1;
    const line = Buffer.alloc(bytesPerLine, white);
    let x = 0;
    while (x < bytesPerLine) {
      const n = data[at++];
      if (n === 128) break;
      if (n < 128) {
        line.fill(data.subarray(at, at + pixelBytes), x, x + (n + 1) * pixelBytes);
        at += pixelBytes;
        x += (n + 1) * pixelBytes;
      } else {
        const count = (257 - n) * pixelBytes;
        data.copy(line, x, at, at + count);
        at += count;
        x += count;
      }
    }
    for (let r = 0; r < repeat && y < height; r++, y++) {
      if (bitsPerPixel === 1) setPackedRow(map, y, line, 1);
      else for (let px = 0; px < width; px++) map.ink[y * width + px] = line[px] < 128 ? 1 : 0;
    }
  }
  return map;
}
