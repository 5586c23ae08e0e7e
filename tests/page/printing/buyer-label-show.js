// A show of real orders from a few buyers, printed by the real application on
// the Rollo_X1040 test queue, and what reached the printer: buyer labels carry
// their number as searchable text, item labels none.
import { execFile } from 'node:child_process';
import { mkdtemp, readFile, readdir, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { promisify } from 'node:util';

import { realOrder, storedQueue } from '../harness/order-bridge.js';
import { waitForText } from '../harness/page-watch.js';

const run = promisify(execFile);
const SPOOL_ROOT = '/var/spool/parcelo-test';
const spool = (queue) => path.join(SPOOL_ROOT, queue);

export const BUYER_LABEL_KIND = 'buyer label';

// Order `n` of a show won by buyer `buyer` ("Shopper 3"); every sixth order
// is a giveaway.
export function showOrder(n, buyer) {
  return realOrder(n, { buyer: `Shopper ${buyer}`, type: n % 6 === 0 ? 'giveaway' : 'sale' });
}

// Forty orders from fifteen buyers, with each buyer's index the number that
// their first win gives them: buyers 1 to 10 win orders 1 to 20 in turn, and
// from order 21 buyers 11 to 15 come in between the earlier ones.
export function fortyOrders() {
  const orders = [];
  for (let n = 1; n <= 40; n++) {
    let buyer;
    if (n <= 20) buyer = ((n - 1) % 10) + 1;
    else if (n % 2 === 1) buyer = 11 + (((n - 21) / 2) % 5);
    else buyer = ((n / 2) % 10) + 1;
    orders.push({ order: showOrder(n, buyer), buyer });
  }
  return orders;
}

export const buyerIndex = (job) => Number(/^Shopper (\d+)$/.exec(job.buyer)?.[1]);

// The number of the queue's newest document so far: documents after it are
// the test's own.
export async function lastDocumentNumber(queue = 'Rollo_X1040') {
  const names = await readdir(spool(queue)).catch(() => []);
  return Math.max(0, ...names.map((name) => Number(/^(\d+)\.pdf$/.exec(name)?.[1] ?? 0)));
}

// The documents the printer received after `mark`, each with its CUPS job id,
// its searchable text, trimmed, and its page size in points.
export async function documentsSince(mark, queue = 'Rollo_X1040') {
  const names = await readdir(spool(queue)).catch(() => []);
  const numbers = names
    .map((name) => Number(/^(\d+)\.pdf$/.exec(name)?.[1] ?? 0))
    .filter((number) => number > mark)
    .sort((a, b) => a - b);
  const documents = [];
  for (const number of numbers) {
    const file = path.join(spool(queue), `${number}.pdf`);
    const { stdout } = await run('/usr/bin/pdftotext', [file, '-']);
    const mediaBox = /\/MediaBox \[0 0 ([\d.]+) ([\d.]+)\]/.exec((await readFile(file)).toString('latin1'));
    documents.push({ cupsJobId: `${queue}-${number}`, text: stdout.trim(), points: mediaBox.slice(1).map(Number) });
  }
  return documents;
}

export async function choosePrintMode(page, mode, giveaways = 'as-mode') {
  await page.selectOption('#print-mode', mode);
  await page.selectOption('#giveaway-labels', giveaways);
}

export async function turnOnAutoPrint(page) {
  await page.click('label.switch');
  await page.click('#auto-print-enable');
  await waitForText(page, '#queue-status', 'Auto Print ON. New verified orders will print.');
}

export function splitJobs(jobs) {
  return {
    buyerLabels: jobs.filter((job) => job.kind === BUYER_LABEL_KIND),
    items: jobs.filter((job) => job.kind !== BUYER_LABEL_KIND),
  };
}

// The real orders' jobs in the queue file once `ready(jobs)` holds for them. A show's labels
// print one after another, so the limit allows for a few minutes of them.
export async function queueWhen(files, ready, what) {
  const giveUp = Date.now() + 240000;
  for (;;) {
    const { jobs: all } = await storedQueue(files).catch(() => ({ jobs: [] }));
    // The show's jobs: the seed records of a new queue left aside.
    const jobs = all.filter((job) => job.source === 'whatnot-verified-api');
    if (ready(jobs)) return jobs;
    if (Date.now() > giveUp) throw new Error(`Gave up waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 200));
  }
}

export const isSettledPrint = (job) => job.status === 'submitted' && typeof job.cupsJobId === 'string';

// How tall, in inches, the topmost block of ink stands on the document
// `cupsJobId` printed at `dpi` dots per inch: on a buyer label, the number.
export async function topInkHeight(cupsJobId, dpi) {
  const folder = await mkdtemp(path.join(tmpdir(), 'parcelo-ink-'));
  try {
    const number = cupsJobId.split('-').pop();
    const out = path.join(folder, 'page');
    const file = path.join(spool(cupsJobId.slice(0, cupsJobId.lastIndexOf('-'))), `${number}.pdf`);
    await run('/usr/bin/pdftoppm', ['-r', String(dpi), '-gray', '-singlefile', file, out]);
    const image = await readFile(`${out}.pgm`);
    // P5 header: magic, width, height, maximum, each ended by white space.
    const header = /^P5\s+(\d+)\s+(\d+)\s+(\d+)\s/.exec(image.toString('latin1', 0, 64));
    const [width, height] = [Number(header[1]), Number(header[2])];
    const pixels = image.subarray(header[0].length);
    const inked = (row) => pixels.subarray(row * width, (row + 1) * width).some((value) => value < 128);
    let top = 0;
    while (top < height && !inked(top)) top++;
    let bottom = top;
    while (bottom < height && inked(bottom)) bottom++;
    return (bottom - top) / dpi;
  } finally {
    await rm(folder, { recursive: true, force: true });
  }
}
