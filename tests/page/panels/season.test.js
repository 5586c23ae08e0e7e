// A season of shows against the real application: printed orders
// of earlier shows never keep a new show's orders out of the queue, a long
// acknowledgement ledger never refuses, a queue full of unsettled jobs says
// so where the seller looks, and past shows stay at hand.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdir, readFile, readdir, rm, stat, writeFile } from 'node:fs/promises';
import path from 'node:path';

import {
  appFiles,
  eventually,
  launchParcelo,
  makeAppFolders,
  startParcelo,
  withAppAndBrowser,
} from '../harness/harness.js';
import { deliverRealOrders, pairingKey, postToBridge, realOrder, storedQueue } from '../harness/order-bridge.js';
import { recordAlerts, recordedAlerts, stripView, waitForQueueReady, waitForText } from '../harness/page-watch.js';

const DAY = 24 * 60 * 60 * 1000;
const running = [];
after(async () => {
  for (const each of running) await each.stop();
});

const withApp = (app, body) => withAppAndBrowser(app, running, body);

// A real order printed in an earlier show, as the page leaves it.
function printedJob(number, at) {
  const id = String(70000000 + number);
  return {
    id,
    buyer: `Earlier buyer ${number}`,
    item: `Lot ${number}`,
    status: 'submitted',
    createdAt: at - 1000,
    receivedAt: at,
    source: 'whatnot-verified-api',
    printRequestId: `0b4e28ba-2fa1-41d2-883f-${String(number).padStart(12, '0')}`,
    submittedAt: at + 500,
    printer: 'Rollo_X1040',
    cupsJobId: `Rollo_X1040-${number}`,
    cupsStatus: 'completed',
    // Numbered for its buyer in the show before the first New Show.
    buyerNumber: (number % 40) + 1,
    buyerItem: Math.floor(number / 40) + 1,
    buyerShowStart: 0,
  };
}

function freshOrder(number) {
  return realOrder(number, { createdAt: Date.now() - 60000 });
}

async function historyFiles(files) {
  const folder = path.join(files.appData, 'show-history-v1');
  return { folder, names: (await readdir(folder)).sort() };
}

test('995 printed orders of earlier shows leave the queue at New Show; the new show takes all its orders', async () => {
  const earlier = Date.now() - 3 * DAY;
  const jobs = Array.from({ length: 995 }, (_, n) => printedJob(n, earlier + n * 1000));
  await withApp(await startParcelo({ queueJobs: jobs }), async (app, browser) => {
    const page = await browser.context.newPage();
    await page.goto(app.url);
    await waitForQueueReady(page);
    // The seller starts today's show.
    await page.click('#new-show');
    await page.click('#new-show');

    const orders = Array.from({ length: 20 }, (_, n) => freshOrder(100 + n));
    await deliverRealOrders(await pairingKey(app.files), orders);
    await waitForText(page, '#queue-counts', /^20 total · 20 pending/);
    await eventually(
      () => page.evaluate(async () => (await window.parcelo.invoke('drain_real_orders', {})).length === 0),
      'every order acknowledged',
    );
    const stored = await storedQueue(app.files);
    assert.deepEqual(stored.jobs.map((job) => job.id).sort(), orders.map((order) => order.orderId).sort());
    const inbox = JSON.parse(await readFile(app.files.realInbox, 'utf8'));
    assert.deepEqual(inbox.pending, []);
    assert.equal(inbox.acknowledged.length, 20);

    // The printed orders are in the history, durably, with the show's figures.
    const { folder, names } = await historyFiles(app.files);
    assert.ok(names.includes('index.json'), names.join(', '));
    const shows = await page.evaluate(() => window.parcelo.invoke('list_show_history', {}));
    assert.equal(shows.length, 1);
    assert.equal(shows[0].orders, 995);
    assert.equal(shows[0].labelsPrinted, 995);
    const showFile = JSON.parse(await readFile(path.join(folder, `show-${shows[0].showStart}.json`), 'utf8'));
    assert.equal(showFile.format, 'parcelo-show-history-v1');
    assert.equal(showFile.jobs.length, 995);
    // The live queue file stays small.
    assert.ok((await stat(app.files.queue)).size < 20000);

    // Past shows at hand: the list, a show's orders, its packing list, a
    // reprint copy (never the original) and the CSV export.
    await page.click('#toggle-order-history');
    await waitForText(page, '#past-show-list', /995 orders · 995 labels printed/);
    await page.click('#past-show-list button');
    await page.waitForFunction(() => document.querySelectorAll('#past-show-orders .history-row').length === 995);
    await page.click('#past-show-orders .history-row[data-job-id="70000007"] button[data-action="reprint"]');
    await waitForText(page, '#queue-status', 'Reprint copy queued for order 70000007. Nothing printed automatically.');
    const afterReprint = await storedQueue(app.files);
    const copy = afterReprint.jobs.find((job) => job.originalOrderId === '70000007');
    assert.equal(copy.status, 'pending');
    assert.equal(copy.reprint, true);
    assert.equal(afterReprint.byId.get('70000007'), undefined, 'the original stays in the history');
    assert.equal(await page.$$eval('#past-show-packing-rows tr', (rows) => rows.length), 40);
    await page.click('#past-show-export');
    await waitForText(page, '#past-show-export-status', /^✓ Packing list saved to Downloads: /);

    // A redelivery of an archived order is dropped, not queued again.
    const again = await postToBridge('/real-orders', {
      key: await pairingKey(app.files),
      body: { format: 'tvn-real-orders-v1', orders: [realOrder(5, { orderId: '70000005' })] },
    });
    assert.equal(again.status, 200);
    await page.waitForTimeout(2500);
    assert.equal((await storedQueue(app.files)).byId.get('70000005'), undefined);
  });
});

test('an inbox ledger of 19,995 ids takes, queues and acknowledges new orders, and still drops their redelivery', async () => {
  const dirs = await makeAppFolders();
  const files = appFiles(dirs);
  await mkdir(files.tolvane, { recursive: true });
  const realIds = Array.from({ length: 19995 }, (_, n) => String(10000000 + n));
  const simulatedIds = Array.from({ length: 19995 }, (_, n) => `SIM-${100000 + n}`);
  await writeFile(files.realInbox, JSON.stringify({ pending: [], acknowledged: realIds }));
  await writeFile(files.simulatedInbox, JSON.stringify({ pending: [], acknowledged: simulatedIds }));
  const launched = await launchParcelo(dirs);
  const app = {
    url: launched.url,
    files,
    async stop() {
      launched.child.kill('SIGTERM');
      await launched.ended;
      await rm(dirs.root, { recursive: true, force: true });
    },
  };
  await withApp(app, async (_app, browser) => {
    {
      const page = await browser.context.newPage();
      await page.goto(app.url);
      await waitForQueueReady(page);
      const key = await pairingKey(files);

      const orders = Array.from({ length: 20 }, (_, n) => freshOrder(500 + n));
      await deliverRealOrders(key, orders.slice(0, 10));
      await deliverRealOrders(key, orders.slice(10));
      const simulated = Array.from({ length: 10 }, (_, n) => ({
        orderId: `SIM-${900000 + n}`,
        buyer: 'Tester',
        item: 'TEST ONLY',
        type: 'sale',
        createdAt: Date.now(),
      }));
      const simulatedAnswer = await postToBridge('/simulated-orders', {
        key,
        body: { format: 'tvn-simulated-orders-v1', orders: simulated },
      });
      assert.equal(simulatedAnswer.body.accepted, 10);

      // Every one is queued and acknowledged: nothing stays pending.
      await eventually(
        () =>
          page.evaluate(async () => {
            const real = await window.parcelo.invoke('drain_real_orders', {});
            const sim = await window.parcelo.invoke('drain_simulated_orders', {});
            return real.length === 0 && sim.length === 0;
          }),
        'every order acknowledged',
      );
      const stored = await storedQueue(files);
      for (const order of [...orders, ...simulated]) assert.ok(stored.byId.has(order.orderId), order.orderId);

      // Their redelivery, and that of an id from the old ledger, is dropped.
      const again = await postToBridge('/real-orders', {
        key,
        body: { format: 'tvn-real-orders-v1', orders: [...orders.slice(0, 5), realOrder(0, { orderId: realIds[3] })] },
      });
      assert.equal(again.status, 200);
      assert.equal(again.body.accepted, 0);
      const simulatedAgain = await postToBridge('/simulated-orders', {
        key,
        body: {
          format: 'tvn-simulated-orders-v1',
          orders: [simulated[0], { ...simulated[1], orderId: simulatedIds[7] }],
        },
      });
      assert.equal(simulatedAgain.body.accepted, 0);

      // The inbox file keeps the newest ids and stays small; the older ones
      // are sealed beside it.
      const inbox = JSON.parse(await readFile(files.realInbox, 'utf8'));
      assert.deepEqual(inbox.pending, []);
      assert.ok(inbox.acknowledged.length <= 2000, String(inbox.acknowledged.length));
      assert.ok(inbox.acknowledged.includes(orders[19].orderId));
      const sealed = JSON.parse(await readFile(path.join(files.tolvane, 'real-inbox-ledger.json'), 'utf8'));
      assert.equal(sealed.format, 'parcelo-inbox-ledger-v1');
    }
  });
});

test('a queue full of unsettled jobs turns the strip red with an alert, a tone and a notification', async () => {
  const now = Date.now();
  const jobs = Array.from({ length: 1000 }, (_, n) => ({
    id: String(80000000 + n),
    buyer: `Buyer ${n}`,
    item: 'Lot',
    status: n % 10 === 0 ? 'uncertain' : 'pending',
    createdAt: now - 3600000 + n,
    receivedAt: now - 3600000 + n,
    source: 'whatnot-verified-api',
  }));
  await withApp(await startParcelo({ queueJobs: jobs }), async (app, browser) => {
    await recordAlerts(browser.context);
    const page = await browser.context.newPage();
    await page.goto(app.url);
    await waitForQueueReady(page);
    await deliverRealOrders(await pairingKey(app.files), [freshOrder(1), freshOrder(2), freshOrder(3)]);
    await page.waitForFunction(() => /3 new orders wait/.test(document.getElementById('strip-alert-text').textContent));
    const strip = await stripView(page);
    assert.match(
      strip.alert,
      /^Queue full \(1000 jobs\): 3 new orders wait in the inbox \(nothing lost\)\. To make room, print the 900 orders waiting to print, or print or settle the 100 other open jobs/,
    );
    assert.match(strip.orders, /^Queue full · /);
    assert.ok(await page.$eval('#strip-orders', (node) => node.classList.contains('tone-error')));
    const alerts = await recordedAlerts(page);
    assert.ok(alerts.tones > 0, 'a tone');
    assert.ok(
      alerts.notifications.some((each) => /^Queue full \(1000 jobs\): 3 new orders wait/.test(each.body)),
      JSON.stringify(alerts.notifications),
    );
  });
});
