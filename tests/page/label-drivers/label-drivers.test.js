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
import { deliverRealOrders, pairingKey, postToBridge, realOrder, storedQueue } from '../harness/order-bridge.js';
import { clickRowAction, queueStatus, waitForQueueReady, waitForRowState } from '../harness/page-watch.js';
import { inkFoundNear, renderedLabel, savePng } from './label-bitmaps.js';
import { LABEL_PRINTERS, keptFiles, received, setUpLabelQueues, tearDownLabelQueues } from './label-queues.js';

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
async function printOrder(queue, sizeKey, fields = {}) {
  const order = realOrder(nextOrder++, { buyer: 'SilverStacker77', item: '1921 Morgan Silver Dollar', ...fields });
  await deliverRealOrders(key, [order]);
  await waitForRowState(page, order.orderId, 'Pending');
  await page.selectOption('#size', sizeKey);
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

// Whether the page prints this size from its queue yet (it refused every
// size but 2 × 1 in before).
async function sizePrints(sizeKey) {
  if (sizeKey === '2x1') return true;
  const { order } = await printOrder(LABEL_PRINTERS[0].queue, sizeKey);
  const refused = (await queueStatus(page)).includes('requires 2 × 1 inch labels');
  if (!refused) await waitForRowState(page, order.orderId, 'Completed');
  return !refused;
}

for (const size of SIZES) {
  test(`a ${size.width} × ${size.height} in label arrives whole and full size at every label printer`, async (t) => {
    if (!(await sizePrints(size.key))) {
      t.skip('waiting: the queue prints only 2 × 1 in labels so far');
      return;
    }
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
