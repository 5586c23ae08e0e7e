// The historical order review: the operator pastes orders copied in Chrome,
// sees them as read-only rows, and may add chosen NEW ones to the manual
// queue after a second, confirming press. Nothing here prints.

import {
  historicalOrderJob,
  holdsUnstorableText,
  isAcceptableHistoricalOrder,
  jobItem,
  BUYER_LENGTH,
  ITEM_LENGTH,
} from './order-acceptance.js';
import { QUEUE_CAPACITY, hasJobId } from './queue-model.js';
import { UNSTORABLE_TEXT } from './storable-text.js';
import { errorMessage, firstCharacters } from './text.js';

export const HISTORICAL_REVIEW_KEY = 'tvn-historical-review-v1';
const MAX_REVIEW_ORDERS = 100;

function optionalText(value, count) {
  return value === undefined || value === null ? '' : firstCharacters(value, count);
}

function reviewRow(order) {
  return {
    id: order.orderId,
    title: `${firstCharacters(order.buyer, BUYER_LENGTH)} · ${order.type.toUpperCase()}`,
    subtitle:
      `${firstCharacters(order.item, ITEM_LENGTH)} · Order ${order.orderId} · ` +
      `${optionalText(order.price, 40)} · ${optionalText(order.status, 60)}`,
    selectable: order.classification === 'new',
    // "Preview label" shows only these; the label then has no sale time.
    previewSale: { id: order.orderId, buyer: firstCharacters(order.buyer, BUYER_LENGTH), item: jobItem(order) },
    order,
  };
}

export function previewStatusText(row) {
  return `Previewing historical order ${row.id} above. Read-only: nothing queued or printed.`;
}

// The rows of a review, one per acceptable order, first of each id. Throws
// with the operator-visible reason when there is nothing to show.
export function reviewRows(payload) {
  if (
    !payload ||
    payload.format !== HISTORICAL_REVIEW_KEY ||
    !Array.isArray(payload.orders) ||
    payload.orders.length > MAX_REVIEW_ORDERS
  ) {
    throw new Error(`Invalid historical review export (maximum ${MAX_REVIEW_ORDERS} orders).`);
  }
  const seen = new Set();
  const rows = [];
  for (const order of payload.orders) {
    if (!isAcceptableHistoricalOrder(order) || seen.has(order.orderId)) continue;
    seen.add(order.orderId);
    rows.push(reviewRow(order));
  }
  if (rows.length === 0) throw new Error('No valid historical orders found.');
  return rows;
}

// Orders left out for text that the queue could not save are named, so that
// the seller knows why they are missing from the rows.
function unstorableNote(orders) {
  const left = orders.filter((order) => order && typeof order === 'object' && holdsUnstorableText(order));
  if (left.length === 0) return '';
  const ids = left.map((order) => String(order.orderId)).join(', ');
  return ` Left out: ${left.length === 1 ? `order ${ids} holds` : `orders ${ids} hold`} ${UNSTORABLE_TEXT}.`;
}

// Reviews a payload: `persist` stores it for the next start (the review
// button) or not (the restore at start). Resolves to { rows, status, failed }.
export function reviewHistorical(payload, persist, storage) {
  let rows;
  try {
    rows = reviewRows(payload);
  } catch (error) {
    const prefix = persist ? 'Review failed: ' : 'Could not restore saved historical orders: ';
    return { rows: [], status: prefix + errorMessage(error), failed: true };
  }
  if (persist) {
    try {
      storage.setItem(HISTORICAL_REVIEW_KEY, JSON.stringify(payload));
    } catch {
      return { rows, status: 'Orders displayed, but could not be saved locally.', failed: false };
    }
  }
  const selectable = rows.filter((row) => row.selectable).length;
  const status =
    `Showing ${rows.length} reviewed order(s). ${selectable} marked NEW and eligible for manual selection. ` +
    `Nothing queued or printed.${persist ? ' Saved on this computer.' : ' Restored from this computer.'}` +
    unstorableNote(payload.orders);
  return { rows, status, failed: false };
}

// The review pasted by the operator: the text is parsed here so that a JSON
// error reads like any other review failure.
export function reviewPastedText(text, storage) {
  let payload;
  try {
    payload = JSON.parse(text);
  } catch (error) {
    return { rows: [], status: `Review failed: ${errorMessage(error)}`, failed: true };
  }
  return reviewHistorical(payload, true, storage);
}

// The stored review, shown again at page start; nothing stored shows nothing.
export function restoreStoredReview(storage) {
  let text;
  try {
    text = storage.getItem(HISTORICAL_REVIEW_KEY);
  } catch (error) {
    return { rows: [], status: `Could not restore saved historical orders: ${errorMessage(error)}`, failed: true };
  }
  if (text === null || text === undefined) return null;
  let payload;
  try {
    payload = JSON.parse(text);
  } catch (error) {
    return { rows: [], status: `Could not restore saved historical orders: ${errorMessage(error)}`, failed: true };
  }
  return reviewHistorical(payload, false, storage);
}

export const ADD_BUTTON_TEXT = 'Add selected NEW orders to manual queue (no auto-print)';

// The two-press "Add selected NEW orders" button. `press` is given the rows
// whose check box is ticked, in row order, and resolves to
// { buttonText, status, queueStatus, redraw }. The confirming press adds
// exactly the orders that the first press counted: a changed selection asks
// again.
export function createHistoricalAdder(queue, { now }) {
  let confirmedIds = null;

  function notQueued(rows) {
    return rows.filter((row) => !hasJobId(queue.jobs, row.id));
  }

  return {
    get armed() {
      return confirmedIds !== null;
    },
    async press(checkedRows) {
      const fresh = notQueued(checkedRows);
      const disarm = (status) => {
        confirmedIds = null;
        return { buttonText: ADD_BUTTON_TEXT, status, redraw: false };
      };
      if (checkedRows.length === 0) return disarm('Select NEW orders first.');
      if (fresh.length === 0) {
        return disarm('Selected orders are already queued. No duplicates added. Find them in the print queue below.');
      }
      if (queue.jobs.length + fresh.length > QUEUE_CAPACITY) return disarm('Queue full. No orders added.');
      const ids = fresh.map((row) => row.id).join('\n');
      if (confirmedIds !== ids) {
        confirmedIds = ids;
        return {
          buttonText: `Confirm adding ${fresh.length} selected order(s) — no auto-print`,
          status: `Click the confirmation button again to add ${fresh.length} selected order(s). Nothing prints automatically.`,
          redraw: false,
        };
      }
      confirmedIds = null;
      const time = now();
      const added = fresh.map((row) => historicalOrderJob(row.order, time));
      // Numbered in row order, the order the operator sees them in.
      for (const job of added) queue.addNewJob(job, null);
      if (!(await queue.persist())) {
        queue.removeJobs(added);
        return { buttonText: ADD_BUTTON_TEXT, status: 'Native queue storage failed; nothing confirmed.', redraw: true };
      }
      return {
        buttonText: ADD_BUTTON_TEXT,
        status:
          `SUCCESS: Added ${added.length} real order(s) to manual queue. NO automatic printing. ` +
          'Scroll below all reviewed orders to find the print queue.',
        queueStatus: `NEW REAL ORDER QUEUED: ${added.map((job) => `${job.buyer} #${job.id}`).join(', ')}. Manual printing only.`,
        redraw: true,
      };
    },
  };
}
