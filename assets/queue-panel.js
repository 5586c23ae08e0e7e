// The "Print Activity" figures and packing list, and the "Print Queue" list
// with its two views, row actions, New Show and "Clear tested jobs". Order
// texts come from outside (the extension, pasted exports): they reach the
// page as text only.

import {
  activityFigures,
  countsLine,
  emptyViewText,
  historyToggleText,
  orderLine,
  otherView,
  rowActions,
  rowsForView,
  sortQueue,
  statusLabel,
  QUEUE_VIEW,
  ROW_ACTIONS,
} from './workflow/queue-model.js';
import { clearTestedJobs, markTested, printFromRow, reprintJob, retryJob } from './workflow/queue-actions.js';
import { createNewShowButton, readShowStart } from './workflow/show-start.js';
import { hasBuyerNumber } from './workflow/buyer-numbers.js';
import { renderPackingList } from './packing-list-panel.js';
import { saleTimeText } from './sale-time.js';
import { pageState } from './page-state.js';
import { render } from './preview.js';
import { queue } from './print-queue.js';
import { setQueueStatus } from './queue-status.js';
import { printQueuedJob } from './queue-printing.js';
import { byId, element } from './dom.js';

let view = QUEUE_VIEW;
let displayedRows = 0;

// Rows on screen, for the diagnostic line.
export function displayedRowCount() {
  return displayedRows;
}

function showStart() {
  try {
    return readShowStart(localStorage);
  } catch {
    return 0;
  }
}

function renderFigures(start) {
  const figures = activityFigures(queue.jobs, start);
  byId('live-orders-count').textContent = String(figures.ordersThisShow);
  byId('live-printed-count').textContent = String(figures.labelsPrinted);
  byId('live-pending-count').textContent = String(figures.waitingToPrint);
  byId('live-errors-count').textContent = String(figures.printErrors);
}

// A state's colour: what needs the operator stands out, what is done is calm.
function stateTone(job) {
  if (job.status === 'failed') return 'error';
  if (job.status === 'uncertain') return 'warn';
  if (job.status === 'printing') return 'busy';
  if (job.status === 'submitted') {
    if (job.cupsStatus === 'completed') return 'done';
    return job.cupsStatus === 'offline' ? 'warn' : 'busy';
  }
  if (job.status === 'tested') return 'muted';
  return 'waiting';
}

function textOf(value) {
  return value === undefined || value === null ? '' : String(value);
}

// What each action does with its outcome: the status text, then a redraw of
// the list and the preview when the queue changed.
async function runAction(action) {
  let outcome;
  try {
    outcome = await action();
  } catch (error) {
    queue.fail(error);
    outcome = { redraw: true };
  }
  if (outcome?.status) setQueueStatus(outcome.status);
  if (outcome?.redraw) redrawQueueAndPreview();
}

function previewJob(job) {
  pageState.historicalPreview = job;
  render();
  byId('preview-area').scrollIntoView({ block: 'center' });
}

const ACTION_HANDLERS = {
  preview: (job) => previewJob(job),
  print: (job) => runAction(() => printFromRow(queue, job, printQueuedJob)),
  markTested: (job) => runAction(() => markTested(queue, job)),
  retry: (job) => runAction(() => retryJob(queue, job)),
  reprint: (job) => runAction(() => reprintJob(queue, job, { now: () => Date.now(), random: Math.random })),
};

function actionButton(action, job) {
  const button = element('button', action === 'print' ? 'primary small' : 'secondary small', ROW_ACTIONS[action]);
  button.type = 'button';
  button.dataset.action = action;
  button.addEventListener('click', () => ACTION_HANDLERS[action](job));
  return button;
}

function saleRow(job) {
  const row = element('div', `sale-row tone-${stateTone(job)}`);
  row.dataset.jobId = textOf(job.id);
  row.dataset.status = textOf(job.status);

  const text = element('div', 'sale-text');
  const buyerLine = element('div', 'sale-buyer-line');
  if (hasBuyerNumber(job)) buyerLine.append(element('span', 'sale-buyer-number', `#${job.buyerNumber}`));
  buyerLine.append(element('strong', 'sale-buyer', textOf(job.buyer)));
  text.append(buyerLine);
  const detail = element('div', 'sale-detail');
  detail.append(element('span', 'sale-item', textOf(job.item)), document.createElement('br'));
  detail.append(element('span', 'sale-order', orderLine(job, (sale) => saleTimeText(sale))));
  text.append(detail);
  row.append(text);

  row.append(element('span', 'sale-state', statusLabel(job)));

  const actions = element('div', 'sale-actions');
  for (const action of rowActions(job)) actions.append(actionButton(action, job));
  row.append(actions);
  return row;
}

// Redraws the figures, the counts line and the list.
export function renderQueue() {
  const start = showStart();
  renderFigures(start);
  renderPackingList(queue.jobs, start);
  sortQueue(queue.jobs);
  byId('queue-counts').textContent = countsLine(queue.jobs);
  byId('toggle-order-history').textContent = historyToggleText(view);

  const list = byId('sales');
  const rows = rowsForView(queue.jobs, view, start);
  displayedRows = rows.length;
  if (rows.length === 0) {
    list.replaceChildren(element('p', 'sales-empty', emptyViewText(view)));
    return;
  }
  const fragment = document.createDocumentFragment();
  for (const job of rows) fragment.append(saleRow(job));
  list.replaceChildren(fragment);
}

export function redrawQueueAndPreview() {
  renderQueue();
  render();
}

export function bindQueuePanel() {
  byId('toggle-order-history').addEventListener('click', () => {
    view = otherView(view);
    renderQueue();
  });

  const newShow = createNewShowButton(localStorage);
  byId('new-show').addEventListener('click', (event) => {
    let pressed;
    try {
      pressed = newShow.press(Date.now());
    } catch (error) {
      console.error('Could not store the show start:', error);
      return;
    }
    event.currentTarget.textContent = pressed.text;
    if (pressed.redraw) renderQueue();
  });

  byId('clear-completed').addEventListener('click', () =>
    runAction(() => clearTestedJobs(queue, { confirm: (question) => window.confirm(question) })),
  );
}
