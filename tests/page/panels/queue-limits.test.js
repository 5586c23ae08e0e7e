// The queue's limits against the real application: a full queue leaves
// orders in the inbox, and a queue that cannot be saved stops everything
// that depends on it and acknowledges nothing.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { access, readFile, rename, writeFile } from 'node:fs/promises';

import { startParcelo, withAppAndBrowser } from '../harness/harness.js';
import { deliverRealOrders, pairingKey, realInbox, realOrder, storedQueue } from '../harness/order-bridge.js';
import {
  clickRowAction,
  queueStatus,
  recordQueueChanges,
  statusHistory,
  stripView,
  waitForQueueReady,
  waitForText,
} from '../harness/page-watch.js';

const running = [];
after(async () => {
  for (const each of running) await each.stop();
});

const withApp = async (options, body) => withAppAndBrowser(await startParcelo(options), running, body);

// A job that still needs the seller: printed and settled jobs make room for
// new orders by moving to the show history, so only these can fill the queue.
function failedJob(number) {
  const id = `SIM-${String(number).padStart(4, '0')}`;
  return {
    id,
    buyer: `Tester ${number}`,
    item: 'TEST ONLY - Do Not Ship',
    status: 'failed',
    createdAt: 1735000000000 + number,
    simulated: true,
  };
}

const FULL = 'REAL ORDER INBOX WAITING: Queue full; nothing discarded.';

// The names of the native commands the page invokes, in order, as they happen.
function recordInvokedCommands(page) {
  const commands = [];
  page.on('request', (request) => {
    const match = /\/__parcelo\/invoke\/(\w+)/.exec(request.url());
    if (match) commands.push(match[1]);
  });
  return commands;
}

test('with 999 jobs queued, one of three new real orders is taken and acknowledged; two wait in the inbox', async () => {
  const jobs = Array.from({ length: 999 }, (_, n) => failedJob(n + 1));
  await withApp({ queueJobs: jobs }, async (app, browser) => {
    const page = await browser.context.newPage();
    await page.goto(app.url);
    await waitForQueueReady(page);
    await recordQueueChanges(page);

    const orders = [realOrder(201), realOrder(202), realOrder(203)];
    await deliverRealOrders(await pairingKey(app.files), orders);
    await waitForText(
      page,
      '#queue-counts',
      '1000 total · 1 pending · 0 submitted · 0 tested · 999 failed · 0 spaces left',
    );
    // The next drain finds the queue full and says so.
    await page.waitForFunction((text) => window.__statusHistory.at(-1) === text, FULL);

    const inbox = await realInbox(app.files);
    assert.deepEqual(inbox.pending, [orders[1].orderId, orders[2].orderId]);
    assert.deepEqual(inbox.acknowledged, [orders[0].orderId]);
    const stored = await storedQueue(app.files);
    assert.equal(stored.jobs.length, 1000);
    assert.equal(stored.byId.get(orders[0].orderId).status, 'pending');

    // The drain that took the order ended on its report, which replaced the
    // queue-full message it had shown on the way.
    const history = await statusHistory(page);
    const report = history.indexOf('Received 1 NEW verified Whatnot order(s). Manual printing.');
    assert.ok(report > 0, history.join('\n'));
    assert.equal(history[report - 1], FULL);
    assert.equal(history.at(-1), FULL);
  });
});

test('a queue that cannot be saved stops printing, Auto Print and intake, and acknowledges nothing', async () => {
  await withApp({}, async (app, browser) => {
    const page = await browser.context.newPage();
    const commands = recordInvokedCommands(page);
    await page.goto(app.url);
    await page.evaluate(() => localStorage.setItem('parcelo-real-auto-print-v1', 'true'));
    await page.reload();
    await waitForQueueReady(page);
    await page.click('#advanced-settings > summary');
    await page.check('#auto-print');
    assert.equal(
      await queueStatus(page),
      'Simulation auto-print enabled for NEW simulated wins only. Existing jobs will not print.',
    );
    assert.equal(await page.isChecked('#real-auto-print'), true);

    // Root ignores permission bits, so the folder itself goes: a plain file
    // stands where the application data directory was.
    await rename(app.files.appData, `${app.files.appData}.moved`);
    await writeFile(app.files.appData, 'not a folder');

    const order = realOrder(301);
    await deliverRealOrders(await pairingKey(app.files), [order]);
    await waitForText(page, '#queue-status', /^QUEUE SAVE FAILED — printing and inbox acknowledgements blocked: ./);
    assert.equal(await page.isChecked('#real-auto-print'), false);
    assert.equal(await page.evaluate(() => localStorage.getItem('parcelo-real-auto-print-v1')), 'false');
    assert.equal(await page.isChecked('#auto-print'), false);
    // The order taken in stays in memory, but the list shows what was saved.
    await waitForText(page, '#queue-diagnostic', /^NATIVE QUEUE: 5 saved; 4 displayed; revision 1 · SAVE ERROR$/);

    // Nothing was acknowledged: the order is still in the inbox.
    assert.deepEqual(await realInbox(app.files), { pending: [order.orderId], acknowledged: [] });
    assert.ok(!commands.includes('acknowledge_real_orders'));

    // Operator actions are refused, and nothing is written any more.
    const failureText = await queueStatus(page);
    // Auto Print cannot be turned on again over the failed queue.
    await page.click('label.switch');
    assert.equal(await page.isChecked('#real-auto-print'), false);
    assert.equal(await page.$('.modal-overlay'), null);
    assert.equal(await queueStatus(page), failureText);
    await clickRowAction(page, '1735732800000', 'Mark tested');
    await waitForText(page, '#queue-status', 'Queue is not ready or printer is busy.');
    assert.ok(failureText.length > 'QUEUE SAVE FAILED — '.length);
    const drainsBefore = commands.filter((name) => name === 'drain_real_orders').length;
    await page.click('#simulate');
    await page.waitForTimeout(3500);
    assert.equal(
      commands.filter((name) => name === 'drain_real_orders').length,
      drainsBefore,
      'no drain after the failure',
    );
    assert.equal(
      commands.filter((name) => name === 'native_queue_save').length,
      2,
      'the first queue and the failed save only',
    );
  });
});

test('a queue file that cannot be read stops start-up: nothing is drained and the file is left as it was', async () => {
  await withApp({ queueJobs: [] }, async (app, browser) => {
    const damaged = '{"schema_version":1,"revision":3,"jobs":[{"id":"1","buyer":"A","status":"pending"}';
    await writeFile(app.files.queue, damaged);
    const page = await browser.context.newPage();
    const commands = recordInvokedCommands(page);
    await page.goto(app.url);
    await waitForText(page, '#queue-diagnostic', /^Native queue startup failed\. Printing disabled\. ./);
    assert.match(await queueStatus(page), /^QUEUE SAVE FAILED — printing and inbox acknowledgements blocked: ./);
    assert.equal(await page.evaluate(() => window.parceloNativeQueue), undefined);

    const order = realOrder(401);
    await deliverRealOrders(await pairingKey(app.files), [order]);
    await page.waitForTimeout(3500);
    assert.deepEqual(await realInbox(app.files), { pending: [order.orderId], acknowledged: [] });
    assert.ok(!commands.some((name) => name.startsWith('drain_') || name === 'native_queue_save'), commands.join(', '));
    assert.equal(await readFile(app.files.queue, 'utf8'), damaged);
  });
});

test('a lone queue backup stops start-up untouched; Restore from backup brings its orders back and starts the queue', async () => {
  const backupJobs = [
    {
      id: '60000001',
      buyer: 'Ada',
      item: 'Booster box',
      status: 'pending',
      createdAt: 2,
      source: 'whatnot-verified-api',
    },
    { id: '60000002', buyer: 'Ben', item: 'Slab', status: 'printing', createdAt: 1, source: 'whatnot-verified-api' },
  ];
  await withApp({ backupJobs, queueRevision: 9 }, async (app, browser) => {
    const backup = await readFile(app.files.queueBackup, 'utf8');
    const page = await browser.context.newPage();
    const commands = recordInvokedCommands(page);
    const dialogs = [];
    page.on('dialog', async (dialog) => {
      dialogs.push(dialog.message());
      await dialog.accept();
    });
    await page.goto(app.url);
    await waitForText(
      page,
      '#queue-diagnostic',
      /^Native queue startup failed\. Printing disabled\. The saved print queue is missing/,
    );
    assert.match(
      await queueStatus(page),
      /print-queue-v1\.json\.bak exists\. Start-up stopped so that the backup is not replaced/,
    );
    assert.equal(await page.isVisible('#restore-from-backup'), true);
    // The alert names the fix: a reopen would stop at the same place.
    await page.waitForFunction(() => !document.getElementById('strip-alert').hidden);
    assert.equal(
      (await stripView(page)).alert,
      'Queue not loaded: only its backup is left, so printing and order intake are stopped. Restore from backup.',
    );
    await page.waitForTimeout(2000);
    assert.ok(!commands.includes('native_queue_save'), commands.join(', '));
    await assert.rejects(access(app.files.queue));

    const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.click('#restore-from-backup')]);
    await chooser.setFiles(app.files.queueBackup);
    await page.click('#restore-queue');
    await waitForText(page, '#restore-queue-status', 'Restored 2 order(s) into native queue. No printing.');
    assert.deepEqual(dialogs, ['Restore 2 orders to native storage? Nothing prints automatically.']);
    await waitForText(page, '#queue-status', 'Native queue ready: 2 saved order(s).');
    assert.equal(await page.isVisible('#restore-from-backup'), false);
    await page.waitForFunction(() => !document.getElementById('strip-alert-text').textContent.startsWith('Queue'));

    const restored = JSON.parse(await readFile(app.files.queue, 'utf8'));
    assert.deepEqual(
      restored.jobs.map((job) => [job.id, job.status]),
      [
        ['60000001', 'pending'],
        ['60000002', 'uncertain'],
      ],
    );
    assert.equal(await readFile(app.files.queueBackup, 'utf8'), backup, 'the backup stays as it was');
    // The queue runs: its inbox drains have started.
    await page.waitForTimeout(2000);
    assert.ok(commands.includes('drain_real_orders'));
  });
});
