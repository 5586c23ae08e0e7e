// A crash storm against the real application: its page open in Chromium and
// draining on its own, a client posting real-order batches, and the
// application killed with SIGKILL at random moments (among them the moment a
// queue save or an inbox save begins) and started again, round after round.
// After every kill and at the end, the files on disk must hold every order
// the bridge answered 200 for, none twice in the queue, and nothing
// acknowledged that the queue lacks; at the end one clean start must load
// every file and take every pending order into the queue.
import { copyFile, mkdir, readFile, readdir, rm } from 'node:fs/promises';
import { watch } from 'node:fs';
import path from 'node:path';

import {
  appFiles,
  closedLoopbackPort,
  launchParcelo,
  makeAppFolders,
  openBrowser,
  parceloBinary,
  repository,
} from '../harness/harness.js';
import { realOrder } from '../harness/order-bridge.js';
import { exchange, realOrdersRequest } from './bridge-client.js';

// The moments a round's kill waits for, taken in turn.
const KILL_MOMENTS = ['queue save begins', 'random time', 'inbox save begins', 'queue ready'];
// Order numbers for the whole storm, inside the queue's 1000 jobs.
const NEW_ORDER_BUDGET = 700;

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const pick = (list) => list[Math.floor(Math.random() * list.length)];

async function readJson(file) {
  return JSON.parse(await readFile(file, 'utf8'));
}

// A file the application writes only once it has something to keep.
async function readJsonIfPresent(file, absent) {
  try {
    return await readJson(file);
  } catch (error) {
    if (error.code === 'ENOENT') return absent;
    throw error;
  }
}

// Resolves once a file named one of `names` appears in `folder`, or after
// `limitMs`; true when it appeared.
function fileAppears(folder, names, limitMs) {
  return new Promise((resolve) => {
    const watcher = watch(folder, (event, name) => {
      if (names.includes(name)) done(true);
    });
    const timer = setTimeout(() => done(false), limitMs);
    function done(appeared) {
      clearTimeout(timer);
      watcher.close();
      resolve(appeared);
    }
  });
}

// The extension's side: batches of new orders, sometimes with an id twice,
// sometimes with orders sent before that are still pending or were
// acknowledged. Every batch answered must be answered 200 with exactly the
// new orders counted.
class OrderPoster {
  constructor(key, files) {
    this.key = key;
    this.files = files;
    this.nextNumber = 1;
    this.accepted = new Set(); // in a batch answered 200
    this.unanswered = new Set(); // new in a batch that got no answer: held or not
    this.batches = { answered: 0, unanswered: 0, redeliveries: 0 };
    this.wrong = [];
    this.running = false;
  }

  start() {
    this.running = true;
    this.loop = (async () => {
      while (this.running) {
        await this.postOneBatch();
        await sleep(150 + Math.random() * 250);
      }
    })();
  }

  async stop() {
    this.running = false;
    await this.loop;
  }

  async postOneBatch() {
    const fresh = [];
    const budget = NEW_ORDER_BUDGET - (this.nextNumber - 1);
    for (let i = Math.min(budget, 1 + Math.floor(Math.random() * 3)); i > 0; i--)
      fresh.push(realOrder(this.nextNumber++));
    const orders = [...fresh];
    if (fresh.length > 0 && Math.random() < 0.3) orders.push(fresh[0]);
    const inbox = await this.readInbox();
    const held = (ids) => ids.filter((id) => this.accepted.has(id));
    const redelivered = [held(inbox.pending), held(inbox.acknowledged)]
      .filter((ids) => ids.length > 0 && Math.random() < 0.3)
      .map((ids) => pick(ids));
    for (const id of redelivered) orders.push(realOrder(Number(id) - 40000000));
    if (orders.length === 0) return;

    const answer = await exchange(realOrdersRequest(this.key, orders), { limitMs: 15000 });
    if (answer === null) {
      this.batches.unanswered++;
      for (const order of fresh) this.unanswered.add(order.orderId);
      return;
    }
    this.batches.answered++;
    if (redelivered.length > 0) this.batches.redeliveries++;
    const expected = {
      status: 200,
      body: { ok: true, message: 'Orders durably accepted; awaiting desktop acknowledgement', accepted: fresh.length },
    };
    if (JSON.stringify(answer) !== JSON.stringify(expected)) this.wrong.push({ expected, answer });
    if (answer.status === 200) for (const order of orders) this.accepted.add(order.orderId);
  }

  async readInbox() {
    try {
      const inbox = await readJson(this.files.realInbox);
      return { pending: inbox.pending.map((order) => order.orderId), acknowledged: inbox.acknowledged };
    } catch {
      return { pending: [], acknowledged: [] };
    }
  }
}

// What the files on disk hold, and what they break of the promise to the
// orders in `accepted`. Throws when a file cannot be read.
export async function checkFiles(files, accepted) {
  const emptyInbox = { pending: [], acknowledged: [] };
  const queue = await readJsonIfPresent(files.queue, { jobs: [] });
  await readJsonIfPresent(`${files.queue.replace(/\.json$/, '.json.bak')}`, null);
  const inbox = await readJsonIfPresent(files.realInbox, emptyInbox);
  await readJsonIfPresent(files.simulatedInbox, emptyInbox);
  const queued = queue.jobs.map((job) => job.id);
  const queuedSet = new Set(queued);
  const pending = new Set(inbox.pending.map((order) => order.orderId));
  const lost = [...accepted].filter((id) => !queuedSet.has(id) && !pending.has(id));
  const duplicated = queued.filter((id, index) => queued.indexOf(id) !== index);
  const acknowledgedMissing = inbox.acknowledged.filter((id) => !queuedSet.has(id));
  return { queued: queuedSet, pending, lost, duplicated, acknowledgedMissing };
}

async function leftoverTemporaryFiles(files) {
  const names = async (folder) => (await readdir(folder).catch(() => [])).filter((name) => name.endsWith('.tmp'));
  return [...(await names(files.appData)), ...(await names(files.tolvane))];
}

// Waits until the page's queue is ready, or has failed; true when it is ready
// and healthy.
async function queueStarted(page, limitMs) {
  try {
    await page.waitForFunction(
      () =>
        window.parceloNativeQueue?.snapshot().ready === true ||
        document.getElementById('queue-status')?.textContent.startsWith('QUEUE SAVE FAILED'),
      null,
      { timeout: limitMs },
    );
    return await page.evaluate(() => window.parceloNativeQueue?.snapshot().healthy === true);
  } catch {
    return false;
  }
}

// Runs `rounds` rounds and a final clean start. Resolves to the figures and
// every broken promise found; `log` hears one line per round.
export async function runCrashStorm({ rounds, log = () => {} }) {
  // On a disk whose flushes take real time, unlike a tmpfs /tmp, so that a
  // kill at the start of a save lands before its end.
  const base = path.join(repository, 'build');
  await mkdir(base, { recursive: true });
  const dirs = await makeAppFolders(base);
  const files = appFiles(dirs);
  // Without the monitor beside it: a killed application cannot stop its monitor.
  const binary = path.join(dirs.root, 'bin', 'parcelo');
  await mkdir(path.dirname(binary));
  await copyFile(parceloBinary, binary);
  await mkdir(files.appData, { recursive: true });
  // One page address for every run, so that the page keeps its local storage.
  const args = ['--page-port', String(await closedLoopbackPort())];

  const browser = await openBrowser();
  const page = await browser.context.newPage();
  const figures = { rounds: 0, kills: 0, killsDuringSave: 0 };
  const problems = [];
  const lost = new Set();
  const duplicated = new Set();
  const note = (when, state) => {
    state.lost.forEach((id) => lost.add(id));
    state.duplicated.forEach((id) => duplicated.add(id));
    for (const [what, ids] of [
      ['lost', state.lost],
      ['twice in the queue', state.duplicated],
      ['acknowledged, not queued', state.acknowledgedMissing],
    ]) {
      if (ids.length > 0) problems.push(`${when}: ${what}: ${ids.join(', ')}`);
    }
  };
  let poster = null;
  let app = null;
  try {
    for (let round = 1; round <= rounds; round++) {
      app = await launchParcelo(dirs, { binary, args });
      if (!poster) {
        poster = new OrderPoster((await readFile(files.pairingKey, 'utf8')).trim(), files);
        poster.start();
      }
      const moment = KILL_MOMENTS[(round - 1) % KILL_MOMENTS.length];
      const startSeen =
        moment === 'queue save begins'
          ? fileAppears(files.appData, ['print-queue-v1.json.tmp', 'print-queue-v1.json.bak.tmp'], 8000)
          : moment === 'inbox save begins'
            ? fileAppears(files.tolvane, ['real-inbox.tmp'], 8000)
            : null;
      // A kill may land while the page is still loading.
      const opened = page.goto(app.url).catch(() => {});
      if (startSeen) {
        await startSeen;
      } else {
        await opened;
        await queueStarted(page, 20000);
        if (moment === 'random time') await sleep(200 + Math.random() * 2500);
      }
      app.child.kill('SIGKILL');
      await app.exited;
      await opened;
      app = null;
      figures.rounds = round;
      figures.kills++;
      const leftovers = await leftoverTemporaryFiles(files);
      if (leftovers.length > 0) figures.killsDuringSave++;

      const state = await checkFiles(files, poster.accepted).catch((error) => ({ error }));
      if (state.error) {
        problems.push(`round ${round}: a file does not read: ${state.error.message}`);
      } else {
        note(`round ${round}`, state);
        figures.pending = state.pending.size;
      }
      log(
        `round ${round}: killed at "${moment}"${leftovers.length ? ` leaving ${leftovers.join(', ')}` : ''}; ` +
          `${poster.accepted.size} accepted so far, ${state.queued?.size ?? '?'} queued, ${state.pending?.size ?? '?'} pending`,
      );
    }
    await poster?.stop();

    // A clean start loads every file and takes every pending order into the queue.
    app = await launchParcelo(dirs, { binary, args });
    await page.goto(app.url);
    const started = await queueStarted(page, 30000);
    const giveUp = Date.now() + 60000;
    let state;
    for (;;) {
      state = await checkFiles(files, poster.accepted);
      const healthy = started && (await page.evaluate(() => window.parceloNativeQueue.snapshot().healthy));
      if (state.pending.size === 0 && healthy) break;
      if (!healthy || Date.now() > giveUp) {
        problems.push(
          `after the storm the page did not take the pending orders: ${state.pending.size} still pending; ` +
            `queue status "${await page.textContent('#queue-status')}"`,
        );
        break;
      }
      await sleep(250);
    }
    app.child.kill('SIGTERM');
    await app.exited;
    app = null;
    note('at the end', state);
    const ours = [...state.queued].filter((id) => /^4\d{7}$/.test(id));
    const unexpected = ours.filter((id) => !poster.accepted.has(id) && !poster.unanswered.has(id));
    if (unexpected.length > 0) problems.push(`queued but never posted: ${unexpected.join(', ')}`);
    for (const wrong of poster.wrong) problems.push(`wrong answer: ${JSON.stringify(wrong)}`);
    Object.assign(figures, {
      batchesAnswered: poster.batches.answered,
      batchesUnanswered: poster.batches.unanswered,
      batchesWithRedeliveries: poster.batches.redeliveries,
      accepted: poster.accepted.size,
      queued: ours.length,
      lost: lost.size,
      duplicated: duplicated.size,
    });
    return { figures, problems };
  } finally {
    if (poster?.running) await poster.stop();
    if (app) {
      app.child.kill('SIGKILL');
      await app.exited;
    }
    await browser.close();
    await rm(dirs.root, { recursive: true, force: true });
  }
}

export function describeFigures(figures) {
  return (
    `crash storm: ${figures.rounds} rounds, ${figures.kills} kills (${figures.killsDuringSave} during a save), ` +
    `${figures.batchesAnswered} batches answered (${figures.batchesWithRedeliveries} with redeliveries), ` +
    `${figures.batchesUnanswered} cut off; accepted ${figures.accepted}, ${figures.pending} of them pending in the inbox ` +
    `after the last kill, queued at the end ${figures.queued}, lost ${figures.lost}, duplicated ${figures.duplicated}`
  );
}
