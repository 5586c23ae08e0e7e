// Box labels through the real application and the real CUPS: a show of forty
// real orders from fifteen buyers, with giveaways, printed by Auto Print in
// each print mode; what the queue file holds and what reached the printer,
// the buyer's number read back from each printed buyer label.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { rm } from 'node:fs/promises';

import { appFiles, closedLoopbackPort, launchParcelo, makeAppFolders, openBrowser } from '../harness/harness.js';
import { deliverRealOrders, pairingKey } from '../harness/order-bridge.js';
import { rowView, waitForQueueReady } from '../harness/page-watch.js';
import { resetTestQueues } from './cups-queues.js';
import {
  buyerIndex,
  choosePrintMode,
  documentsSince,
  fortyOrders,
  isSettledPrint,
  lastDocumentNumber,
  queueWhen,
  showOrder,
  splitJobs,
  topInkHeight,
  turnOnAutoPrint,
} from './buyer-label-show.js';

before(resetTestQueues);

// The application on folders of its own with one page address, so that a
// restart keeps the page's local storage, and a browser kept across restarts.
async function openShow() {
  const dirs = await makeAppFolders();
  const files = appFiles(dirs);
  const args = ['--page-port', String(await closedLoopbackPort())];
  const browser = await openBrowser();
  const page = await browser.context.newPage();
  const problems = [];
  page.on('pageerror', (error) => problems.push(error.message));
  const show = {
    files,
    page,
    problems,
    app: null,
    async start() {
      show.app = await launchParcelo(dirs, { args });
      await page.goto(show.app.url);
      await waitForQueueReady(page);
    },
    async stop() {
      show.app.child.kill('SIGTERM');
      assert.equal(await show.app.exited, 0);
      show.app = null;
    },
    async close() {
      if (show.app) await show.stop();
      await browser.close();
      await rm(dirs.root, { recursive: true, force: true });
    },
  };
  await show.start();
  return show;
}

async function deliverInBatches(files, orders) {
  const key = await pairingKey(files);
  for (let i = 0; i < orders.length; i += 10) await deliverRealOrders(key, orders.slice(i, i + 10));
}

const numberOf = (document) => Number(/^#(\d+)$/.exec(document.text)?.[1]);

// Every buyer label printed once: one document each, whose text is the
// job's number; `labels` are the buyer label jobs.
function assertBuyerLabelsPrinted(labels, documents) {
  const byJob = new Map(documents.map((document) => [document.cupsJobId, document]));
  for (const label of labels) {
    assert.ok(isSettledPrint(label), `buyer label #${label.buyerNumber} printed`);
    assert.equal(numberOf(byJob.get(label.cupsJobId)), label.buyerNumber);
  }
}

test('one label per buyer: fifteen buyer labels and no item label, numbered across a restart mid-show', async () => {
  const show = await openShow();
  try {
    const { page, files } = show;
    await choosePrintMode(page, 'buyer-label');
    await page.selectOption('#print-resolution', '203');
    await turnOnAutoPrint(page);
    const mark = await lastDocumentNumber();
    const orders = fortyOrders();

    await deliverInBatches(
      files,
      orders.slice(0, 20).map(({ order }) => order),
    );
    await queueWhen(
      files,
      (jobs) => jobs.length === 30 && splitJobs(jobs).buyerLabels.every(isSettledPrint),
      'the first ten buyer labels printed',
    );
    // Restarted mid-show: the mode, Auto Print and the numbers carry on.
    await show.stop();
    await show.start();
    assert.equal(await page.inputValue('#print-mode'), 'buyer-label');
    await deliverInBatches(
      files,
      orders.slice(20).map(({ order }) => order),
    );
    const jobs = await queueWhen(
      files,
      (all) => all.length === 55 && splitJobs(all).buyerLabels.every(isSettledPrint),
      'all fifteen buyer labels printed',
    );

    const { buyerLabels, items } = splitJobs(jobs);
    assert.equal(items.length, 40);
    for (const item of items) {
      assert.equal(item.status, 'pending');
      assert.equal(item.inBox, true);
      assert.equal(item.buyerNumber, buyerIndex(item), `${item.buyer}'s number`);
    }
    assert.deepEqual(
      buyerLabels.map((label) => label.buyerNumber).sort((a, b) => a - b),
      Array.from({ length: 15 }, (_, i) => i + 1),
    );
    for (const label of buyerLabels) assert.equal(label.buyerNumber, buyerIndex(label));

    // The printer got the fifteen buyer labels and nothing else.
    const documents = await documentsSince(mark);
    assert.equal(documents.length, 15);
    assertBuyerLabelsPrinted(buyerLabels, documents);
    // On the 2 × 1 in label, printed at 203 dpi, the number stands 0.4 in tall.
    for (const document of documents.slice(0, 2)) {
      const inches = await topInkHeight(document.cupsJobId, 203);
      assert.ok(inches >= 0.4, `${document.text} stands ${inches.toFixed(3)} in`);
    }

    // Later wins show where they went; the counts say how many.
    const later = orders[25];
    assert.equal((await rowView(page, later.order.orderId)).state, `In #${later.buyer}'s box`);
    assert.match(await page.textContent('#queue-counts'), / · 40 in buyers' boxes · /);
    assert.equal(await page.textContent('#live-pending-count'), '0');
    assert.deepEqual(show.problems, []);
  } finally {
    await show.close();
  }
});

test('every item + buyer label: forty item labels and fifteen buyer labels, each buyer label before its box fills', async () => {
  const show = await openShow();
  try {
    const { page, files } = show;
    await choosePrintMode(page, 'every-item-and-buyer');
    await turnOnAutoPrint(page);
    const mark = await lastDocumentNumber();
    await deliverInBatches(
      files,
      fortyOrders().map(({ order }) => order),
    );
    const jobs = await queueWhen(files, (all) => all.length === 55 && all.every(isSettledPrint), 'every label printed');
    const { buyerLabels, items } = splitJobs(jobs);
    assert.equal(buyerLabels.length, 15);
    assert.equal(items.length, 40);

    const documents = await documentsSince(mark);
    assert.equal(documents.length, 55);
    assertBuyerLabelsPrinted(buyerLabels, documents);
    const itemDocuments = new Set(documents.filter((document) => document.text === '').map((d) => d.cupsJobId));
    assert.equal(itemDocuments.size, 40);
    for (const item of items) assert.ok(itemDocuments.has(item.cupsJobId), `${item.id} printed its item label`);

    // A buyer's label printed before the label of their first item.
    const jobNumber = (job) => Number(job.cupsJobId.split('-').pop());
    for (const label of buyerLabels) {
      const first = items.find((item) => item.id === label.forOrderId);
      assert.equal(first.buyerItem, 1);
      assert.ok(jobNumber(label) < jobNumber(first), `#${label.buyerNumber} first`);
    }
    assert.deepEqual(show.problems, []);
  } finally {
    await show.close();
  }
});

test('a new mode applies from the next order, and giveaways follow their own choice', async () => {
  const show = await openShow();
  try {
    const { page, files } = show;
    await turnOnAutoPrint(page);
    const mark = await lastDocumentNumber();
    const key = await pairingKey(files);
    const print = async (orders, count) => {
      await deliverRealOrders(key, orders);
      return queueWhen(
        files,
        (jobs) => jobs.length === count && jobs.filter((job) => !job.inBox).every(isSettledPrint),
        `${count} jobs settled`,
      );
    };

    // Every item: buyers 1 and 2 get item labels only.
    await print([showOrder(101, 1), showOrder(103, 2)], 2);
    await choosePrintMode(page, 'buyer-label', 'item');
    // Buyer 1 has no box yet: their next win brings it. A giveaway to a new
    // buyer 3 prints its item label and no box; their next sale brings the box.
    let jobs = await print([showOrder(105, 1), showOrder(102, 3), showOrder(107, 3)], 7);

    const kinds = (orderId) => {
      const item = jobs.find((job) => job.id === orderId);
      const label = jobs.find((job) => job.forOrderId === orderId);
      return { item: item.inBox ? 'in box' : item.status, buyerLabel: label ? `#${label.buyerNumber}` : null };
    };
    assert.deepEqual(['40000101', '40000103', '40000105', '40000102', '40000107'].map(kinds), [
      { item: 'submitted', buyerLabel: null },
      { item: 'submitted', buyerLabel: null },
      { item: 'in box', buyerLabel: '#1' },
      { item: 'submitted', buyerLabel: null },
      { item: 'in box', buyerLabel: '#3' },
    ]);

    // Back to every item: the next win prints its label again.
    await choosePrintMode(page, 'every-item');
    jobs = await print([showOrder(109, 2)], 8);
    assert.equal(kinds('40000109').item, 'submitted');
    const documents = await documentsSince(mark);
    assert.deepEqual(
      documents.map((document) => document.text),
      ['', '', '#1', '', '#3', ''],
    );
    assert.deepEqual(show.problems, []);
  } finally {
    await show.close();
  }
});

test('buyer labels go to a printer and a size of their own, item labels stay on theirs', async () => {
  const show = await openShow();
  try {
    const { page, files } = show;
    await choosePrintMode(page, 'every-item-and-buyer');
    await page.selectOption('#buyer-label-printer', 'Label_Printer_2');
    await page.selectOption('#buyer-label-size', '4x6');
    await turnOnAutoPrint(page);
    const marks = { items: await lastDocumentNumber(), boxes: await lastDocumentNumber('Label_Printer_2') };
    await deliverRealOrders(await pairingKey(files), [showOrder(201, 1), showOrder(203, 2), showOrder(205, 1)]);
    const jobs = await queueWhen(files, (all) => all.length === 5 && all.every(isSettledPrint), 'every label printed');
    const { buyerLabels, items } = splitJobs(jobs);
    assert.deepEqual(new Set(buyerLabels.map((job) => job.printer)), new Set(['Label_Printer_2']));
    assert.deepEqual(new Set(items.map((job) => job.printer)), new Set(['Rollo_X1040']));
    const summary = (documents) => documents.map((document) => [document.text, ...document.points]);
    assert.deepEqual(summary(await documentsSince(marks.items)), [
      ['', 144, 72],
      ['', 144, 72],
      ['', 144, 72],
    ]);
    assert.deepEqual(summary(await documentsSince(marks.boxes, 'Label_Printer_2')), [
      ['#1', 288, 432],
      ['#2', 288, 432],
    ]);
    assert.deepEqual(show.problems, []);
  } finally {
    await show.close();
  }
});

after(resetTestQueues);
