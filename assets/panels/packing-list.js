// The packing list under "Print Activity": one row per buyer number of the
// current show, redrawn with the queue, and its CSV export into Downloads.
// Buyer and item names come from outside: they reach the page as text only.

import { exportPackingList, orderRows, packingListRows } from '../workflow/packing-list.js';
import { readShowStart } from '../workflow/show-start.js';
import { queue } from './native-queue.js';
import { nativeInvoke } from './native.js';
import { byId, element } from './dom.js';

function cell(className, text) {
  return element('td', className, text);
}

function packingRow(row) {
  const tr = element('tr', 'packing-row');
  tr.dataset.buyerNumber = String(row.number);
  tr.append(
    cell('packing-number', `#${row.number}`),
    cell('packing-buyer', row.buyer),
    cell('packing-count packing-items', String(row.items)),
    cell('packing-count packing-printed', String(row.printed)),
    cell('packing-item-names', row.itemNames.join('; ')),
  );
  return tr;
}

// Draws the rows of the show that started at `showStart`.
export function renderPackingList(jobs, showStart) {
  const rows = packingListRows(jobs, showStart);
  byId('packing-list-rows').replaceChildren(...rows.map(packingRow));
  byId('packing-list-empty').hidden = rows.length > 0;
}

function showStart() {
  try {
    return readShowStart(localStorage);
  } catch {
    return 0;
  }
}

function togglePackingList() {
  const list = byId('packing-list');
  list.hidden = !list.hidden;
  const button = byId('packing-list-toggle');
  button.setAttribute('aria-expanded', String(!list.hidden));
  button.textContent = list.hidden ? 'Packing list' : 'Hide packing list';
}

let exporting = false;

async function exportCsv(perOrder) {
  if (exporting) return;
  exporting = true;
  const status = byId('packing-list-status');
  status.textContent = 'Saving packing list…';
  try {
    const start = showStart();
    status.textContent = await exportPackingList({
      invoke: nativeInvoke(),
      rows: perOrder ? orderRows(queue.jobs, start) : packingListRows(queue.jobs, start),
      showStart: start,
      now: Date.now(),
      perOrder,
    });
  } finally {
    exporting = false;
  }
}

export function bindPackingList() {
  byId('packing-list-toggle').addEventListener('click', togglePackingList);
  byId('export-packing-list').addEventListener('click', () => exportCsv(false));
  byId('export-order-list').addEventListener('click', () => exportCsv(true));
}
