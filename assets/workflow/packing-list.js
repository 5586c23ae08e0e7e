// The packing list of the current show: one row per buyer number, with the
// buyer, how many items they won, how many of those labels have printed and
// the item names, and the same list as a CSV file for a spreadsheet.

import { numberedInShow } from './buyer-numbers.js';
import { isBuyerLabel } from './print-mode.js';
import { GIVEAWAY_PREFIX } from './order-acceptance.js';
import { isExample, isPrintedLabel } from './queue-model.js';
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
    // A buyer label is the box, not an item in it; an example is nobody's.
    if (!numberedInShow(job, showStart) || isBuyerLabel(job) || isExample(job)) continue;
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

// Every job of buyer `number` in the show, for the buyer's row opened: the
// buyer label first, then the items in the order they came, each item's
// copies after it.
export function buyerJobs(jobs, showStart, number) {
  const place = (job) => (isBuyerLabel(job) ? 0 : Number(job.buyerItem) || 0);
  return jobs
    .filter((job) => numberedInShow(job, showStart) && job.buyerNumber === number)
    .sort((a, b) => place(a) - place(b) || Number(a.reprint === true) - Number(b.reprint === true));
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

// A whole file: a byte order mark (so that spreadsheets read UTF-8 names
// correctly), the header row and the rows, every line ended by CR LF.
function csvFile(lines) {
  return `\uFEFF${lines.map((fields) => `${fields.map(csvField).join(',')}\r\n`).join('')}`;
}

// One row per buyer.
export function packingListCsv(rows) {
  return csvFile([
    CSV_HEADER,
    ...rows.map((row) => [row.number, row.buyer, row.items, row.printed, row.itemNames.join(ITEM_NAME_SEPARATOR)]),
  ]);
}

export const ORDER_CSV_HEADER = [
  'Order id',
  'Sale time',
  'Buyer number',
  'Buyer',
  'Item',
  'Sale or giveaway',
  'Label printed',
];

function saleTime(job) {
  return typeof job.createdAt === 'number' && Number.isFinite(job.createdAt)
    ? new Date(job.createdAt).toISOString()
    : '';
}

// One row per order of the show, in buyer and item order: its sale time (UTC,
// ISO 8601), and whether an item label of it (the job or a reprint copy)
// printed.
export function orderRows(jobs, showStart) {
  const orders = new Map();
  for (const job of jobs) {
    if (!numberedInShow(job, showStart) || isBuyerLabel(job)) continue;
    const key = orderKey(job);
    let order = orders.get(key);
    if (!order) {
      const item = text(job.item);
      const giveaway = item.startsWith(GIVEAWAY_PREFIX);
      order = {
        orderId: key,
        saleTime: saleTime(job),
        number: job.buyerNumber,
        place: Number(job.buyerItem) || 0,
        buyer: text(job.buyer).trim(),
        item: (giveaway ? item.slice(GIVEAWAY_PREFIX.length) : item).trim(),
        type: giveaway ? 'giveaway' : 'sale',
        printed: false,
      };
      orders.set(key, order);
    }
    if (isPrintedLabel(job)) order.printed = true;
  }
  return [...orders.values()].sort((a, b) => a.number - b.number || a.place - b.place);
}

export function orderListCsv(rows) {
  return csvFile([
    ORDER_CSV_HEADER,
    ...rows.map((row) => [
      row.orderId,
      row.saleTime,
      row.number,
      row.buyer,
      row.item,
      row.type,
      row.printed ? 'yes' : 'no',
    ]),
  ]);
}

function twoDigits(value) {
  return String(value).padStart(2, '0');
}

// "parcelo-packing-list-2026-12-14.csv": the day the show started (today
// before the first New Show), in local time.
export function packingListFileName(showStart, now, stem = 'parcelo-packing-list') {
  const day = new Date(showStart > 0 ? showStart : now);
  const date = `${day.getFullYear()}-${twoDigits(day.getMonth() + 1)}-${twoDigits(day.getDate())}`;
  return `${stem}-${date}.csv`;
}

function lastPathComponent(path) {
  return String(path).split('/').pop();
}

// Saves the packing list into Downloads, one row per buyer or, with
// `perOrder`, one row per order (`rows` from orderRows). Resolves to the
// status line.
export async function exportPackingList({ invoke, rows, showStart, now, perOrder = false }) {
  if (rows.length === 0) return 'No buyers in this show yet. Nothing exported.';
  if (typeof invoke !== 'function') return 'Packing list not saved: native save command unavailable.';
  try {
    const path = await invoke('save_packing_list_csv', {
      csvText: perOrder ? orderListCsv(rows) : packingListCsv(rows),
      suggestedName: packingListFileName(showStart, now, perOrder ? 'parcelo-orders' : undefined),
    });
    return `✓ Packing list saved to Downloads: ${lastPathComponent(path)}`;
  } catch (error) {
    return `Packing list not saved: ${errorMessage(error)}`;
  }
}
