// The packing list under "Print Activity": one row per buyer number of the
// current show, redrawn with the queue, and its CSV export into Downloads.
// Buyer and item names come from outside: they reach the page as text only.

import { buyerJobs, exportPackingList, orderRows, packingListRows } from '../workflow/packing-list.js';
import { statusLabel } from '../workflow/queue-model.js';
import { printPackingSlips } from '../workflow/packing-slips.js';
import { itemsPerSlip, packingSlips } from '../label/packing-slip-layout.js';
import { currentLabel, labelPdfBytes, selectedPrinter } from './label-printing.js';
import { readShowStart } from '../workflow/show-start.js';
import { printingInvoke, queue } from './native-queue.js';
import { nativeInvoke } from './native.js';
import { byId, element } from './dom.js';

function cell(className, text) {
  return element('td', className, text);
}

// The buyer whose row is open, and what the list was last drawn from.
let openBuyer = null;
let drawn = { jobs: [], showStart: 0, reprint: () => {} };

function toggleBuyer(number) {
  openBuyer = openBuyer === number ? null : number;
  renderPackingList(drawn.jobs, drawn.showStart, { reprint: drawn.reprint });
}

function packingRow(row) {
  const tr = element('tr', 'packing-row');
  tr.dataset.buyerNumber = String(row.number);
  const open = element('button', 'packing-open', `#${row.number}`);
  open.type = 'button';
  open.setAttribute('aria-expanded', String(openBuyer === row.number));
  open.title = `Show every item of buyer #${row.number}`;
  open.addEventListener('click', () => toggleBuyer(row.number));
  const number = element('td', 'packing-number');
  number.append(open);
  tr.append(
    number,
    cell('packing-buyer', row.buyer),
    cell('packing-count packing-items', String(row.items)),
    cell('packing-count packing-printed', String(row.printed)),
    cell('packing-item-names', row.itemNames.join('; ')),
  );
  return tr;
}

// The open buyer's jobs under their row, each with Reprint.
function buyerItemsRow(jobs, reprint) {
  const tr = element('tr', 'packing-buyer-items');
  const td = element('td');
  td.colSpan = 5;
  for (const job of jobs) {
    const line = element('div', 'packing-buyer-item');
    line.dataset.jobId = String(job.id);
    const button = element('button', 'secondary small', 'Reprint');
    button.type = 'button';
    button.addEventListener('click', () => reprint(job));
    line.append(
      element('span', 'packing-buyer-item-name', String(job.item ?? '')),
      ' · ',
      statusLabel(job),
      ' ',
      button,
    );
    td.append(line);
  }
  tr.append(td);
  return tr;
}

// Draws the rows of the show that started at `showStart`; `reprint(job)`
// makes a copy of a job from an open buyer's row.
export function renderPackingList(jobs, showStart, { reprint = () => {} } = {}) {
  drawn = { jobs, showStart, reprint };
  const rows = packingListRows(jobs, showStart);
  const nodes = [];
  for (const row of rows) {
    nodes.push(packingRow(row));
    if (row.number === openBuyer) nodes.push(buyerItemsRow(buyerJobs(jobs, showStart, row.number), reprint));
  }
  byId('packing-list-rows').replaceChildren(...nodes);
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

let printingSlips = false;

async function printSlips() {
  if (printingSlips) return;
  printingSlips = true;
  try {
    await printPackingSlips({
      rows: packingListRows(queue.jobs, showStart()),
      printer: selectedPrinter,
      captureLabel: currentLabel,
      slipsFor: (row, dims) => packingSlips(row, itemsPerSlip(dims)),
      renderPdf: (slip, label) => labelPdfBytes(slip, label),
      invoke: printingInvoke,
      randomUUID: () => crypto.randomUUID(),
      setStatus: (text) => {
        byId('packing-list-status').textContent = text;
      },
    });
  } finally {
    printingSlips = false;
  }
}

export function bindPackingList() {
  byId('print-packing-slips').addEventListener('click', printSlips);
  byId('packing-list-toggle').addEventListener('click', togglePackingList);
  byId('export-packing-list').addEventListener('click', () => exportCsv(false));
  byId('export-order-list').addEventListener('click', () => exportCsv(true));
}
