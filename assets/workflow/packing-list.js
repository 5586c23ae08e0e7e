// The packing list of the current show: one row per buyer number, with the
// buyer, how many items they won, how many of those labels have printed and
// the item names, and the same list as a CSV file for a spreadsheet.

import { numberedInShow } from './buyer-numbers.js';
import { isPrintedLabel } from './queue-model.js';
import { errorMessage } from './text.js';
import { CANCELLED_ON_WHATNOT } from './whatnot-account.js';

// Orders are told apart by the order a job prints: a reprint copy is the
// same item again, not a new one.
function orderKey(job) {
  return String(job.originalOrderId || job.id);
}

function text(value) {
  return value === undefined || value === null ? '' : String(value);
}

// Rows in buyer-number order. An item counts as printed once CUPS reported
// one of its labels (the job or a reprint copy) completed.
export function packingListRows(jobs, showStart) {
  const buyers = new Map();
  for (const job of jobs) {
    if (!numberedInShow(job, showStart)) continue;
    let buyer = buyers.get(job.buyerNumber);
    if (!buyer) {
      buyer = { number: job.buyerNumber, buyer: text(job.buyer).trim(), orders: new Map() };
      buyers.set(job.buyerNumber, buyer);
    }
    const key = orderKey(job);
    let order = buyer.orders.get(key);
    if (!order) {
      const item = text(job.item).trim();
      order = {
        item: job.whatnotCancelled === true ? `${item} (${CANCELLED_ON_WHATNOT})` : item,
        place: Number(job.buyerItem) || 0,
        printed: false,
      };
      buyer.orders.set(key, order);
    }
    if (isPrintedLabel(job)) order.printed = true;
  }
  return [...buyers.values()]
    .sort((a, b) => a.number - b.number)
    .map(({ number, buyer, orders }) => {
      const items = [...orders.values()].sort((a, b) => a.place - b.place);
      return {
        number,
        buyer,
        items: items.length,
        printed: items.filter((order) => order.printed).length,
        itemNames: items.map((order) => order.item),
      };
    });
}

export const CSV_HEADER = ['Buyer number', 'Buyer', 'Items', 'Labels printed', 'Item names'];
export const ITEM_NAME_SEPARATOR = '; ';

// A text that a spreadsheet would read as a formula is kept as text by a
// leading apostrophe: one that begins with "=", "+", "-" or "@", also after
// white space (spreadsheets skip it), and one that begins with a tab or a
// carriage return, which some read as the start of a formula too.
const FORMULA_START = /^(?:[\t\r]|\s*[=+\-@])/u;

// One field: numbers as they are; texts made inert when they look like a
// formula, and quoted (quotes doubled) when they hold a comma, a quote or a
// line break.
export function csvField(value) {
  if (typeof value === 'number') return String(value);
  let field = text(value);
  if (FORMULA_START.test(field)) field = `'${field}`;
  return /[",\r\n]/.test(field) ? `"${field.replaceAll('"', '""')}"` : field;
}

// The whole file: a byte order mark (so that spreadsheets read UTF-8
// names correctly), the header row, one row per buyer, every line ended by
// CR LF.
export function packingListCsv(rows) {
  const lines = [
    CSV_HEADER,
    ...rows.map((row) => [row.number, row.buyer, row.items, row.printed, row.itemNames.join(ITEM_NAME_SEPARATOR)]),
  ];
  return `\uFEFF${lines.map((fields) => `${fields.map(csvField).join(',')}\r\n`).join('')}`;
}

function twoDigits(value) {
  return String(value).padStart(2, '0');
}

// "parcelo-packing-list-2026-12-14.csv": the day the show started (today
// before the first New Show), in local time.
export function packingListFileName(showStart, now) {
  const day = new Date(showStart > 0 ? showStart : now);
  const date = `${day.getFullYear()}-${twoDigits(day.getMonth() + 1)}-${twoDigits(day.getDate())}`;
  return `parcelo-packing-list-${date}.csv`;
}

function lastPathComponent(path) {
  return String(path).split('/').pop();
}

// Saves the packing list into Downloads. Resolves to the status line.
export async function exportPackingList({ invoke, rows, showStart, now }) {
  if (rows.length === 0) return 'No buyers in this show yet. Nothing exported.';
  if (typeof invoke !== 'function') return 'Packing list not saved: native save command unavailable.';
  try {
    const path = await invoke('save_packing_list_csv', {
      csvText: packingListCsv(rows),
      suggestedName: packingListFileName(showStart, now),
    });
    return `✓ Packing list saved to Downloads: ${lastPathComponent(path)}`;
  } catch (error) {
    return `Packing list not saved: ${errorMessage(error)}`;
  }
}
