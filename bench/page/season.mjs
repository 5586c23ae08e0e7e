// A season of shows through the real bridge and the real page: SHOWS shows of
// ORDERS orders each, posted one at a time to the loopback bridge as the
// extension does, taken by the page in headless Chromium, settled as printed
// (the page's own save chain marks each label completed, as "Printed OK"
// does) and followed by New Show, pressed on the page. For every WINDOW
// orders it prints:
//   post → ack    median and 95th percentile from posting an order to the
//                 page's acknowledgement of it (the acknowledge command answered)
//   queue save    median time of the page's native_queue_save commands
//   queue file    size of print-queue-v1.json at the window's end
//   history       size of the show history folder at the window's end
//   memory        resident memory (VmRSS) of parcelo at the window's end
//   start-up      parcelo restarted on the same files: from spawning it until
//                 the page's queue is ready (and its start-up archiving done)
// The baseline is the first window of the same run; each figure's ratio is
// last window / first window, goal at most 1.20 (the history grows by design).
//
//   node bench/page/season.mjs [--shows 500] [--orders 200] [--window 10000]
//   PARCELO_BIN=path/to/parcelo node bench/page/season.mjs ...
import { readFile, readdir, rm, stat } from 'node:fs/promises';
import path from 'node:path';

import { appFiles, launchParcelo, makeAppFolders, openBrowser } from '../../tests/page/harness/harness.js';
import { deliverRealOrders, pairingKey } from '../../tests/page/harness/order-bridge.js';
import { median, percentile } from './statistics.mjs';

function option(name, fallback) {
  const at = process.argv.indexOf(`--${name}`);
  return at > 0 ? Number(process.argv[at + 1]) : fallback;
}

const SHOWS = option('shows', 500);
const ORDERS = option('orders', 200);
const WINDOW = option('window', 10000);
const GOAL = 1.2;

const now = () => performance.now();

async function folderSize(folder) {
  let total = 0;
  try {
    for (const name of await readdir(folder)) total += (await stat(path.join(folder, name))).size;
  } catch {
    // No history yet.
  }
  return total;
}

async function residentKiB(pid) {
  const status = await readFile(`/proc/${pid}/status`, 'utf8');
  return Number(/VmRSS:\s+(\d+)/.exec(status)[1]);
}

// Acknowledgements and queue saves as the page sends them.
function watchPage(page, acknowledged, record) {
  const started = new Map();
  page.on('request', (request) => {
    if (request.url().includes('/__parcelo/invoke/native_queue_save')) started.set(request, now());
  });
  page.on('requestfinished', (request) => {
    const url = request.url();
    if (url.includes('/__parcelo/invoke/native_queue_save')) {
      record.saves.push(now() - started.get(request));
      started.delete(request);
    } else if (url.includes('/__parcelo/invoke/acknowledge_real_orders')) {
      const at = now();
      for (const id of JSON.parse(request.postData()).ids) acknowledged.get(id)?.(at);
    }
  });
}

const dirs = await makeAppFolders();
const files = appFiles(dirs);
const browser = await openBrowser();
const acknowledged = new Map(); // order id → resolve(time)
const record = { saves: [] };
let app = null;
let page = null;

// When the process `pid` was spawned, in milliseconds on the clock that
// /proc/uptime keeps.
async function spawnedAt(pid) {
  const fields = (await readFile(`/proc/${pid}/stat`, 'utf8')).split(') ')[1].split(' ');
  return (Number(fields[19]) / CLOCK_TICKS) * 1000;
}
async function uptimeMs() {
  return Number((await readFile('/proc/uptime', 'utf8')).split(' ')[0]) * 1000;
}
const CLOCK_TICKS = 100;

// Starts parcelo on the season's files and opens its page; answers the time
// from spawning it until the queue is ready and start-up archiving is done.
// The clock starts at the spawn of the copy that serves: a copy that found
// another Parcelo running (another test's) and handed over is not counted.
async function start() {
  app = await launchParcelo(dirs);
  const begin = await spawnedAt(app.child.pid);
  page = await browser.context.newPage();
  watchPage(page, acknowledged, record);
  await page.goto(app.url);
  await page.waitForFunction(() => window.parceloNativeQueue?.snapshot().ready === true);
  // Start-up archiving runs before the inbox drains start.
  await page.waitForFunction(() =>
    performance.getEntriesByType('resource').some((entry) => entry.name.includes('/invoke/drain_real_orders')),
  );
  return (await uptimeMs()) - begin;
}

async function stop() {
  await page.close();
  app.child.kill('SIGTERM');
  await app.ended;
}

// Every pending job of the show counts as printed, through the page's own
// save chain, as the operator's "Printed OK" would leave it.
async function settleShow() {
  await page.evaluate(async () => {
    const { queue } = await import('/panels/native-queue.js');
    const at = Date.now();
    for (const job of queue.jobs) {
      if (job.status !== 'pending') continue;
      job.status = 'submitted';
      job.cupsStatus = 'completed';
      job.submittedAt = at;
    }
    if (!(await queue.persist())) throw new Error('settling not saved');
  });
}

async function newShow() {
  await page.click('#new-show');
  await page.click('#new-show');
  await page.waitForFunction(() => window.parceloNativeQueue.snapshot().count === 0);
  // Until the queue without them is saved.
  await page.evaluate(async () => {
    const { queue } = await import('/panels/native-queue.js');
    await queue.persist();
  });
}

const windows = [];
let current = { latencies: [], saves: [] };
let firstStartup = 0;
try {
  firstStartup = await start();
  const key = await pairingKey(files);
  let posted = 0;
  for (let show = 0; show < SHOWS; show++) {
    for (let n = 0; n < ORDERS; n++) {
      const number = show * ORDERS + n;
      const orderId = String(100000000 + number);
      const order = {
        orderId,
        buyer: `Buyer ${number % 150}`,
        item: `Lot ${n} of show ${show}`,
        type: n % 10 === 0 ? 'giveaway' : 'sale',
        createdAt: Date.now(),
      };
      const acked = new Promise((resolve) => acknowledged.set(orderId, resolve));
      const begin = now();
      await deliverRealOrders(key, [order]);
      current.latencies.push((await acked) - begin);
      acknowledged.delete(orderId);
      posted += 1;
    }
    await settleShow();
    await newShow();
    if (posted % WINDOW === 0 || show === SHOWS - 1) {
      current.saves = record.saves;
      record.saves = [];
      const figures = {
        orders: posted,
        median: median(current.latencies),
        p95: percentile(current.latencies, 0.95),
        save: median(current.saves),
        queueBytes: (await stat(files.queue)).size,
        historyBytes: await folderSize(path.join(files.appData, 'show-history-v1')),
        memoryKiB: await residentKiB(app.child.pid),
      };
      await stop();
      figures.startup = await start();
      record.saves = [];
      windows.push(figures);
      console.log(
        `${String(figures.orders).padStart(7)} orders: post→ack median ${figures.median.toFixed(1)} ms, ` +
          `p95 ${figures.p95.toFixed(1)} ms · queue save ${figures.save.toFixed(1)} ms · ` +
          `queue file ${figures.queueBytes} B · history ${(figures.historyBytes / 1024).toFixed(0)} KiB · ` +
          `RSS ${figures.memoryKiB} KiB · start-up ${figures.startup.toFixed(0)} ms`,
      );
      current = { latencies: [], saves: [] };
    }
  }
  const first = windows[0];
  const last = windows.at(-1);
  console.log(
    `Season: ${SHOWS} shows × ${ORDERS} orders, windows of ${WINDOW}; first start-up ${firstStartup.toFixed(0)} ms`,
  );
  for (const [name, key] of [
    ['post→ack median', 'median'],
    ['post→ack p95', 'p95'],
    ['queue save', 'save'],
    ['queue file', 'queueBytes'],
    ['resident memory', 'memoryKiB'],
    ['start-up', 'startup'],
  ]) {
    const ratio = last[key] / first[key];
    console.log(
      `${name.padEnd(16)} first ${first[key].toFixed(1)} last ${last[key].toFixed(1)} ratio ${ratio.toFixed(3)} ` +
        `(goal <= ${GOAL.toFixed(2)}) ${ratio <= GOAL ? 'met' : 'NOT MET'}`,
    );
  }
  console.log(`history          first ${first.historyBytes} B last ${last.historyBytes} B (grows by design)`);
} finally {
  await page?.close().catch(() => {});
  if (app) {
    app.child.kill('SIGTERM');
    await app.ended;
  }
  await browser.close();
  await rm(dirs.root, { recursive: true, force: true });
}
