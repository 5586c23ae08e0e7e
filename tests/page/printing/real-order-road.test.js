// The road of real orders through the real application and the real CUPS:
// pairing, delivery to the bridge, the orders-ready event, save before
// acknowledgement, Auto Print through its confirmation, lp's job id, the
// document at the printer and CUPS reporting it completed.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';

import { eventually, startParcelo, openBrowser } from '../harness/harness.js';
import {
  deliverRealOrders,
  pairingKey,
  postToBridge,
  realInbox,
  realOrder,
  savedJob,
  storedQueue,
} from '../harness/order-bridge.js';
import {
  queueStatus,
  recordQueueChanges,
  rowStates,
  statusHistory,
  stopPageTimers,
  trackNativeCalls,
  rowView,
  waitForQueueReady,
  waitForRowState,
  waitForText,
} from '../harness/page-watch.js';
import { receivedDocument, resetTestQueues } from './cups-queues.js';

let app;
before(async () => {
  await resetTestQueues();
  app = await startParcelo();
});
after(async () => {
  await app?.stop();
});

const AUTO_PRINT_KEY = 'parcelo-real-auto-print-v1';
const storedAutoPrint = (page) => page.evaluate((key) => localStorage.getItem(key), AUTO_PRINT_KEY);

test('a real order goes from the bridge to the queue on the event, then prints automatically to CUPS', async () => {
  const browser = await openBrowser();
  try {
    const page = await browser.context.newPage();
    const problems = [];
    page.on('pageerror', (error) => problems.push(error.message));
    // The page's clock runs normally until it is paused below.
    await page.clock.install();
    const calls = trackNativeCalls(page);
    await page.goto(app.url);
    await waitForQueueReady(page);
    await recordQueueChanges(page);
    const key = await pairingKey(app.files);

    // Pairing: the line turns green once the extension proved the key.
    assert.equal(await page.textContent('#chrome-pairing-status'), 'Chrome extension pairing pending');
    assert.equal((await postToBridge('/pairing', { key })).body.message, 'Pairing verified');
    await waitForText(page, '#chrome-pairing-status', '✔ Chrome extension paired');
    assert.equal(await page.$eval('#chrome-pairing-status', (line) => line.style.color), 'rgb(22, 128, 60)');

    // Every acknowledgement is checked as it leaves the page: the queue file
    // must already hold the orders, and the inbox must still hold them.
    const atAcknowledgement = [];
    await page.route('**/__parcelo/invoke/acknowledge_real_orders', async (route) => {
      const ids = JSON.parse(route.request().postData()).ids;
      const queue = await storedQueue(app.files);
      const inbox = await realInbox(app.files);
      atAcknowledgement.push({
        ids,
        inQueueFile: ids.every((id) => queue.byId.get(id)?.status === 'pending'),
        stillInInbox: ids.every((id) => inbox.pending.includes(id)),
      });
      await route.continue();
    });

    // With the page's timers stopped, only the orders-ready event can bring
    // the orders in.
    await stopPageTimers(page, calls);
    const manual = [realOrder(1, { buyer: 'Avery Stone' }), realOrder(2, { type: 'giveaway', createdAt: null })];
    await deliverRealOrders(key, manual);
    await waitForRowState(page, manual[1].orderId, 'Pending');
    await waitForRowState(page, manual[0].orderId, 'Pending');
    await page.waitForFunction(() => window.__statusHistory.some((text) => text.startsWith('Received 2 NEW')));
    assert.ok((await rowView(page, manual[1].orderId)).item.startsWith('GIVEAWAY · Lot 2'));
    await page.clock.resume();

    assert.deepEqual(atAcknowledgement, [
      { ids: [manual[0].orderId, manual[1].orderId], inQueueFile: true, stillInInbox: true },
    ]);
    assert.deepEqual((await realInbox(app.files)).pending, []);
    assert.ok((await statusHistory(page)).includes('Received 2 NEW verified Whatnot order(s). Manual printing.'));

    // Auto Print asks first; Cancel leaves it off.
    await page.click('label.switch');
    await page.waitForSelector('.modal-overlay');
    assert.deepEqual(await confirmationView(page), {
      heading: 'Enable Automatic Printing?',
      text:
        'Parcelo will automatically print NEW verified Whatnot orders to your selected printer. ' +
        'Existing orders will not print. Make sure your printer is online and loaded.',
      buttons: ['Cancel', 'Enable Auto Print'],
      focused: 'Cancel',
      background: 'rgba(0, 0, 0, 0.65)',
    });
    await page.click('#auto-print-cancel');
    assert.equal(await page.isChecked('#real-auto-print'), false);
    assert.equal(await storedAutoPrint(page), 'false');

    await page.click('label.switch');
    await page.click('#auto-print-enable');
    await waitForText(page, '#queue-status', 'Auto Print ON. New verified orders will print.');
    assert.equal(await page.$('.modal-overlay'), null);
    assert.equal(await page.isChecked('#real-auto-print'), true);
    assert.equal(await storedAutoPrint(page), 'true');

    // A new verified order prints by itself; its buyer is outside text and
    // stays text.
    const submissions = [];
    page.on('request', (request) => {
      if (request.url().includes('/__parcelo/invoke/submit_label_pdf'))
        submissions.push(JSON.parse(request.postData()));
    });
    const markup = '<img src="x" onerror="window.__injected = true"><b>Bold Buyer</b>';
    const automatic = realOrder(3, { buyer: markup });
    await deliverRealOrders(key, [automatic]);
    await page.waitForFunction(
      (id) => window.__rowStates[id]?.some((state) => state.startsWith('submitted:')),
      automatic.orderId,
    );

    const job = await savedJob(
      app.files,
      automatic.orderId,
      (saved) => saved.status === 'submitted',
      'the submission saved',
    );
    assert.equal(job.printer, 'Rollo_X1040');
    assert.match(job.cupsJobId, /^Rollo_X1040-\d+$/);
    assert.match(job.printRequestId, /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    assert.equal(job.source, 'whatnot-verified-api');
    assert.equal(submissions.length, 1);
    assert.equal(submissions[0].printer, 'Rollo_X1040');
    assert.equal(submissions[0].requestId, job.printRequestId);
    assert.match(
      await queueStatus(page),
      new RegExp(`^Job ${automatic.orderId} submitted: request id is ${job.cupsJobId} .*Check the physical label\\.$`),
    );

    // The state went through "Submitting…" before lp answered.
    const states = await rowStates(page, automatic.orderId);
    assert.equal(states[0], 'pending:Pending');
    assert.ok(states.includes('printing:Submitting…'), states.join(', '));

    // The printer received exactly the page's label PDF.
    const document = await eventually(() => receivedDocument(job.cupsJobId), 'the document at the printer');
    assert.ok(document, 'the test printer received the job');
    assert.deepEqual([...document], submissions[0].pdfBytes);
    assert.ok(document.toString('latin1').includes('/MediaBox [0 0 144 72]'));

    // The status refresh follows the job until CUPS reports it completed.
    await waitForRowState(page, automatic.orderId, 'Completed');
    await savedJob(app.files, automatic.orderId, (job) => job.cupsStatus === 'completed', 'the completion saved');

    // Orders queued before the switch was turned on were never printed.
    const stored = await storedQueue(app.files);
    for (const order of manual) assert.equal(stored.byId.get(order.orderId).status, 'pending');
    assert.equal(submissions.length, 1);

    // Markup in the buyer shows as text and runs nothing.
    const view = await rowView(page, automatic.orderId);
    assert.equal(view.buyer, markup);
    assert.equal(await page.$$eval('#sales img, #sales b', (found) => found.length), 0);
    assert.equal(await page.evaluate(() => window.__injected), undefined);

    assert.equal(await page.textContent('#live-orders-count'), '3');
    assert.equal(await page.textContent('#live-printed-count'), '1');
    assert.equal(await page.textContent('#live-pending-count'), '2');
    assert.match(
      await page.textContent('#usage-summary'),
      /^1 printer submissions this month · 1 lifetime · 0 reprints this month\./,
    );
    assert.deepEqual(problems, []);
  } finally {
    await browser.close();
  }
});

function confirmationView(page) {
  return page.evaluate(() => {
    const overlay = document.querySelector('.modal-overlay');
    return {
      heading: overlay.querySelector('h2').textContent,
      text: overlay.querySelector('p').textContent,
      buttons: [...overlay.querySelectorAll('button')].map((button) => button.textContent),
      focused: document.activeElement.textContent,
      background: getComputedStyle(overlay).backgroundColor,
    };
  });
}
