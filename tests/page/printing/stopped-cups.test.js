// A CUPS scheduler that stops answering in the middle of a show, against the
// real application and the system's own cupsd, stopped with SIGSTOP: the
// printer panel and the status strip say so within 20 seconds, the order
// that came meanwhile waits, and once cupsd goes on it prints by itself,
// every order once.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';

import { startParcelo, openBrowser } from '../harness/harness.js';
import { deliverRealOrders, pairingKey, realOrder, savedJob } from '../harness/order-bridge.js';
import { stripView, waitForQueueReady, waitForText } from '../harness/page-watch.js';
import { cupsJobsOf, resetTestQueues } from './cups-queues.js';

const run = promisify(execFile);
const AUTO_PRINT_KEY = 'parcelo-real-auto-print-v1';
const NOT_ANSWERING = 'CUPS is not answering. Printing waits until it answers again.';
const PANEL_LIMIT_MS = 20000;
// Commands run one at a time, and each one that asks the stopped CUPS waits
// out its 15 s limit: the print's size check and the save that puts the
// order back can each queue behind a printer poll and a job status poll.
const BEHIND_SILENT_CUPS_MS = 120000;

let app;
let browser;
let page;
let cupsd = null;

// Sends `signal` to the scheduler, as root when this user may not.
function signalScheduler(signal) {
  try {
    process.kill(cupsd, signal);
  } catch (error) {
    if (error.code !== 'EPERM') throw error;
    return run('sudo', ['-n', 'kill', `-${signal.replace('SIG', '')}`, String(cupsd)]);
  }
  return Promise.resolve();
}

let stopped = false;
function resumeScheduler() {
  if (!stopped) return Promise.resolve();
  stopped = false;
  return signalScheduler('SIGCONT');
}
// Whatever ends this process, the scheduler goes on: other tests need it.
for (const signal of ['SIGINT', 'SIGTERM']) {
  process.once(signal, () => {
    resumeScheduler().finally(() => process.exit(1));
  });
}
process.once('exit', () => {
  if (stopped) {
    try {
      process.kill(cupsd, 'SIGCONT');
    } catch {
      // Sent through sudo above when this user may not.
    }
  }
});

const jobsOf = async (queue) => (await cupsJobsOf(queue)).split('\n').filter((line) => line.trim() !== '').length;

before(async () => {
  await resetTestQueues();
  cupsd = Number((await run('pidof', ['-s', 'cupsd'])).stdout.trim());
  app = await startParcelo();
  browser = await openBrowser();
  page = await browser.context.newPage();
  await page.goto(app.url);
  await waitForQueueReady(page);
  await page.evaluate((name) => localStorage.setItem(name, 'true'), AUTO_PRINT_KEY);
  await page.reload();
  await waitForQueueReady(page);
});
after(async () => {
  await resumeScheduler();
  await browser?.close();
  await app?.stop();
  await resetTestQueues();
});

test('a stopped cupsd is named within 20 s, and printing resumes by itself once it answers, every order once', async (t) => {
  const key = await pairingKey(app.files);
  const jobsBefore = await jobsOf('Rollo_X1040');
  const first = realOrder(301);
  await deliverRealOrders(key, [first]);
  await savedJob(app.files, first.orderId, (job) => job.status === 'submitted', 'the first order printed');
  await waitForText(page, '#printer-state', 'CUPS reports Rollo X1040 ready.');

  await signalScheduler('SIGSTOP');
  stopped = true;
  const stoppedAt = Date.now();
  try {
    const second = realOrder(302);
    await deliverRealOrders(key, [second]);
    await page.waitForFunction((text) => document.getElementById('printer-state').textContent === text, NOT_ANSWERING, {
      timeout: PANEL_LIMIT_MS + 5000,
    });
    const named = Date.now() - stoppedAt;
    t.diagnostic(`the panel named CUPS ${named} ms after the stop`);
    assert.ok(named <= PANEL_LIMIT_MS, `the panel named CUPS after ${named} ms`);
    assert.equal((await stripView(page)).printer, 'CUPS is not answering');
    // Nothing of the order was handed over: it waits, pending.
    await savedJob(app.files, second.orderId, (job) => job.status === 'pending', 'the second order waiting', {
      limitMs: BEHIND_SILENT_CUPS_MS,
    });

    await resumeScheduler();
    await savedJob(app.files, second.orderId, (job) => job.status === 'submitted', 'the second order printed');
    await waitForText(page, '#printer-state', 'CUPS reports Rollo X1040 ready.');
    assert.equal((await stripView(page)).printer, 'Rollo X1040 · ready');
  } finally {
    await resumeScheduler();
  }
  assert.equal(await jobsOf('Rollo_X1040'), jobsBefore + 2, 'each order printed once');
});
