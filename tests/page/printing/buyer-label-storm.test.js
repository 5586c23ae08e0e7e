// Bursts of real orders in "every item + buyer label", the application killed
// with SIGKILL while Auto Print works through them, round after round. After
// every kill the queue file holds each order's item job and, for every buyer
// of the show, one buyer label; at the end the seller settles what is in
// doubt by looking at the printer and prints what never printed, and then
// every buyer label has reached the printer exactly once and no item label
// twice.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { copyFile, mkdir, rm } from 'node:fs/promises';
import path from 'node:path';

import {
  appFiles,
  closedLoopbackPort,
  launchParcelo,
  makeAppFolders,
  openBrowser,
  parceloBinary,
  repository,
} from '../harness/harness.js';
import { deliverRealOrders, pairingKey, storedQueue } from '../harness/order-bridge.js';
import { clickRowAction, waitForQueueReady } from '../harness/page-watch.js';
import { resetTestQueues } from './cups-queues.js';
import {
  choosePrintMode,
  documentsSince,
  isSettledPrint,
  lastDocumentNumber,
  queueWhen,
  showOrder,
  splitJobs,
  turnOnAutoPrint,
} from './buyer-label-show.js';

const ROUNDS = 4;
const BURST = 8;
const BUYERS = 10;
const AUTO_PRINT_KEY = 'parcelo-real-auto-print-v1';

// What the queue file breaks of the promise: an item job whose buyer has no
// buyer label, or a buyer with two.
async function brokenPromises(files) {
  const { jobs } = await storedQueue(files).catch(() => ({ jobs: [] }));
  const { buyerLabels, items } = splitJobs(jobs.filter((job) => job.source === 'whatnot-verified-api'));
  const labelled = buyerLabels.filter((label) => !label.reprint).map((label) => label.buyerNumber);
  const problems = [];
  for (const item of items) {
    if (!labelled.includes(item.buyerNumber)) problems.push(`${item.id}: no buyer label for #${item.buyerNumber}`);
  }
  const twice = labelled.filter((number, index) => labelled.indexOf(number) !== index);
  if (twice.length > 0) problems.push(`two buyer labels for ${twice.map((n) => `#${n}`).join(', ')}`);
  return problems;
}

test('killed during bursts in every item + buyer label: each buyer label prints once and no item label twice', async () => {
  await resetTestQueues();
  // On a disk whose flushes take real time, so that a kill lands inside saves.
  const base = path.join(repository, 'build');
  await mkdir(base, { recursive: true });
  const dirs = await makeAppFolders(base);
  const files = appFiles(dirs);
  // Without the monitor beside it: a killed application cannot stop its monitor.
  const binary = path.join(dirs.root, 'bin', 'parcelo');
  await mkdir(path.dirname(binary));
  await copyFile(parceloBinary, binary);
  const args = ['--page-port', String(await closedLoopbackPort())];
  const browser = await openBrowser();
  const page = await browser.context.newPage();
  page.on('dialog', (dialog) => dialog.accept());
  let app = null;
  const kill = async () => {
    app.child.kill('SIGKILL');
    await app.exited;
    app = null;
  };
  try {
    const mark = await lastDocumentNumber();
    const problems = [];
    const orderIds = [];
    let next = 1;
    for (let round = 1; round <= ROUNDS; round++) {
      app = await launchParcelo(dirs, { binary, args });
      await page.goto(app.url);
      await waitForQueueReady(page);
      if (round === 1) await choosePrintMode(page, 'every-item-and-buyer');
      // A print cut off by the crash paused Auto Print; the seller turns it
      // on again before the next burst.
      if (!(await page.isChecked('#real-auto-print'))) await turnOnAutoPrint(page);
      // Killed once the k-th label of the burst is on its way to lp.
      const killAt = 1 + Math.floor(Math.random() * BURST);
      let submissions = 0;
      let watch;
      const moment = new Promise((resolve) => {
        watch = (request) => {
          if (request.url().includes('/__parcelo/invoke/submit_label_pdf') && ++submissions >= killAt) resolve(true);
        };
        page.on('request', watch);
      });
      // The burst brings at least `BURST` labels; a round that never gets to
      // the k-th one is a fault, and the bound only keeps it from hanging.
      let bound;
      const giveUp = new Promise((resolve) => {
        bound = setTimeout(() => resolve(false), 60000);
      });
      const killed = Promise.race([moment, giveUp]).then(async (reached) => {
        clearTimeout(bound);
        page.off('request', watch);
        if (!reached) problems.push(`round ${round}: label ${killAt} of the burst never went to the printer`);
        await kill();
      });
      const burst = [];
      for (let i = 0; i < BURST; i++, next++) burst.push(showOrder(next, 1 + Math.floor(Math.random() * BUYERS)));
      await deliverRealOrders(await pairingKey(files), burst);
      orderIds.push(...burst.map((order) => order.orderId));
      await killed;
      problems.push(...(await brokenPromises(files)).map((text) => `round ${round}: ${text}`));
    }

    // The last start with Auto Print off: the orders still in the inbox come
    // in pending, and the seller goes through the queue by hand.
    await page.evaluate((key) => localStorage.setItem(key, 'false'), AUTO_PRINT_KEY);
    app = await launchParcelo(dirs, { binary, args });
    await page.goto(app.url);
    await waitForQueueReady(page);
    let jobs = await queueWhen(
      files,
      (all) => orderIds.every((id) => all.some((job) => job.id === id)),
      'every order in the queue',
    );
    problems.push(...(await brokenPromises(files)).map((text) => `at the end: ${text}`));

    // Whatever is in doubt is settled by the paper: a buyer label by its
    // number on a label that came out, an item label left in doubt.
    const printedNumbers = (await documentsSince(mark)).map((document) => document.text).filter(Boolean);
    for (const label of splitJobs(jobs).buyerLabels.filter((job) => job.status === 'uncertain')) {
      const cameOut = printedNumbers.includes(`#${label.buyerNumber}`);
      await clickRowAction(page, label.id, cameOut ? 'Printed OK' : 'Not printed');
      await queueWhen(files, (all) => all.find((job) => job.id === label.id).status !== 'uncertain', 'settled');
    }
    jobs = (await storedQueue(files)).jobs.filter((job) => job.source === 'whatnot-verified-api');
    for (const job of jobs.filter((each) => ['pending', 'failed'].includes(each.status))) {
      await clickRowAction(page, job.id, 'Print label');
      await queueWhen(files, (all) => isSettledPrint(all.find((each) => each.id === job.id)), `${job.id} printed`);
    }
    jobs = await queueWhen(
      files,
      (all) => all.every((job) => isSettledPrint(job) || job.status === 'uncertain' || job.cupsStatus === 'completed'),
      'every label settled',
    );

    const { buyerLabels, items } = splitJobs(jobs);
    assert.deepEqual(problems, []);
    assert.equal(items.length, ROUNDS * BURST);
    const documents = await documentsSince(mark);
    const numbers = documents.map((document) => document.text).filter(Boolean);
    assert.deepEqual(
      [...numbers].sort(),
      buyerLabels.map((label) => `#${label.buyerNumber}`).sort(),
      'each buyer label once',
    );
    const itemDocuments = documents.length - numbers.length;
    const printedItems = items.filter(isSettledPrint).length;
    const doubtfulItems = items.filter((job) => job.status === 'uncertain').length;
    assert.ok(printedItems + doubtfulItems === items.length, 'every item label printed or in doubt');
    assert.ok(
      itemDocuments >= printedItems && itemDocuments <= printedItems + doubtfulItems,
      `${itemDocuments} item labels came out for ${printedItems} printed and ${doubtfulItems} in doubt`,
    );
  } finally {
    if (app) await kill();
    await browser.close();
    await rm(dirs.root, { recursive: true, force: true });
    await resetTestQueues();
  }
});
