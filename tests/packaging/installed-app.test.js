// The installed application at work (PARCELO_BIN=/usr/bin/parcelo): it
// starts its monitor from the package's private program directory, takes a
// real order from the bridge into the queue of the page at its printed
// address, and stops the monitor when it quits.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readdir, readFile, readlink } from 'node:fs/promises';

import { eventually, openBrowser, openPage, parceloBinary, startParcelo } from '../page/harness/harness.js';
import { deliverRealOrders, pairingKey, postToBridge, realOrder } from '../page/harness/order-bridge.js';
import { waitForQueueReady, waitForRowState } from '../page/harness/page-watch.js';

const INSTALLED_MONITOR = '/usr/libexec/parcelo/parcelo-whatnot-monitor';

// The running children of `parentPid` whose program is `program`.
async function childrenRunning(parentPid, program) {
  const children = [];
  for (const entry of await readdir('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = await readFile(`/proc/${entry}/stat`, 'utf8');
      // "pid (name) state ppid pgrp ...": the name may hold spaces and parentheses.
      const [, ppid, processGroup] = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      if (Number(ppid) !== parentPid || (await readlink(`/proc/${entry}/exe`)) !== program) continue;
      children.push({ pid: Number(entry), processGroup: Number(processGroup) });
    } catch {
      // The process ended while it was looked at.
    }
  }
  return children;
}

async function isRunning(pid) {
  try {
    const stat = await readFile(`/proc/${pid}/stat`, 'utf8');
    return stat.slice(stat.lastIndexOf(')') + 2)[0] !== 'Z';
  } catch {
    return false;
  }
}

// A native command over the page's own route, as the page sends it.
async function invoke(pageUrl, command, args = {}) {
  const url = new URL(pageUrl);
  const response = await fetch(new URL(`/__parcelo/invoke/${command}`, url), {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', 'X-Parcelo-Token': url.searchParams.get('token') },
    body: JSON.stringify(args),
  });
  assert.equal(response.status, 200, `${command}: ${await response.clone().text()}`);
  return response.json();
}

test('the installed parcelo takes a real order into its queue and stops its monitor on the way out', async () => {
  assert.equal(parceloBinary, '/usr/bin/parcelo');
  const app = await startParcelo();
  let monitor;
  let ended;
  try {
    [monitor] = await eventually(async () => {
      const found = await childrenRunning(app.pid, INSTALLED_MONITOR);
      return found.length > 0 && found;
    }, 'the installed monitor to start');
    assert.equal(monitor.processGroup, monitor.pid, 'the monitor leads a process group of its own');

    const key = await pairingKey(app.files);
    assert.equal((await postToBridge('/pairing', { key })).body.message, 'Pairing verified');
    const order = realOrder(1, { buyer: 'Ann Buyer', item: 'Booster box' });
    await deliverRealOrders(key, [order]);

    const browser = await openBrowser();
    try {
      const { page, problems } = await openPage(browser, app);
      await waitForQueueReady(page);
      await waitForRowState(page, order.orderId, 'Pending');
      assert.deepEqual(problems, [], 'no page errors');
    } finally {
      await browser.close();
    }

    const stored = await invoke(app.url, 'native_queue_load');
    const job = stored.jobs.find((each) => each.id === order.orderId);
    assert.ok(job, `order ${order.orderId} in the queue: ${JSON.stringify(stored)}`);
    assert.equal(job.buyer, 'Ann Buyer');
    assert.equal(job.item, 'Booster box');
    assert.equal(job.status, 'pending');
  } finally {
    ended = await app.stop();
  }
  assert.deepEqual(ended, { code: 0, signal: null });
  assert.equal(await isRunning(monitor.pid), false, 'the monitor ended with the application');
});
