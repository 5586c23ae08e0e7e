// The label PDF's exact bytes, and the file name an export offers.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import { assembleLabelPdf, jpegFromDataUrl, NOT_JPEG } from '../../../assets/label/label-pdf.js';
import { exportFileName } from '../../../assets/label/export-name.js';
import { visibleBounds, fitCroppedLogo } from '../../../assets/label/logo-crop.js';

const fakeJpeg = (length) => Uint8Array.from({ length }, (_, i) => (i * 7 + 255) % 256);
const latin1 = (bytes) => Buffer.from(bytes).toString('latin1');

test('2 × 1 label PDF layout and offsets', () => {
  for (const length of [1, 9, 10, 54321]) {
    const jpeg = fakeJpeg(length);
    const pdf = assembleLabelPdf({ width: 2, height: 1 }, { width: 600, height: 300 }, jpeg);
    const text = latin1(pdf);
    const offsets = [1, 2, 3, 4, 5].map((n) => text.indexOf(`${n} 0 obj\n`));
    assert.deepEqual(offsets, [9, 58, 115, 244, 323]);
    const xref = 323 + 146 + String(length).length + length + 18;
    assert.equal(text.indexOf('xref\n'), xref);
    assert.ok(text.startsWith('%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n'));
    assert.ok(text.includes('/MediaBox [0 0 144 72]'));
    assert.ok(text.includes('4 0 obj\n<< /Length 30 >>\nstream\nq 144 0 0 72 0 0 cm /Im0 Do Q\nendstream\nendobj\n'));
    assert.ok(
      text.includes(
        `/Width 600 /Height 300 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode /Length ${length} >>\nstream\n`,
      ),
    );
    const jpegStart = text.indexOf('stream\n', 323) + 7;
    assert.deepEqual(pdf.subarray(jpegStart, jpegStart + length), jpeg);
    const table = offsets.map((o) => `${String(o).padStart(10, '0')} 00000 n \n`).join('');
    assert.ok(
      text.endsWith(
        `\nendstream\nendobj\nxref\n0 6\n0000000000 65535 f \n${table}trailer\n<< /Size 6 /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF`,
      ),
    );
    assert.ok(pdf.length - length < 700, 'structure under 700 bytes');
  }
});

test('media box and image size follow the label size', () => {
  const cases = [
    [{ width: 2.25, height: 1.25 }, { width: 675, height: 375 }, '0 0 162 90', 'q 162 0 0 90 0 0 cm'],
    [{ width: 4, height: 6 }, { width: 1200, height: 1800 }, '0 0 288 432', 'q 288 0 0 432 0 0 cm'],
    [{ width: 2.3, height: 1.1 }, { width: 690, height: 330 }, '0 0 165.6 79.2', 'q 165.6 0 0 79.2 0 0 cm'],
  ];
  for (const [dims, pixels, mediaBox, content] of cases) {
    const text = latin1(assembleLabelPdf(dims, pixels, fakeJpeg(100)));
    assert.ok(text.includes(`/MediaBox [${mediaBox}]`), mediaBox);
    assert.ok(text.includes(`${content} /Im0 Do Q\n`), content);
    assert.ok(text.includes(`/Width ${pixels.width} /Height ${pixels.height} `));
  }
});

test('export file names', () => {
  const cases = [
    [{ width: 2, height: 1 }, 'tolvane-label-2x1in-test.pdf'],
    [{ width: 2.25, height: 1.25 }, 'tolvane-label-225x125in-test.pdf'],
    [{ width: 2.5, height: 1.5 }, 'tolvane-label-25x15in-test.pdf'],
    [{ width: 4, height: 6 }, 'tolvane-label-4x6in-test.pdf'],
  ];
  for (const [dims, name] of cases) assert.equal(exportFileName(dims), name);
});

test('a logo is cropped to its visible pixels and fitted into its box', () => {
  // 6 × 4 image: white background, a faint grey pixel, a transparent black
  // pixel, and the mark (two dark pixels) at (2,1) and (4,2).
  const width = 6;
  const height = 4;
  const rgba = new Uint8Array(width * height * 4).fill(255);
  const put = (x, y, [r, g, b, a]) => rgba.set([r, g, b, a], (y * width + x) * 4);
  put(0, 0, [230, 230, 230, 255]);
  put(5, 3, [0, 0, 0, 30]);
  put(2, 1, [10, 240, 240, 255]);
  put(4, 2, [224, 250, 250, 31]);
  const bounds = visibleBounds(rgba, width, height);
  assert.deepEqual(bounds, { left: 2, top: 1, right: 4, bottom: 2 });
  // 3 × 2 crop into a 30 × 30 box: enlarged ten times, centred vertically.
  assert.deepEqual(fitCroppedLogo(bounds, { x: 100, y: 50, width: 30, height: 30 }), {
    sx: 2,
    sy: 1,
    sw: 3,
    sh: 2,
    dx: 100,
    dy: 55,
    dw: 30,
    dh: 20,
  });
  const unaligned = new Uint8Array(rgba.length + 1);
  unaligned.set(rgba, 1);
  assert.deepEqual(visibleBounds(unaligned.subarray(1), width, height), bounds);
  assert.equal(visibleBounds(new Uint8Array(16).fill(255), 2, 2), null);
  assert.equal(visibleBounds(new Uint8Array(16), 2, 2), null, 'fully transparent');
});

test('only a JPEG data URL that starts with the JPEG marker becomes the label image', () => {
  const dataUrl = (type, bytes) => `data:${type};base64,${Buffer.from(bytes).toString('base64')}`;
  const jpeg = [0xff, 0xd8, 0xff, 0xe0, 0, 16];
  assert.deepEqual(Array.from(jpegFromDataUrl(dataUrl('image/jpeg', jpeg))), jpeg);
  const refused = [
    dataUrl('image/png', [0x89, 0x50, 0x4e, 0x47, 13, 10, 26, 10]),
    dataUrl('image/png', jpeg),
    dataUrl('image/jpeg', [0x89, 0x50, 0x4e, 0x47]),
    dataUrl('image/jpeg', [0xff, 0xd8]),
    'data:image/jpeg;base64,%%%',
    'data:,',
    undefined,
  ];
  for (const url of refused) assert.throws(() => jpegFromDataUrl(url), { message: NOT_JPEG }, String(url));
});
