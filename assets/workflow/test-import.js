// Importing a pasted simulation export ("Import simulated orders (no
// auto-print)"). The import is all or nothing: one invalid order adds
// nothing, and a failed save takes every imported job back out.

import { holdsUnstorableText, isAcceptableSimulatedOrder, simulatedOrderJob } from './order-acceptance.js';
import { QUEUE_CAPACITY, hasJobId } from './queue-model.js';
import { isBuyerLabel } from './print-mode.js';
import { UNSTORABLE_TEXT } from './storable-text.js';
import { errorMessage } from './text.js';

const CAPACITY_TEXT = `Queue capacity is ${QUEUE_CAPACITY}. No orders imported; clear completed jobs before trying again.`;

export const SIMULATED_EXPORT_FORMAT = 'tvn-simulated-orders-v1';
const MAX_IMPORT_ORDERS = 100;

function importedOrders(text, jobs) {
  const payload = JSON.parse(text);
  if (!payload || payload.format !== SIMULATED_EXPORT_FORMAT || !Array.isArray(payload.orders)) {
    throw new Error('Not a valid Tolvane simulation export.');
  }
  const orders = payload.orders;
  if (orders.length > MAX_IMPORT_ORDERS) throw new Error('Too many test orders.');
  const newIds = new Set(
    orders.map((order) => order?.orderId).filter((id) => typeof id === 'string' && !hasJobId(jobs, id)),
  );
  if (jobs.length + newIds.size > QUEUE_CAPACITY) throw new Error(CAPACITY_TEXT);
  const invalid = orders.find((order) => !isAcceptableSimulatedOrder(order));
  if (invalid !== undefined) {
    // Such text would otherwise stop the whole queue at the save: name the order.
    if (holdsUnstorableText(invalid))
      throw new Error(`Invalid simulated order. ${invalid.orderId} holds ${UNSTORABLE_TEXT}.`);
    throw new Error('Invalid simulated order.');
  }
  return orders;
}

// Resolves to { status, redraw, clearInput }: the queue status text, whether
// the list and the preview must be drawn again, and whether the text area is
// to be emptied.
export async function importTestOrders(queue, text, { now }) {
  let orders;
  try {
    orders = importedOrders(text, queue.jobs);
  } catch (error) {
    return { status: `Import failed: ${errorMessage(error)}`, redraw: false, clearInput: false };
  }
  const added = [];
  const time = now();
  for (const order of orders) {
    // Already queued, or an earlier order of this same import.
    if (hasJobId(queue.jobs, order.orderId)) continue;
    added.push(...queue.addNewJob(simulatedOrderJob(order, time), order.type));
  }
  // Buyer labels take spaces of their own.
  if (queue.jobs.length > QUEUE_CAPACITY) {
    queue.removeJobs(added);
    return { status: `Import failed: ${CAPACITY_TEXT}`, redraw: false, clearInput: false };
  }
  if (!(await queue.persist())) {
    queue.removeJobs(added);
    return {
      status: 'Import not saved. Existing queue preserved. Check available storage.',
      redraw: true,
      clearInput: false,
    };
  }
  return {
    status: `Imported ${added.filter((job) => !isBuyerLabel(job)).length} simulated order(s). No automatic printing. Duplicates skipped.`,
    redraw: true,
    clearInput: true,
  };
}
