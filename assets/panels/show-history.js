// Past shows under "View Order History": the list of shows from the native
// show history (date, orders, labels printed) and, for a chosen show, its
// orders with Preview and Reprint, its packing list and the CSV export. The
// history is read here only, when the seller looks. Also the moments when
// settled jobs of earlier shows leave the queue: start-up, New Show and a
// queue about to fill. Order texts reach the page as text only.

import { withCancellationMark } from '../workflow/whatnot-account.js';
import {
  archivePastShows,
  beginShowAfterQuietSpell,
  jobsOfShow,
  makeRoomForOrders as makeRoomFor,
  showFigures,
  showTitle,
} from '../workflow/show-history.js';
import { orderLine, statusLabel } from '../workflow/queue-model.js';
import { reprintJob } from '../workflow/queue-actions.js';
import { exportPackingList, packingListRows } from '../workflow/packing-list.js';
import { readShowStart } from '../workflow/show-start.js';
import { errorMessage } from '../workflow/text.js';
import { matchesSearch } from '../workflow/queue-search.js';
import { saleTimeText } from '../label/sale-time.js';
import { pageState } from './page-state.js';
import { render } from './preview.js';
import { queue } from './native-queue.js';
import { setQueueStatus } from './queue-status.js';
import { byId, element } from './dom.js';

let redrawQueue = () => {};
let chosen = null; // { showStart, showEnd, jobs } of the show on screen

export function currentShowStart() {
  try {
    return readShowStart(localStorage);
  } catch {
    return 0;
  }
}

// Runs a move to the history (resolving to how much changed) and redraws
// after a change; a failure to write the history leaves the jobs in the
// queue and is only reported.
async function reportingHistoryErrors(move) {
  try {
    const moved = await move();
    if (moved > 0) redrawQueue();
    return moved;
  } catch (error) {
    console.warn('Show history not written; the jobs stay in the queue.', error);
    setQueueStatus(`Order history not written: ${errorMessage(error)}. Printed orders stay in the queue.`);
    return 0;
  }
}

// Moves settled jobs of earlier shows out of the queue.
export function archiveEarlierShows(closing = null) {
  return reportingHistoryErrors(() => archivePastShows(queue, currentShowStart(), closing));
}

// Before new orders are taken: room below the queue's capacity. A history
// that cannot be written leaves the jobs in the queue and is only reported.
export async function makeRoomForOrders(incoming) {
  await reportingHistoryErrors(() => makeRoomFor(queue, currentShowStart(), incoming));
}

// A new order after hours without one begins a new show, as New Show would.
export async function beginShowIfIdle(now) {
  await reportingHistoryErrors(async () => ((await beginShowAfterQuietSpell(queue, localStorage, now)) ? 1 : 0));
}

function textOf(value) {
  return value === undefined || value === null ? '' : String(value);
}

function previewJob(job) {
  pageState.historicalPreview = job;
  render();
  byId('preview-area').scrollIntoView({ block: 'center' });
}

async function reprintFromHistory(job) {
  const outcome = await reprintJob(queue, job, { now: () => Date.now(), random: Math.random });
  if (outcome.status) setQueueStatus(outcome.status);
  if (outcome.redraw) {
    redrawQueue();
    render();
  }
  byId('past-show-export-status').textContent = outcome.status ?? '';
}

function historyRow(job) {
  const row = element('div', 'sale-row history-row');
  row.dataset.jobId = textOf(job.id);
  const text = element('div', 'sale-text');
  const detail = element('div', 'sale-detail');
  detail.append(
    element('span', 'sale-item', textOf(job.item)),
    document.createElement('br'),
    element(
      'span',
      'sale-order',
      orderLine(job, (sale) => saleTimeText(sale)),
    ),
  );
  text.append(element('strong', 'sale-buyer', textOf(job.buyer)), detail);
  const actions = element('div', 'sale-actions');
  const preview = element('button', 'secondary small', 'Preview');
  preview.type = 'button';
  preview.dataset.action = 'preview';
  preview.addEventListener('click', () => previewJob(job));
  // A copy in the live queue, for the seller to print by hand: the original
  // stays in the history and is never printed again by itself.
  const reprint = element('button', 'secondary small', 'Reprint');
  reprint.type = 'button';
  reprint.dataset.action = 'reprint';
  reprint.addEventListener('click', () => reprintFromHistory(job));
  actions.append(preview, reprint);
  row.append(text, element('span', 'sale-state', withCancellationMark(job, statusLabel(job))), actions);
  return row;
}

function packingRow(row) {
  const tr = element('tr', 'packing-row');
  tr.append(
    element('td', 'packing-number', `#${row.number}`),
    element('td', 'packing-buyer', row.buyer),
    element('td', 'packing-count', String(row.items)),
    element('td', 'packing-count', String(row.printed)),
    element('td', 'packing-item-names', row.itemNames.join('; ')),
  );
  return tr;
}

// The chosen past show's orders that match the queue's search box.
export function showPastShowOrders() {
  if (!chosen) return;
  const query = byId('queue-search').value;
  byId('past-show-orders').replaceChildren(...chosen.jobs.filter((job) => matchesSearch(job, query)).map(historyRow));
}

async function openShow(show) {
  const status = byId('past-shows-status');
  status.textContent = 'Loading show…';
  try {
    const loaded = await queue.invoke('load_show_history', { showStart: show.showStart });
    const jobs = jobsOfShow(loaded.jobs ?? [], queue.jobs, loaded.showStart, loaded.showEnd);
    chosen = { showStart: loaded.showStart, showEnd: loaded.showEnd, jobs };
  } catch (error) {
    status.textContent = `Show not loaded: ${errorMessage(error)}`;
    return;
  }
  status.textContent = '';
  byId('past-show').hidden = false;
  byId('past-show-title').textContent = showTitle(chosen.showStart);
  byId('past-show-figures').textContent = showFigures(show);
  showPastShowOrders();
  byId('past-show-packing-rows').replaceChildren(...packingListRows(chosen.jobs, chosen.showStart).map(packingRow));
  byId('past-show-export-status').textContent = '';
}

function showEntry(show) {
  const entry = element('div', 'past-show-entry');
  entry.dataset.showStart = String(show.showStart);
  entry.append(
    element('strong', 'past-show-date', showTitle(show.showStart)),
    element('span', 'past-show-figures', ` · ${showFigures(show)}`),
  );
  const open = element('button', 'secondary small', 'Open');
  open.type = 'button';
  open.addEventListener('click', () => openShow(show));
  entry.append(open);
  return entry;
}

// Shows or hides the past shows; showing reads the history's list.
export async function showPastShows(visible) {
  const panel = byId('past-shows');
  panel.hidden = !visible;
  if (!visible) return;
  const status = byId('past-shows-status');
  status.textContent = 'Loading past shows…';
  byId('past-show').hidden = true;
  chosen = null;
  try {
    if (typeof queue.invoke !== 'function') throw new Error('Native queue bridge unavailable');
    const shows = await queue.invoke('list_show_history', {});
    const list = Array.isArray(shows) ? shows : [];
    byId('past-show-list').replaceChildren(...list.map(showEntry));
    status.textContent = list.length === 0 ? 'No past shows yet.' : '';
  } catch (error) {
    status.textContent = `Past shows not loaded: ${errorMessage(error)}`;
  }
}

async function exportChosen() {
  if (!chosen) return;
  const status = byId('past-show-export-status');
  status.textContent = 'Saving packing list…';
  status.textContent = await exportPackingList({
    invoke: queue.invoke,
    rows: packingListRows(chosen.jobs, chosen.showStart),
    showStart: chosen.showStart,
    now: Date.now(),
  });
}

export function bindPastShows({ redraw }) {
  redrawQueue = redraw;
  byId('past-show-export').addEventListener('click', exportChosen);
}
