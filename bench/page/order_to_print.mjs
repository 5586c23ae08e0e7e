// What a seller feels with Auto Print on: the time from the extension posting
// one real order to the bridge until lp has accepted its label, and the time
// until a burst of 100 orders has all been submitted. Both against a floor
// measured in the same run: the sum of the steps one order cannot do without,
// each timed alone (the inbox save, the four queue saves, the acknowledgement
// save, rendering one label, and the four CUPS tool runs).
//
//   node bench/page/order_to_print.mjs          (uses build/default/bin/parcelo)
//   PARCELO_BIN=path/to/parcelo node bench/page/order_to_print.mjs
//
// Prints on the CUPS test queue Rollo_X1040; when it is missing the queues are
// set up with tests/cups/setup-queues and removed again afterwards.
import { execFile } from 'node:child_process';
import { request } from 'node:http';
import { writeFile } from 'node:fs/promises';
import path from 'node:path';
import { promisify } from 'node:util';

import { startParcelo, openBrowser } from '../../tests/page/harness/harness.js';
import { deliverRealOrders, pairingKey, realOrder } from '../../tests/page/harness/order-bridge.js';
import { resetTestQueues } from '../../tests/page/printing/cups-queues.js';
import { median, percentile } from './statistics.mjs';
import { ensureTestQueues } from './test-queues.mjs';

const run = promisify(execFile);

const SINGLE_ORDERS = 50;
const BURST_ORDERS = 100;
const FLOOR_RUNS = 15;
const PRINTER = 'Rollo_X1040';

const now = () => performance.now();
async function timed(work) {
  const start = now();
  await work();
  return now() - start;
}

// A native command over the headless transport, as the page sends it.
function invoke(app, name, args) {
  const url = new URL(app.url);
  const body = JSON.stringify(args);
  return new Promise((resolve, reject) => {
    const outgoing = request(
      {
        host: '127.0.0.1',
        port: url.port,
        method: 'POST',
        path: `/__parcelo/invoke/${name}`,
        headers: {
          'Content-Type': 'application/json',
          'Content-Length': Buffer.byteLength(body),
          'X-Parcelo-Token': url.searchParams.get('token'),
        },
      },
      (response) => {
        let text = '';
        response.setEncoding('utf8');
        response.on('data', (chunk) => {
          text += chunk;
        });
        response.on('end', () =>
          response.statusCode === 200 ? resolve(JSON.parse(text)) : reject(new Error(`${name}: ${text}`)),
        );
      },
    );
    outgoing.on('error', reject);
    outgoing.end(body);
  });
}

// The page with Auto Print on, as a seller leaves it during a show.
async function openAutoPrintPage(browser, app) {
  const page = await browser.context.newPage();
  await page.goto(app.url);
  await page.evaluate(() => localStorage.setItem('parcelo-real-auto-print-v1', 'true'));
  await page.reload();
  await page.waitForFunction(() => window.parceloNativeQueue?.snapshot().ready === true);
  await page.waitForFunction(() => !document.getElementById('printer-select').disabled);
  return page;
}

// Each step alone, with no page open to interfere: the store, the inbox and
// the tools see exactly the work of one order.
async function measureFloorWithoutPage(app, key, pdfFile) {
  const loaded = await invoke(app, 'native_queue_load', {});
  let revision = loaded.revision;
  const queueSave = [];
  const inboxSave = [];
  const acknowledgementSave = [];
  const tools = [];
  for (let runIndex = 0; runIndex < FLOOR_RUNS; runIndex++) {
    queueSave.push(
      await timed(async () => {
        revision = await invoke(app, 'native_queue_save', { jobs: loaded.jobs, expectedRevision: revision });
      }),
    );
    const order = realOrder(900000 + runIndex);
    inboxSave.push(await timed(() => deliverRealOrders(key, [order])));
    acknowledgementSave.push(await timed(() => invoke(app, 'acknowledge_real_orders', { ids: [order.orderId] })));
    tools.push(
      await timed(async () => {
        await run('/usr/bin/lpstat', ['-p']);
        await run('/usr/bin/lpstat', ['-p', PRINTER, '-l']);
        await run('/usr/bin/lpstat', ['-v', PRINTER]);
        await run('/usr/bin/lpoptions', ['-p', PRINTER, '-l']);
        await run('/usr/bin/lp', ['-d', PRINTER, '-o', 'media=Custom.2x1in', '--', pdfFile]);
      }),
    );
  }
  return {
    inboxSave: median(inboxSave),
    queueSaves: 4 * median(queueSave),
    acknowledgementSave: median(acknowledgementSave),
    tools: median(tools),
  };
}

// Rendering one label as the printing code does, in the application's page.
async function measureRender(page) {
  return page.evaluate(async (runs) => {
    const { generatePdf } = await import('/panels/label-renderer.js');
    const job = { id: '40000000', buyer: 'Benchmark Buyer', item: 'Benchmark lot', createdAt: Date.now() };
    for (let warm = 0; warm < 3; warm++) await generatePdf(false, 0, job, true);
    const times = [];
    let bytes = null;
    for (let i = 0; i < runs; i++) {
      const start = performance.now();
      bytes = await generatePdf(false, 0, job, true);
      times.push(performance.now() - start);
    }
    times.sort((a, b) => a - b);
    return { median: times[times.length >> 1], bytes };
  }, FLOOR_RUNS);
}

// Resolves at each answer of submit_label_pdf: lp has accepted the label.
function watchSubmissions(page) {
  const waiting = [];
  let answered = 0;
  page.on('requestfinished', (finished) => {
    if (!finished.url().includes('/__parcelo/invoke/submit_label_pdf')) return;
    answered += 1;
    const at = now();
    for (const entry of waiting.filter((each) => answered >= each.count)) {
      waiting.splice(waiting.indexOf(entry), 1);
      entry.resolve(at);
    }
  });
  return {
    get answered() {
      return answered;
    },
    until(count) {
      return new Promise((resolve) => {
        if (answered >= count) resolve(now());
        else waiting.push({ count, resolve });
      });
    },
  };
}

const removeTestQueues = await ensureTestQueues(PRINTER);
await resetTestQueues();
const app = await startParcelo();
const browser = await openBrowser();
try {
  const key = await pairingKey(app.files);

  // The first queue, then the render floor, with the page's printing off.
  let page = await browser.context.newPage();
  await page.goto(app.url);
  await page.waitForFunction(() => window.parceloNativeQueue?.snapshot().ready === true);
  const render = await measureRender(page);
  await page.close();
  const pdfFile = path.join(app.dirs.tmp, 'bench-label.pdf');
  await writeFile(pdfFile, Buffer.from(render.bytes));
  const floorSteps = { ...(await measureFloorWithoutPage(app, key, pdfFile)), render: render.median };
  const floor = Object.values(floorSteps).reduce((sum, value) => sum + value, 0);
  await resetTestQueues();

  page = await openAutoPrintPage(browser, app);
  const submissions = watchSubmissions(page);

  // One order at a time, each after the previous one has settled.
  const latencies = [];
  for (let n = 0; n < SINGLE_ORDERS; n++) {
    const order = realOrder(n);
    const accepted = submissions.until(submissions.answered + 1);
    const start = now();
    await deliverRealOrders(key, [order]);
    latencies.push((await accepted) - start);
    await page.waitForFunction(
      (id) => document.querySelector(`#sales .sale-row[data-job-id="${id}"]`)?.dataset.status === 'submitted',
      order.orderId,
    );
  }

  // A burst: orders posted back to back, as fast as the bridge takes them.
  const burstStart = now();
  const allSubmitted = submissions.until(submissions.answered + BURST_ORDERS);
  for (let n = 0; n < BURST_ORDERS; n++) await deliverRealOrders(key, [realOrder(1000 + n)]);
  const burst = (await allSubmitted) - burstStart;
  const failures = await page.$$eval(
    '#sales .sale-row',
    (rows) => rows.filter((row) => ['failed', 'uncertain'].includes(row.dataset.status)).length,
  );

  const ms = (value) => `${value.toFixed(1)} ms`;
  const medianLatency = median(latencies);
  console.log(
    `Order to printer with Auto Print on, ${SINGLE_ORDERS} orders one at a time: ` +
      `median ${ms(medianLatency)}, 95th percentile ${ms(percentile(latencies, 0.95))}`,
  );
  console.log(
    `Floor, one order's unavoidable steps timed alone (medians of ${FLOOR_RUNS}): ${ms(floor)} = ` +
      `inbox save ${ms(floorSteps.inboxSave)} + 4 queue saves ${ms(floorSteps.queueSaves)} + ` +
      `acknowledgement save ${ms(floorSteps.acknowledgementSave)} + label render ${ms(floorSteps.render)} + ` +
      `lpstat ×3 and lp ${ms(floorSteps.tools)}`,
  );
  console.log(`ratio median / floor ${(medianLatency / floor).toFixed(2)} (goal at most 2.00)`);
  console.log(
    `Burst of ${BURST_ORDERS} orders: all submitted after ${(burst / 1000).toFixed(1)} s (goal at most 60 s); ` +
      `${failures} failed or uncertain`,
  );
} finally {
  await browser.close();
  await app.stop();
  await resetTestQueues();
  await removeTestQueues();
}
