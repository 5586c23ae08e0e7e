// Labels printed from the page's queue (the real application, the real page)
// through the label drivers that CUPS ships and a driverless label printer,
// seen as the printer sees them: what each received is decoded into a bitmap
// that must be the label's size in dots at the printer's resolution and hold
// the label as its PDF renders at that resolution, not scaled down, rotated
// or cut off.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdir } from 'node:fs/promises';

import { eventually, startParcelo, openBrowser } from '../harness/harness.js';
import {
  deliverRealOrders,
  pairingKey,
  postToBridge,
  realOrder,
  savedJob,
  storedQueue,
} from '../harness/order-bridge.js';
import { clickRowAction, queueStatus, waitForQueueReady, waitForRowState } from '../harness/page-watch.js';
import { cropped, inkCount, inkFoundNear, inkPieces, renderedLabel, savePng, turnedBack } from './label-bitmaps.js';
import { decodeBrotherQl, decodeDymo } from './printer-languages.js';
import { makePng, markOnWhite } from '../harness/png.js';
import { EVERY_SCRIPT } from '../harness/every-script.js';
import { cupsJobsOf } from '../printing/cups-queues.js';
import {
  DYMO_QUEUE,
  LABEL_PRINTERS,
  driverMedium,
  jobOptions,
  keptFiles,
  received,
  setUpLabelQueues,
  tearDownLabelQueues,
} from './label-queues.js';

const SIZES = [
  { key: '2x1', width: 2, height: 1 },
  { key: '2.25x1.25', width: 2.25, height: 1.25 },
  { key: '4x6', width: 4, height: 6 },
];
// Where a run leaves a picture of each decoded label, when asked to.
const pictures = process.env.PARCELO_LABEL_PICTURES;

let app;
let browser;
let page;
let key;
let nextOrder = 1;
const submissions = [];

before(async () => {
  await setUpLabelQueues();
  app = await startParcelo();
  key = await pairingKey(app.files);
  await postToBridge('/pairing', { key });
  browser = await openBrowser();
  page = await browser.context.newPage();
  page.on('request', (request) => {
    if (request.url().includes('/__parcelo/invoke/submit_label_pdf')) submissions.push(JSON.parse(request.postData()));
  });
  await page.goto(app.url);
  await waitForQueueReady(page);
  if (pictures) await mkdir(pictures, { recursive: true });
});
after(async () => {
  await browser?.close();
  await app?.stop();
  await tearDownLabelQueues();
});

// Prints one new order on `queue` at label size `sizeKey` with the queue's
// "Print label"; answers the stored job and the PDF that the page sent.
// A custom size is given as { width, height } in inches.
async function printOrder(queue, sizeKey, fields = {}) {
  const order = realOrder(nextOrder++, { buyer: 'SilverStacker77', item: '1921 Morgan Silver Dollar', ...fields });
  await deliverRealOrders(key, [order]);
  await waitForRowState(page, order.orderId, 'Pending');
  if (typeof sizeKey === 'object') {
    await page.selectOption('#size', 'custom');
    await page.fill('#width', String(sizeKey.width));
    await page.fill('#height', String(sizeKey.height));
  } else {
    await page.selectOption('#size', sizeKey);
  }
  await page.selectOption('#printer-select', queue);
  const sent = submissions.length;
  await clickRowAction(page, order.orderId, 'Print label');
  // A pointer resting on the list holds new rows back, as for a seller.
  await page.mouse.move(0, 0);
  return { order, sent };
}

async function printAndDecode(printer, size, fields) {
  const countBefore = printer.driverless ? (await keptFiles(printer.queue)).length : 0;
  const { order, sent } = await printOrder(printer.queue, size.key, fields);
  await waitForRowState(page, order.orderId, 'Completed');
  const job = (await storedQueue(app.files)).byId.get(order.orderId);
  const data = await eventually(() => received(printer, job.cupsJobId, countBefore), `${printer.queue}'s document`);
  const pdf = Buffer.from(submissions[sent].pdfBytes);
  const heightDots = Math.round(size.height * printer.dpi);
  return { bitmap: printer.decode(data, heightDots), pdf, heightDots };
}

for (const size of SIZES) {
  test(`a ${size.width} × ${size.height} in label arrives whole and full size at every label printer`, async () => {
    for (const printer of LABEL_PRINTERS) {
      const { bitmap, pdf, heightDots } = await printAndDecode(printer, size);
      const widthDots = Math.round(size.width * printer.dpi);
      const where = `${printer.queue}, ${size.key}`;
      if (pictures) await savePng(bitmap, `${pictures}/${printer.queue}-${size.key}.png`);
      // EPL rows are whole bytes wide; ZPL and PWG raster state the dots.
      const expectedWidth = printer.decode.name === 'decodeEpl2' ? Math.ceil(widthDots / 8) * 8 : widthDots;
      assert.deepEqual([bitmap.width, bitmap.height], [expectedWidth, heightDots], `${where}: size in dots`);
      if (printer.driverless) assert.equal(bitmap.dpi, printer.dpi, `${where}: resolution`);

      const reference = await renderedLabel(pdf, printer.dpi);
      assert.deepEqual([reference.width, reference.height], [widthDots, heightDots]);
      // Nearly every dot printed is where the label has ink, and nearly all
      // of the label's ink is printed: a label scaled, moved, turned or cut
      // off keeps well under nine tenths of either.
      const printedInPlace = inkFoundNear(bitmap, reference, 1);
      const labelPrinted = inkFoundNear(reference, bitmap, 1);
      assert.ok(printedInPlace > 0.97, `${where}: ${printedInPlace} of the printed dots lie on the label's ink`);
      assert.ok(labelPrinted > 0.97, `${where}: ${labelPrinted} of the label's ink was printed`);
    }
  });
}

// The DYMO driver offers named sizes only, none of them these, either way
// round: the page must refuse the label, naming the printer and the nearest
// size it has, and send nothing.
test('a DYMO printer without the label size gets no job, and the seller is told why', async () => {
  for (const size of SIZES) {
    const { order } = await printOrder(DYMO_QUEUE, size.key);
    await waitForRowState(page, order.orderId, 'Print failed');
    assert.match(
      await queueStatus(page),
      new RegExp(
        `^Print not submitted: Printer ${DYMO_QUEUE} cannot print ` +
          `${size.width} × ${size.height} in labels\\. Choose .+ \\([0-9.]+ × [0-9.]+ in\\)(, printed turned)?\\.$`,
      ),
    );
    await savedJob(app.files, order.orderId, (job) => job.status === 'failed', `${size.key}: the failed order saved`);
  }
  assert.equal(await cupsJobsOf(DYMO_QUEUE), '', 'CUPS holds no job for it');
  assert.deepEqual(await keptFiles(DYMO_QUEUE), [], 'the DYMO printer received nothing');
});

// The rolls of the label printers sellers own, through their real drivers:
// a label the roll takes only turned, and one it takes as designed, each
// printed from the queue and decoded from what the driver made.
const ROLLS = [
  { queue: 'DYMO_LabelWriter_450', decode: decodeDymo, size: 'dymo-30252', turned: true },
  { queue: 'DYMO_LabelWriter_450', decode: decodeDymo, size: 'dymo-30334', turned: false },
  { queue: 'Brother_QL_800', decode: decodeBrotherQl, size: 'dk-1201', turned: true, wholeHead: true },
  { queue: 'Brother_QL_800', decode: decodeBrotherQl, size: 'dk-1209', turned: false, wholeHead: true },
  { queue: DYMO_QUEUE, decode: decodeDymo, size: 'dymo-30252', turned: true },
  { queue: DYMO_QUEUE, decode: decodeDymo, size: { width: 2.25, height: 4 }, turned: false },
];
const ROLL_DPI = 300;

// The column where `part` lies in `map` (a bitmap as wide as a print head),
// by the columns' ink.
function columnOffset(map, part) {
  const columns = (bits) => {
    const sums = new Float64Array(bits.width);
    for (let y = 0; y < bits.height; y++) for (let x = 0; x < bits.width; x++) sums[x] += bits.ink[y * bits.width + x];
    return sums;
  };
  const whole = columns(map);
  const wanted = columns(part);
  let best = 0;
  let bestScore = -1;
  for (let offset = 0; offset + part.width <= map.width; offset++) {
    let score = 0;
    for (let x = 0; x < part.width; x++) score += Math.min(whole[offset + x], wanted[x]);
    if (score > bestScore) [best, bestScore] = [offset, score];
  }
  return best;
}

test('labels on DYMO LabelWriter and Brother QL rolls print whole, turned where the roll needs it', async () => {
  for (const roll of ROLLS) {
    const name = typeof roll.size === 'object' ? `${roll.size.width}x${roll.size.height}` : roll.size;
    const where = `${roll.queue}, ${name}`;
    const { order, sent } = await printOrder(roll.queue, roll.size, { buyer: 'Ann', item: 'Coin' });
    await waitForRowState(page, order.orderId, 'Completed');
    const sizeLine = await page.textContent('#printer-label-size');
    assert.equal(sizeLine.includes('prints turned'), roll.turned, `${where}: ${sizeLine}`);
    const job = (await storedQueue(app.files)).byId.get(order.orderId);
    const data = await eventually(() => received({ queue: roll.queue }, job.cupsJobId), `${where}: the document`);
    const keyword = /(?:^| )PageSize=(\S+)/.exec(await jobOptions(roll.queue, job.cupsJobId))?.[1];
    assert.ok(keyword, `${where}: CUPS chose a named size`);
    const medium = await driverMedium(roll.queue, keyword);

    // The PDF's page is the medium exactly, as the driver lists it.
    const submitted = submissions[sent];
    assert.ok(Math.abs(submitted.labelWidthInches * 72 - medium.width) < 0.01, `${where}: page width`);
    assert.ok(Math.abs(submitted.labelHeightInches * 72 - medium.height) < 0.01, `${where}: page height`);

    // The driver prints the medium's printable area, from its top.
    const dots = (points) => Math.round((points * ROLL_DPI) / 72);
    const area = {
      x: dots(medium.area.left),
      y: dots(medium.height - medium.area.top),
      width: dots(medium.area.right) - dots(medium.area.left),
      height: dots(medium.area.top) - dots(medium.area.bottom),
    };
    let printed = roll.decode(data);
    const reference = cropped(await renderedLabel(Buffer.from(submitted.pdfBytes), ROLL_DPI), area);
    if (roll.wholeHead) {
      // The head is wider than the roll: every line runs across it, and the
      // label lies on the roll's part of it.
      assert.ok(Math.abs(printed.height - area.height) <= 1, `${where}: ${printed.height} lines, not ${area.height}`);
      const offset = columnOffset(printed, reference);
      const inside = cropped(printed, { x: offset, y: 0, width: area.width, height: area.height });
      assert.equal(inkCount(inside), inkCount(printed), `${where}: all ink on the roll`);
      printed = inside;
    } else {
      // The label is as long as the medium; the lines sent stop at the last
      // ink, and none is wider than the printable area.
      assert.equal(printed.labelLength, dots(medium.height), `${where}: the label's length in lines`);
      assert.ok(printed.height <= area.height, `${where}: ${printed.height} lines`);
      assert.ok(printed.width < area.width + 8, `${where}: ${printed.width} dots wide`);
      assert.equal(
        inkCount(cropped(printed, { x: 0, y: 0, width: area.width, height: area.height })),
        inkCount(printed),
      );
      printed = cropped(printed, { x: 0, y: 0, width: area.width, height: area.height });
    }
    if (pictures) await savePng(printed, `${pictures}/${roll.queue}-${name}.png`);
    const printedInPlace = inkFoundNear(printed, reference, 2);
    const labelPrinted = inkFoundNear(reference, printed, 2);
    assert.ok(printedInPlace > 0.97, `${where}: ${printedInPlace} of the printed dots lie on the label's ink`);
    assert.ok(labelPrinted > 0.97, `${where}: ${labelPrinted} of the label's ink was printed`);

    // Turned back the way the driver turns landscape pages, the label reads
    // upright: nothing in its top margin, the footer along its bottom.
    const upright = roll.turned ? turnedBack(printed, medium.landscape) : printed;
    if (roll.turned) assert.ok(upright.width > upright.height, `${where}: landscape once turned back`);
    const band = (y, height) => inkCount(upright, { x: 0, y, width: upright.width, height });
    assert.equal(band(0, 15), 0, `${where}: the top margin is blank`);
    assert.ok(band(upright.height - 60, 60) > 100, `${where}: the footer prints along the bottom`);
  }
});

test('a size outside the custom range, on a printer without a roll of it, is refused with the reason', async () => {
  const queue = 'DYMO_LabelWriter_450';
  const before = await keptFiles(queue);
  const { order } = await printOrder(queue, { width: 3, height: 2.5 });
  await waitForRowState(page, order.orderId, 'Print failed');
  assert.equal(
    await queueStatus(page),
    `Print not submitted: Printer ${queue} cannot print 3 × 2.5 in labels. It takes custom sizes from ` +
      '0.139 × 0.139 in to 2.24 × 106.667 in. Choose 30258 Diskette (2.127 × 2.75 in), printed turned.',
  );
  assert.deepEqual(await keptFiles(queue), before, 'nothing was sent to be cut short');
});

// Every character of a label with emoji, accents and other scripts, drawn as
// the label draws it: none may come out as the missing-glyph box (the
// glyph of an unassigned code point), and none may carry colour, which a
// one-bit printer can only dither.
async function glyphProblems(texts) {
  return page.evaluate(async (strings) => {
    const { lineFont, textPresentation } = await import('/label/raster-layout.js');
    const { loadLabelFonts } = await import('/panels/label-renderer.js');
    await loadLabelFonts();
    const canvas = document.createElement('canvas');
    canvas.width = 160;
    canvas.height = 120;
    const context = canvas.getContext('2d', { willReadFrequently: true });
    context.textBaseline = 'top';
    const draw = (text, weight) => {
      context.fillStyle = '#fff';
      context.fillRect(0, 0, canvas.width, canvas.height);
      context.fillStyle = '#000';
      context.font = lineFont(weight, 80);
      context.fillText(text, 10, 10);
      const pixels = context.getImageData(0, 0, canvas.width, canvas.height).data;
      let ink = 0;
      let coloured = 0;
      for (let i = 0; i < pixels.length; i += 4) {
        const high = Math.max(pixels[i], pixels[i + 1], pixels[i + 2]);
        const low = Math.min(pixels[i], pixels[i + 1], pixels[i + 2]);
        if (low < 128) ink++;
        if (high - low > 24) coloured++;
      }
      return { picture: canvas.toDataURL(), ink, coloured };
    };
    const problems = [];
    for (const weight of [400, 900]) {
      const missing = draw('\u0378', weight).picture;
      // Whole characters as a reader sees them: an emoji with its variation
      // selector is one.
      const segments = new Intl.Segmenter('en', { granularity: 'grapheme' }).segment(
        strings.map(textPresentation).join(''),
      );
      for (const character of new Set(Array.from(segments, (part) => part.segment))) {
        if (/\s/u.test(character)) continue;
        const glyph = draw(character, weight);
        const code = `U+${character.codePointAt(0).toString(16).toUpperCase()} ${character} (weight ${weight})`;
        if (glyph.picture === missing) problems.push(`${code}: missing-glyph box`);
        else if (glyph.ink === 0) problems.push(`${code}: nothing dark drawn`);
        if (glyph.coloured > 0) problems.push(`${code}: ${glyph.coloured} coloured pixels`);
      }
    }
    return problems;
  }, texts);
}

test('every script buyers write in, and emoji, print as dark glyphs, none as the missing-glyph box', async () => {
  const fields = {
    buyer: 'Zoë Ñúñez Дмитрий Σοφία 王小明 さくら 김민준',
    item: '🔥 Mystery Box 🔥 ⭐️ ❤ 🎁 Café déjà vu',
  };
  const lines = EVERY_SCRIPT.map(([, text]) => text);
  assert.deepEqual(await glyphProblems([fields.buyer, fields.item, ...lines]), []);

  // The same label printed at 203 dpi holds every one of them.
  const printer = LABEL_PRINTERS[0];
  const { bitmap, pdf } = await printAndDecode(printer, SIZES[0], fields);
  if (pictures) await savePng(bitmap, `${pictures}/${printer.queue}-2x1-every-script.png`);
  const reference = await renderedLabel(pdf, printer.dpi);
  assert.ok(inkFoundNear(bitmap, reference, 1) > 0.97);
  assert.ok(inkFoundNear(reference, bitmap, 1) > 0.97);
});

// The time line's box on the label of order `orderId` as the renderer lays
// it out, in dots at `dpi`, with a margin of two dots.
async function timeLineBox(orderId, dpi) {
  const box = await page.evaluate(async (id) => {
    const { pageState } = await import('/panels/page-state.js');
    const { currentLabel } = await import('/panels/label-printing.js');
    const { labelLines } = await import('/label/label-content.js');
    const { rasterLayout } = await import('/label/raster-layout.js');
    const { dims, design, buyerNumber } = currentLabel();
    const sale = pageState.sales.find((job) => job.id === id);
    const context = document.createElement('canvas').getContext('2d');
    const measure = (text, font) => {
      context.font = font;
      return context.measureText(text).width;
    };
    const lines = labelLines(design, sale, undefined, { buyerNumber });
    const layout = rasterLayout({ dims, design, lines, hasLogo: Boolean(design.logo), measure });
    const line = layout.lines.find((each) => each.key === 'time');
    return { x: layout.textArea.x, y: line.top, width: layout.textArea.width, height: line.slot };
  }, orderId);
  const scale = dpi / 300;
  const x = Math.max(0, Math.floor(box.x * scale) - 2);
  const y = Math.max(0, Math.floor(box.y * scale) - 2);
  return { x, y, width: Math.ceil(box.width * scale) + 4, height: Math.ceil(box.height * scale) + 4 };
}

// How whole the time line's strokes print on a 203 dpi ZPL printer: its
// glyphs as pieces of ink at 600 dpi (each glyph whole), against the pieces
// the printer lays down. 1 is every glyph in one piece; less is strokes
// broken into dots.
async function timeLineWholeness(fields) {
  const printer = LABEL_PRINTERS[0];
  const { order, sent } = await printOrder(printer.queue, '2x1', fields);
  await waitForRowState(page, order.orderId, 'Completed');
  const job = (await storedQueue(app.files)).byId.get(order.orderId);
  const data = await eventually(() => received(printer, job.cupsJobId), `${printer.queue}'s document`);
  const printed = printer.decode(data);
  const pdf = Buffer.from(submissions[sent].pdfBytes);
  const glyphs = inkPieces(await renderedLabel(pdf, 600), await timeLineBox(order.orderId, 600));
  const pieces = inkPieces(printed, await timeLineBox(order.orderId, printer.dpi));
  return { glyphs, pieces, wholeness: Math.min(1, glyphs / pieces), printed };
}

test('thin text at 203 dpi: drawn for the printer, the time line keeps its strokes whole in every layout', async (t) => {
  const logo = makePng(120, 60, markOnWhite(120, 60, { x: 10, y: 10, width: 100, height: 40 }));
  await page.setInputFiles('#logo', { name: 'logo.png', mimeType: 'image/png', buffer: logo });
  try {
    for (const layout of ['split', 'compact', 'stacked']) {
      await page.selectOption('#layout', layout);
      const measured = {};
      for (const resolution of ['300', '203']) {
        await page.selectOption('#print-resolution', resolution);
        measured[resolution] = await timeLineWholeness();
        if (pictures) await savePng(measured[resolution].printed, `${pictures}/time-line-${layout}-${resolution}.png`);
      }
      const [before, after] = [measured['300'], measured['203']];
      t.diagnostic(
        `${layout}: ${before.glyphs} glyph pieces; printed from the 300 dpi image ${before.pieces} pieces ` +
          `(${before.wholeness.toFixed(2)}), drawn for 203 dpi ${after.pieces} (${after.wholeness.toFixed(2)})`,
      );
      assert.ok(after.wholeness >= before.wholeness, `${layout}: no worse than the default`);
      assert.ok(after.wholeness > 0.9, `${layout}: ${after.wholeness} of the time line's glyphs print whole`);
    }
  } finally {
    await page.selectOption('#print-resolution', '300');
    await page.click('#remove-logo');
    await page.selectOption('#layout', 'split');
  }
});
