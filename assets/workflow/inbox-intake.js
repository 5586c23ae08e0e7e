// Taking orders from the two native inboxes into the queue.
//
// An order leaves its inbox only when the page acknowledges it, and the page
// acknowledges only after the queue that holds it was durably saved: until
// then the inbox keeps it, so a failed save, a failed acknowledgement or a
// closed page loses nothing. An order offered again is recognised as a
// duplicate and only acknowledged.
//
// `ui` has setQueueStatus(text), appendQueueStatus(text) and redraw() (the
// list and the preview).

import {
  hasRealOrderFields,
  hasSimulatedOrderFields,
  isQueuedRealOrder,
  isQueuedSimulatedOrder,
  isRealOrderId,
  isSimulatedOrderId,
  moveTestJobAside,
  realOrderJob,
  simulatedOrderJob,
} from './order-acceptance.js';
import { QUEUE_CAPACITY } from './queue-model.js';
import { isBuyerLabel, isInBox } from './print-mode.js';
import { archivedOrderIds, ordersToLookUp, roomToMake } from './show-history.js';
import { errorMessage } from './text.js';

export const SIMULATED_QUEUE_FULL =
  'QUEUE FULL: Pending test orders remain safely in the desktop inbox. Clear space before continuing.';
export const REAL_QUEUE_FULL = 'REAL ORDER INBOX WAITING: Queue full; nothing discarded.';

const SIMULATED_ROAD = {
  name: 'simulated',
  isValidId: isSimulatedOrderId,
  isQueued: isQueuedSimulatedOrder,
  hasFields: hasSimulatedOrderFields,
  makeJob: simulatedOrderJob,
};

const REAL_ROAD = {
  name: 'real',
  isValidId: isRealOrderId,
  isQueued: isQueuedRealOrder,
  hasFields: hasRealOrderFields,
  makeJob: realOrderJob,
  makeRoom: moveTestJobAside,
  // A real order that the history holds is a duplicate even when the inbox
  // ledger has long forgotten it: it is never printed again by itself.
  checksHistory: true,
};

// New jobs that are orders, their buyer labels left out.
function ordersAmong(jobs) {
  return jobs.filter((job) => !isBuyerLabel(job)).length;
}

// Puts the acceptable new orders at the front of the queue, in inbox order.
// Answers the ids to acknowledge (new and duplicate, in inbox order), the new
// jobs, and whether the queue filled up before every order was looked at.
// Invalid orders are neither queued nor acknowledged: they stay in the inbox.
// `archived` holds ids that the show history holds: duplicates too. `waiting`
// counts the acceptable new orders left in the inbox by a full queue.
export function takeInboxOrders(queue, orders, road, now, archived = new Set()) {
  const jobs = queue.jobs;
  const acknowledge = [];
  const added = [];
  let full = false;
  let waiting = 0;
  for (const entry of orders) {
    const order = entry !== null && typeof entry === 'object' ? entry : {};
    if (!road.isValidId(order.orderId)) continue;
    if (road.isQueued(jobs, order.orderId) || archived.has(order.orderId)) {
      if (!full) acknowledge.push(order.orderId);
      continue;
    }
    if (!road.hasFields(order)) continue;
    if (full || jobs.length >= QUEUE_CAPACITY) {
      full = true;
      waiting += 1;
      continue;
    }
    road.makeRoom?.(jobs, order.orderId);
    const jobsOfOrder = queue.addNewJob(road.makeJob(order, now), order.type);
    // An order that brings its buyer label as well may not fit in the last space.
    if (jobs.length > QUEUE_CAPACITY) {
      queue.removeJobs(jobsOfOrder);
      full = true;
      waiting += 1;
      continue;
    }
    added.push(...jobsOfOrder);
    acknowledge.push(order.orderId);
  }
  return { acknowledge, added, full, waiting };
}

// Drains one inbox and takes its orders: save first, acknowledge after.
// Resolves to { added, acknowledgeError } once the new jobs are saved (null
// when nothing new was confirmed): `added` the new jobs, `acknowledgeError`
// why the acknowledgement failed, if it did. Saved jobs are in the queue for
// good even then; the inbox offers their orders again and the next drain
// acknowledges them as duplicates. Other errors propagate to the caller.
// `beginShowIfIdle(now)`, when given, is told before new orders are taken,
// so that they land in a show that began by itself after a quiet spell.
async function drainInbox(
  queue,
  ui,
  { drainCommand, acknowledgeCommand, road, fullText, now, makeRoom, beginShowIfIdle },
) {
  const orders = await queue.invoke(drainCommand, {});
  if (!Array.isArray(orders) || orders.length === 0) {
    queue.waitingInInbox[road.name] = 0;
    return null;
  }
  const isNew = (entry) => road.isValidId(entry?.orderId) && !road.isQueued(queue.jobs, entry.orderId);
  if (beginShowIfIdle && orders.some(isNew)) await beginShowIfIdle(now());
  // Printed orders never keep new ones out.
  if (makeRoom && roomToMake(queue.jobs.length, orders.length) > 0) await makeRoom(orders.length);
  const archived = road.checksHistory
    ? await archivedOrderIds(queue.invoke, ordersToLookUp(orders, queue.jobs, now(), road))
    : new Set();
  const taken = takeInboxOrders(queue, orders, road, now(), archived);
  queue.waitingInInbox[road.name] = taken.waiting;
  if (taken.full) ui.setQueueStatus(fullText);
  if (taken.acknowledge.length === 0) return null;
  if (!(await queue.persist())) return null;
  let acknowledgeError = null;
  try {
    await queue.invoke(acknowledgeCommand, { ids: taken.acknowledge });
  } catch (error) {
    acknowledgeError = error;
  }
  ui.redraw();
  return { added: taken.added, acknowledgeError };
}

// The simulated inbox, polled every 1000 ms once the queue is ready.
// `autoPrintBox` is the "Auto-print simulated auction wins" check box
// ({ isChecked(), uncheck() }); `printJob` prints one queued job and resolves
// to true when the printer accepted it.
export function createSimulatedInboxPoller({ queue, ui, now, autoPrintBox, printJob, makeRoom = null }) {
  let busy = false;

  async function printNewJobs(jobs, wasChecked) {
    for (const job of jobs) {
      if (!wasChecked || !autoPrintBox.isChecked()) return;
      if (queue.printBusy) {
        ui.setQueueStatus('Printer busy. Remaining Chrome test orders are pending for manual printing.');
        return;
      }
      if (job.status !== 'pending' || isInBox(job)) continue;
      if (!(await printJob(job))) {
        autoPrintBox.uncheck();
        ui.appendQueueStatus(' Simulation auto-print paused.');
        return;
      }
    }
  }

  return {
    get busy() {
      return busy;
    },
    async poll() {
      if (!queue.ready || !queue.healthy || busy) return;
      busy = true;
      try {
        const wasChecked = autoPrintBox.isChecked();
        const drained = await drainInbox(queue, ui, {
          drainCommand: 'drain_simulated_orders',
          acknowledgeCommand: 'acknowledge_simulated_orders',
          road: SIMULATED_ROAD,
          fullText: SIMULATED_QUEUE_FULL,
          now,
          makeRoom,
        });
        // Test orders whose acknowledgement failed are not printed: the
        // message says the inbox will retry, with no auto-print.
        if (drained?.acknowledgeError) throw drained.acknowledgeError;
        const added = drained?.added;
        if (!added || added.length === 0) return;
        ui.setQueueStatus(`Received ${ordersAmong(added)} new Chrome test order(s).`);
        // The drain stays busy while it prints, so the next poll waits.
        await printNewJobs(added, wasChecked);
      } catch (error) {
        ui.setQueueStatus(`Delivery pending: ${errorMessage(error)}. Desktop inbox will retry; no auto-print.`);
      } finally {
        busy = false;
      }
    },
  };
}

// The real inbox, drained on request: once when the queue is ready, every
// 1500 ms, and on each orders-ready event. A request that comes while a drain
// runs is kept and answered by one more drain right after it. `autoPrint` is
// the Auto Print controller ({ isOn(), enqueue(jobs) }). `makeRoom(incoming)`
// moves printed jobs to the history; `beginShowIfIdle(now)` begins a new
// show after a quiet spell.
export function createRealInboxDrainer({ queue, ui, now, autoPrint, makeRoom = null, beginShowIfIdle = null }) {
  let requested = false;
  let running = null;

  async function drainOnce() {
    try {
      const drained = await drainInbox(queue, ui, {
        drainCommand: 'drain_real_orders',
        acknowledgeCommand: 'acknowledge_real_orders',
        road: REAL_ROAD,
        fullText: REAL_QUEUE_FULL,
        now,
        makeRoom,
        beginShowIfIdle,
      });
      if (!drained) return;
      const { added, acknowledgeError } = drained;
      const lines = [];
      // The new jobs are saved whatever became of the acknowledgement: they
      // are reported and printed now, since the next drain takes their
      // orders as duplicates and would leave them manual without a sign.
      const autoPrintOn = added.length > 0 && autoPrint.isOn();
      if (added.length > 0) {
        lines.push(
          `Received ${ordersAmong(added)} NEW verified Whatnot order(s). ` +
            (autoPrintOn ? 'Auto Print is on.' : 'Manual printing.'),
        );
      }
      if (acknowledgeError) lines.push(`Real order delivery waiting: ${errorMessage(acknowledgeError)}`);
      if (lines.length > 0) ui.setQueueStatus(lines.join('\n'));
      // Automatic printing runs on its own; the drain finishes at once.
      if (autoPrintOn) autoPrint.enqueue(added);
    } catch (error) {
      ui.setQueueStatus(`Real order delivery waiting: ${errorMessage(error)}`);
    }
  }

  async function drainWhileRequested() {
    try {
      while (requested && queue.ready && queue.healthy) {
        requested = false;
        await drainOnce();
      }
    } finally {
      running = null;
    }
  }

  return {
    get requested() {
      return requested;
    },
    get running() {
      return running !== null;
    },
    // Resolves when the drains this request started (or joined) are done.
    request() {
      requested = true;
      if (running) return running;
      if (!queue.ready || !queue.healthy) return Promise.resolve();
      running = drainWhileRequested();
      return running;
    },
  };
}
