// A full disk under the real application: its home and data directory on a
// small tmpfs (so this needs root), orders arriving until saves fail. The
// bridge refuses what it cannot save and keeps what it took; the page stops
// and acknowledges nothing it could not save; once space returns and the
// page is reloaded, every accepted order reaches the queue.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { mkdir, readdir, rm, statfs, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { promisify } from 'node:util';

import { appFiles, eventually, launchParcelo, makeAppFolders, openBrowser } from '../harness/harness.js';
import { pairingKey, readJsonFile, realOrder } from '../harness/order-bridge.js';
import { waitForQueueReady } from '../harness/page-watch.js';
import { exchange, realOrdersRequest } from './bridge-client.js';

const run = promisify(execFile);
const FAILED = 'QUEUE SAVE FAILED — printing and inbox acknowledgements blocked: ';
const NO_SPACE = 'Could not persist orders: No space left on device (os error 28)';
const ACCEPTED = 'Orders durably accepted; awaiting desktop acknowledgement';

// Orders as large as the bridge takes them, so that a few batches fill the disk.
function bulkyOrder(number) {
  return realOrder(number, { buyer: `Buyer ${number} `.padEnd(100, 'b'), item: `Lot ${number} `.padEnd(250, 'i') });
}

async function freeBytes(folder) {
  const stats = await statfs(folder);
  return stats.bavail * stats.bsize;
}

async function temporaryFiles(files) {
  const names = async (folder) => (await readdir(folder)).filter((name) => name.endsWith('.tmp'));
  return [...(await names(files.appData)), ...(await names(files.tolvane))];
}

// Mounts a tmpfs of `size` on a new folder; null when this process may not.
async function smallDisk(root, size) {
  if (process.getuid?.() !== 0) return null;
  const mountPoint = path.join(root, 'disk');
  await mkdir(mountPoint);
  try {
    await run('mount', ['-t', 'tmpfs', '-o', `size=${size},mode=0700`, 'tmpfs', mountPoint]);
  } catch {
    return null;
  }
  return mountPoint;
}

const runningAsRoot = process.getuid?.() === 0;

test(
  'a full disk refuses new orders, loses none, and every accepted order reaches the queue once space returns',
  {
    skip: runningAsRoot ? false : "needs root to mount a small tmpfs as the application's home and data directory",
  },
  async (t) => {
    const dirs = await makeAppFolders();
    const disk = await smallDisk(dirs.root, '1m');
    if (!disk) {
      t.skip('could not mount a tmpfs here (no CAP_SYS_ADMIN?)');
      await rm(dirs.root, { recursive: true, force: true });
      return;
    }
    dirs.home = path.join(disk, 'home');
    dirs.data = path.join(disk, 'data');
    await Promise.all([mkdir(dirs.home), mkdir(dirs.data)]);
    const files = appFiles(dirs);
    const filler = path.join(disk, 'filler');

    const app = await launchParcelo(dirs);
    const browser = await openBrowser();
    try {
      const page = await browser.context.newPage();
      await page.goto(app.url);
      await waitForQueueReady(page);
      const key = await pairingKey(files);
      // Leave room for a few batches.
      await writeFile(filler, Buffer.alloc((await freeBytes(disk)) - 96 * 1024));

      const accepted = new Set();
      let refused = null;
      let next = 1;
      let pageFailed = false;
      for (let batch = 0; batch < 200 && !(refused && pageFailed); batch++) {
        const orders = Array.from({ length: 10 }, () => bulkyOrder(next++));
        const answer = await exchange(realOrdersRequest(key, orders));
        if (answer?.status === 200) {
          assert.deepEqual(answer.body, { ok: true, message: ACCEPTED, accepted: orders.length });
          orders.forEach((order) => accepted.add(order.orderId));
        } else {
          assert.deepEqual(answer, { status: 507, body: { ok: false, message: NO_SPACE, accepted: 0 } });
          refused ??= orders;
        }
        pageFailed = !(await page.evaluate(() => window.parceloNativeQueue.snapshot().healthy));
        await new Promise((resolve) => setTimeout(resolve, 300));
      }
      assert.ok(refused, 'the bridge refused a batch it could not save');
      assert.ok(pageFailed, 'a queue save failed');
      assert.ok((await page.textContent('#queue-status')).startsWith(FAILED));

      // On disk: everything accepted is held, nothing refused is, and only
      // what the queue file holds was acknowledged. No failed save left its
      // temporary file behind.
      const inbox = await readJsonFile(files.realInbox);
      const queued = new Set((await readJsonFile(files.queue)).jobs.map((job) => job.id));
      const pending = new Set(inbox.pending.map((order) => order.orderId));
      assert.deepEqual(
        [...accepted].filter((id) => !queued.has(id) && !pending.has(id)),
        [],
        'lost',
      );
      assert.deepEqual(
        refused.filter((order) => pending.has(order.orderId)),
        [],
      );
      assert.deepEqual(
        inbox.acknowledged.filter((id) => !queued.has(id)),
        [],
        'acknowledged without being saved',
      );
      assert.ok(pending.size > 0, 'orders wait in the inbox');
      assert.deepEqual(await temporaryFiles(files), []);
      console.log(
        `full disk: ${accepted.size} orders accepted, ${queued.size} jobs saved and ${pending.size} orders pending ` +
          `when the disk was full; the batch of ${refused.length} after them refused`,
      );

      // Space returns: the bridge takes orders again, and the reloaded page
      // takes every pending order into its queue.
      await rm(filler);
      const late = [bulkyOrder(next++)];
      assert.deepEqual(await exchange(realOrdersRequest(key, late)), {
        status: 200,
        body: { ok: true, message: ACCEPTED, accepted: 1 },
      });
      accepted.add(late[0].orderId);
      await page.reload();
      await waitForQueueReady(page);
      await eventually(async () => (await readJsonFile(files.realInbox)).pending.length === 0, 'the inbox to empty');
      const jobs = (await readJsonFile(files.queue)).jobs.map((job) => job.id);
      assert.deepEqual(
        [...accepted].filter((id) => !jobs.includes(id)),
        [],
        'every accepted order is queued',
      );
      assert.equal(new Set(jobs).size, jobs.length, 'none twice');
      assert.equal(await page.evaluate(() => window.parceloNativeQueue.snapshot().healthy), true);
    } finally {
      await browser.close();
      app.child.kill('SIGTERM');
      await app.exited;
      await run('umount', [disk]).catch(() => run('umount', ['-l', disk]));
      await rm(dirs.root, { recursive: true, force: true });
    }
  },
);
