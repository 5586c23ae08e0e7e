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

// DYMO LabelWriter, as CUPS's sample DYMO driver and Debian's LabelWriter
// driver write it: ESC commands, and one line of dots for each SYN (0x16,
// the line's bytes as they are) or ETB (0x17, runs of dots: bit 7 is the
// colour, 1 for ink, the low seven bits one less than the run's length).
// "ESC L n1 n2" gives the label's length in lines, "ESC D n" the bytes of a
// line, "ESC B n" the white bytes before it, "ESC f 1 n" feeds n white
// lines, "ESC E" and "ESC G" end the label. The lines cover the medium's
// printable area from its top; Debian's driver leaves out the white lines
// and columns after the last ink. The bitmap's `labelLength` is ESC L's.
export function decodeDymo(data) {
  const rows = [];
  let bytesPerLine = 0;
  let tab = 0;
  let at = 0;
  let ended = false;
  let labelLength = null;
  while (at < data.length && !ended) {
    const code = data[at];
    if (code === 0x1b) {
      const command = String.fromCharCode(data[at + 1]);
      if (command === 'L') labelLength = data.readUInt16BE(at + 2);
      else if (command === 'D') bytesPerLine = data[at + 2];
      else if (command === 'B') tab = data[at + 2];
      else if (command === 'f') for (let n = 0; n < data[at + 3]; n++) rows.push(null);
      else if (command === 'E' || command === 'G') ended = rows.length > 0;
      // ESC with one argument byte, two, three (f), or none (@, e, h, A: a
      // status request, and ESC ESC, which synchronises).
      at += { D: 3, B: 3, q: 3, L: 4, Q: 4, f: 4 }[command] ?? 2;
    } else if (code === 0x16) {
      rows.push({ tab, bytes: data.subarray(at + 1, at + 1 + bytesPerLine) });
      at += 1 + bytesPerLine;
    } else if (code === 0x17) {
      const line = Buffer.alloc(bytesPerLine);
      let dot = 0;
      at += 1;
      while (dot < bytesPerLine * 8) {
        const run = data[at++];
        const length = (run & 0x7f) + 1;
        if (run & 0x80) for (let i = dot; i < dot + length; i++) line[i >> 3] |= 0x80 >> (i & 7);
        dot += length;
      }
      rows.push({ tab, bytes: line });
    } else {
      throw new Error(`unexpected DYMO byte ${code} at ${at}`);
    }
  }
  const width = Math.max(8, ...rows.map((row) => (row ? (row.tab + row.bytes.length) * 8 : 0)));
  const map = bitmap(width, rows.length);
  map.labelLength = labelLength;
  rows.forEach((row, y) => {
    if (!row) return;
    const line = Buffer.alloc(width / 8);
    row.bytes.copy(line, row.tab);
    setPackedRow(map, y, line, 1);
  });
  return map;
}

// Brother QL raster, as the ptouch driver writes it: NULs that reset the
// printer, "ESC @", "ESC i …" settings ("ESC i z" with ten bytes of media
// and line count, "ESC i d" with two of margin, others with one, "ESC i S"
// with none), "M n" for the compression, then one raster line per "g 0 n"
// (n bytes, run-length coded with compression 2, as in TIFF) or "Z" (an empty
// line), ended by a form feed (0x0C) or 0x1A. A line runs across the whole
// print head, 90 bytes, from its far end: the decoded bitmap is turned the
// way the label reads, and where the roll lies on the head is left to the
// caller.
export function decodeBrotherQl(data) {
  let at = 0;
  while (at < data.length && data[at] === 0) at++;
  const rows = [];
  let compressed = false;
  let ended = false;
  const headBytes = 90;
  const argumentBytes = { z: 10, d: 2, S: 0 };
  while (at < data.length && !ended) {
    const code = data[at];
    if (code === 0x1b && data[at + 1] === 0x40) {
      at += 2;
    } else if (code === 0x1b && data[at + 1] === 0x69) {
      at += 3 + (argumentBytes[String.fromCharCode(data[at + 2])] ?? 1);
    } else if (code === 0x4d) {
      compressed = data[at + 1] === 2;
      at += 2;
    } else if (code === 0x67) {
      const length = data[at + 2];
      const packed = data.subarray(at + 3, at + 3 + length);
      rows.push(compressed ? unpackBits(packed, headBytes) : Buffer.from(packed));
      at += 3 + length;
    } else if (code === 0x5a) {
      rows.push(Buffer.alloc(headBytes));
      at += 1;
    } else if (code === 0x0c || code === 0x1a) {
      ended = true;
    } else {
      throw new Error(`unexpected Brother QL byte ${code} at ${at}`);
    }
  }
  const map = bitmap(headBytes * 8, rows.length);
  rows.forEach((row, y) => {
    for (let x = 0; x < map.width; x++) {
      const col = map.width - 1 - x;
      map.ink[y * map.width + x] = (row[col >> 3] >> (7 - (col & 7))) & 1;
    }
  });
  return map;
}

// TIFF PackBits: a byte n ≥ 0 copies the next n + 1 bytes, n < 0 repeats the
// next byte 1 − n times.
function unpackBits(packed, length) {
  const out = Buffer.alloc(length);
  let at = 0;
  let written = 0;
  while (at < packed.length && written < length) {
    const n = (packed[at++] << 24) >> 24;
    if (n >= 0) {
      packed.copy(out, written, at, at + n + 1);
      at += n + 1;
      written += n + 1;
    } else {
      out.fill(packed[at++], written, written + 1 - n);
      written += 1 - n;
    }
  }
  return out;
}
