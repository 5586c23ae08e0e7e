// What a seller with a Whatnot account and no extension feels during a show:
// the time from a sale appearing in the Seller API until lp has accepted its
// label, median and 95th percentile over a show of 200 sales, and the
// requests per second the order feed used. Against a floor measured in the
// same run: half the feed's 2 s poll interval, plus one order's steps each
// timed alone (its two API requests, and the bridge-to-lp road of one order
// with Auto Print on).
//
//   node bench/page/whatnot_show.mjs          (uses build/default/bin/parcelo)
//
// Prints on the CUPS test queue Rollo_X1040; when it is missing the queues are
// set up with tests/cups/setup-queues and removed again afterwards.
import { request } from 'node:https';
import { readFile } from 'node:fs/promises';

import { startParcelo, openBrowser, eventually } from '../../tests/page/harness/harness.js';
import { deliverRealOrders, pairingKey, realOrder, storedQueue } from '../../tests/page/harness/order-bridge.js';
import { resetTestQueues } from '../../tests/page/printing/cups-queues.js';
import { invoke, startSellerApi, TOKEN } from '../../tests/page/whatnot/seller-api.js';
import { median, percentile } from './statistics.mjs';
import { ensureTestQueues } from './test-queues.mjs';

const SALES = 200;
const SALE_SPACING_MS = 1000;
const FLOOR_RUNS = 10;
const POLL_INTERVAL_MS = 2000;
const PRINTER = 'Rollo_X1040';

const now = () => Date.now();
const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// One GET to the contract server as the feed makes it, timed.
function timedGet(api, ca, pathAndQuery) {
  const url = new URL(api.server.base + pathAndQuery);
  const start = performance.now();
  return new Promise((resolve, reject) => {
    const outgoing = request(url, { ca, headers: { Authorization: `Bearer ${TOKEN}` } }, (response) => {
      response.resume();
      response.on('end', () => resolve(performance.now() - start));
    });
    outgoing.on('error', reject);
    outgoing.end();
  });
}

// When each label's submission was answered, by its print request id.
function watchSubmissions(page) {
  const answeredAt = new Map();
  page.on('requestfinished', (finished) => {
    if (!finished.url().includes('/__parcelo/invoke/submit_label_pdf')) return;
    answeredAt.set(JSON.parse(finished.request().postData()).requestId, now());
  });
  return answeredAt;
}

async function submittedAt(app, answeredAt, orderId) {
  const job = await eventually(async () => {
    const found = (await storedQueue(app.files)).byId.get(orderId);
    return found?.printRequestId && answeredAt.has(found.printRequestId) ? found : null;
  }, `the label of ${orderId}`);
  return answeredAt.get(job.printRequestId);
}

const removeTestQueues = await ensureTestQueues(PRINTER);
await resetTestQueues();
const api = await startSellerApi();
api.server.addToken(TOKEN);
const app = await startParcelo({ env: api.env });
const browser = await openBrowser();
try {
  const ca = await readFile(api.caFile);
  const page = await browser.context.newPage();
  await page.goto(app.url);
  await page.evaluate(() => localStorage.setItem('parcelo-real-auto-print-v1', 'true'));
  await page.reload();
  await page.waitForFunction(() => window.parceloNativeQueue?.snapshot().ready === true);
  await page.waitForFunction(() => !document.getElementById('printer-select').disabled);
  await page.selectOption('#printer-select', PRINTER);
  const answeredAt = watchSubmissions(page);

  // The floor: one order's steps alone, before any account is connected.
  const key = await pairingKey(app.files);
  const road = [];
  for (let n = 0; n < FLOOR_RUNS; n++) {
    const order = realOrder(800000 + n);
    const start = now();
    await deliverRealOrders(key, [order]);
    road.push((await submittedAt(app, answeredAt, order.orderId)) - start);
  }
  const floorShow = api.server.addShow('Floor', { status: 'ended' });
  const floorOrder = api.server.addOrder({ show: floorShow });
  const apiSteps = [];
  for (let n = 0; n < FLOOR_RUNS; n++) {
    apiSteps.push(
      (await timedGet(api, ca, '/orders?limit=50')) +
        (await timedGet(api, ca, `/orders/${floorOrder.id}/items?limit=50&reverse=false`)),
    );
  }
  const floor = POLL_INTERVAL_MS / 2 + median(apiSteps) + median(road);

  // The show: a sale every second, each timed from the moment it appears.
  const show = api.server.addShow('Benchmark Show', { status: 'live' });
  const connected = await invoke(app, 'connect_whatnot_account', { token: TOKEN });
  if (connected.status !== 200) throw new Error(`connect: ${JSON.stringify(connected.body)}`);
  await eventually(async () => (await invoke(app, 'whatnot_account_status')).body.state === 'live', 'the live show');
  const firstRequest = api.server.requests.length;
  const showStart = now();
  const sold = [];
  for (let n = 0; n < SALES; n++) {
    sold.push({ order: api.server.addOrder({ show, buyer: `buyer_${n % 31}` }), at: now() });
    await pause(SALE_SPACING_MS);
  }
  const latencies = [];
  for (const { order, at } of sold) latencies.push((await submittedAt(app, answeredAt, order.id)) - at);
  const showSeconds = (now() - showStart) / 1000;
  const requestsPerSecond = (api.server.requests.length - firstRequest) / showSeconds;

  const p50 = median(latencies);
  const p95 = percentile(latencies, 0.95);
  console.log(`Whatnot show of ${SALES} sales, one a second, sale in the API to lp accepting its label:`);
  console.log(`  floor (half the poll interval + one order's steps alone): ${floor.toFixed(0)} ms`);
  console.log(`    API requests ${median(apiSteps).toFixed(0)} ms, bridge to lp ${median(road).toFixed(0)} ms`);
  console.log(`  median ${p50.toFixed(0)} ms (${(p50 / floor).toFixed(2)}× floor, goal ≤ floor + 500 ms)`);
  console.log(`  95th percentile ${p95.toFixed(0)} ms (goal ≤ 3000 ms)`);
  console.log(
    `  requests ${requestsPerSecond.toFixed(2)} per second (goal ≤ 5), busiest second ${api.server.busiestSecond()}`,
  );
} finally {
  await browser.close();
  await app.stop();
  await api.stop();
  await removeTestQueues();
}
