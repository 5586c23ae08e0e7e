// The "Print Activity" figures and packing list, and the "Print Queue" list
// with its two views, row actions, New Show and "Clear tested jobs". Order
// texts come from outside (the extension, pasted exports): they reach the
// page as text only.

import { withCancellationMark } from '../workflow/whatnot-account.js';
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
  isExample,
  isWaitingToPrint,
  EXAMPLE_TAG,
  QUEUE_VIEW,
  ROW_ACTIONS,
} from '../workflow/queue-model.js';
import {
  clearTestedJobs,
  markTested,
  NOT_READY_OR_BUSY,
  printFromRow,
  removeExamples,
  reprintJob,
  resolveUncertainJob,
  retryJob,
} from '../workflow/queue-actions.js';
import { createNewShowButton, readShowStart } from '../workflow/show-start.js';
import { hasBuyerNumber } from '../workflow/buyer-numbers.js';
import { matchesSearch } from '../workflow/queue-search.js';
import { renderPackingList } from './packing-list.js';
import { archiveEarlierShows, showPastShowOrders, showPastShows } from './show-history.js';
import { saleTimeText } from '../label/sale-time.js';
import { pageState } from './page-state.js';
import { render } from './preview.js';
import { queue } from './native-queue.js';
import { setQueueStatus } from './queue-status.js';
import { printQueuedJob } from './label-printing.js';
import { unprintableLabelText } from './glyph-check.js';
import { autoPrint } from './auto-print.js';
import { refreshStatusStrip } from './status-strip.js';
import { byId, element, setText } from './dom.js';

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
  byId('live-in-printer-count').textContent = `${figures.inPrinter} in the printer`;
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
  if (outcome?.redraw) {
    // The operator's own action (a Reprint copy, say) shows at once.
    showEverythingOnce = true;
    redrawQueueAndPreview();
  }
}

// The characters of a job's buyer and item that no font can print.
function showGlyphWarning(node, job) {
  const lines = [
    { key: 'buyer', text: textOf(job.buyer) },
    { key: 'item', text: textOf(job.item) },
  ];
  const warning = unprintableLabelText(lines, () => renderQueue());
  node.hidden = warning === '';
  setText(node, warning);
}

function previewJob(job) {
  pageState.historicalPreview = job;
  render();
  byId('preview-area').scrollIntoView({ block: 'center' });
}

const askOperator = (question) => window.confirm(question);

// "Print all waiting (N)": the verified orders waiting, through Auto Print's
// runner, whether the switch is on or off.
function printAllWaiting() {
  if (!queue.canAct()) {
    setQueueStatus(NOT_READY_OR_BUSY);
    return;
  }
  autoPrint.printWaiting().catch((error) => console.error('Printing the waiting orders failed:', error));
}

const ACTION_HANDLERS = {
  preview: (job) => previewJob(job),
  print: (job) => runAction(() => printFromRow(queue, job, printQueuedJob)),
  markTested: (job) => runAction(() => markTested(queue, job)),
  retry: (job) => runAction(() => retryJob(queue, job)),
  printedOk: (job) =>
    runAction(() => resolveUncertainJob(queue, job, 'printed', { confirm: askOperator, now: Date.now })),
  notPrinted: (job) =>
    runAction(() => resolveUncertainJob(queue, job, 'notPrinted', { confirm: askOperator, now: Date.now })),
  reprint: (job) => runAction(() => reprintJob(queue, job, { now: () => Date.now(), random: Math.random })),
};

// Rows on screen by job id. A row is drawn once and then updated in place,
// so that it keeps its place, its buttons and the keyboard focus while the
// queue changes around it.
const rowsById = new Map();
// While the pointer is over the list, rows of new jobs wait behind the
// "new orders" button instead of pushing the rows under the pointer away.
let pointerOverList = false;
let heldRows = 0;
let showEverythingOnce = false;

function actionButton(row, action) {
  const button = element('button', action === 'print' ? 'primary small' : 'secondary small', ROW_ACTIONS[action]);
  button.type = 'button';
  button.dataset.action = action;
  // The row's job at the time of the click: the row outlives reloads of it.
  button.addEventListener('click', () => ACTION_HANDLERS[action](row.job));
  return button;
}

function newSaleRow() {
  const row = element('div', 'sale-row');
  const text = element('div', 'sale-text');
  const detail = element('div', 'sale-detail');
  detail.append(element('span', 'sale-item'), document.createElement('br'), element('span', 'sale-order'));
  const buyerLine = element('div', 'sale-buyer-line');
  buyerLine.append(
    element('span', 'sale-example', EXAMPLE_TAG),
    element('span', 'sale-buyer-number'),
    element('strong', 'sale-buyer'),
  );
  const glyphWarning = element('div', 'sale-glyph-warning');
  glyphWarning.hidden = true;
  text.append(buyerLine, detail, glyphWarning);
  row.append(text, element('span', 'sale-state'), element('div', 'sale-actions'));
  return row;
}

// Brings a row up to date with its job; buttons that stay are kept.
function updateSaleRow(row, job) {
  row.job = job;
  const className = `sale-row tone-${stateTone(job)}`;
  if (row.className !== className) row.className = className;
  row.dataset.jobId = textOf(job.id);
  row.dataset.status = textOf(job.status);
  row.querySelector('.sale-example').hidden = !isExample(job);
  showGlyphWarning(row.querySelector('.sale-glyph-warning'), job);
  const number = row.querySelector('.sale-buyer-number');
  number.hidden = !hasBuyerNumber(job);
  setText(number, hasBuyerNumber(job) ? `#${job.buyerNumber}` : '');
  setText(row.querySelector('.sale-buyer'), textOf(job.buyer));
  setText(row.querySelector('.sale-item'), textOf(job.item));
  setText(
    row.querySelector('.sale-order'),
    orderLine(job, (sale) => saleTimeText(sale)),
  );
  setText(row.querySelector('.sale-state'), withCancellationMark(job, statusLabel(job)));

  const actions = row.querySelector('.sale-actions');
  const wanted = rowActions(job);
  const current = [...actions.children];
  if (current.map((button) => button.dataset.action).join() === wanted.join()) return;
  const byAction = new Map(current.map((button) => [button.dataset.action, button]));
  const buttons = wanted.map((action) => byAction.get(action) ?? actionButton(row, action));
  for (const button of current) if (!wanted.includes(button.dataset.action)) button.remove();
  buttons.forEach((button, index) => {
    if (actions.children[index] !== button) actions.insertBefore(button, actions.children[index] ?? null);
  });
}

// Puts `nodes` into `list` in order, moving only what is out of place.
function placeInOrder(list, nodes) {
  const keep = new Set(nodes);
  for (const child of [...list.childNodes]) if (!keep.has(child)) child.remove();
  nodes.forEach((node, index) => {
    if (list.children[index] !== node) list.insertBefore(node, list.children[index] ?? null);
  });
}

function showHeldRows(count) {
  heldRows = count;
  const button = byId('queue-new-orders');
  button.hidden = count === 0;
  setText(button, count === 1 ? '1 new order — show' : `${count} new orders — show`);
}

// Where the keyboard focus is inside the list, to put it back on the same
// row when its button went away.
function focusedRow() {
  const active = document.activeElement;
  const row = active?.closest?.('#sales .sale-row');
  return row ? { row, action: active.dataset.action } : null;
}

function restoreFocus(before) {
  if (!before || before.row.contains(document.activeElement) || !before.row.isConnected) return;
  const buttons = before.row.querySelector('.sale-actions');
  const target = buttons.querySelector(`[data-action="${before.action}"]`) ?? buttons.firstElementChild;
  target?.focus();
}

function renderRows(rows) {
  const list = byId('sales');
  const focused = focusedRow();
  const wantedIds = new Set(rows.map((job) => textOf(job.id)));
  for (const id of [...rowsById.keys()]) if (!wantedIds.has(id)) rowsById.delete(id);

  const hold = pointerOverList && !showEverythingOnce && rowsById.size > 0;
  showEverythingOnce = false;
  const shown = hold ? rows.filter((job) => rowsById.has(textOf(job.id))) : rows;
  showHeldRows(rows.length - shown.length);
  displayedRows = shown.length;

  if (shown.length === 0) {
    list.replaceChildren(element('p', 'sales-empty', emptyViewText(view)));
    return;
  }
  const nodes = shown.map((job) => {
    const id = textOf(job.id);
    let row = rowsById.get(id);
    if (!row) {
      row = newSaleRow();
      rowsById.set(id, row);
    }
    updateSaleRow(row, job);
    return row;
  });
  placeInOrder(list, nodes);
  restoreFocus(focused);
}

// The buttons that act on many jobs at once, with how many they take.
function renderBulkButtons() {
  const waiting = queue.jobs.filter(isWaitingToPrint).length;
  const printAll = byId('print-all-waiting');
  printAll.hidden = waiting === 0;
  setText(printAll, `Print all waiting (${waiting})`);
  const examples = queue.jobs.filter(isExample).length;
  const remove = byId('remove-examples');
  remove.hidden = examples === 0;
  setText(remove, `Remove examples (${examples})`);
}

// Redraws the figures, the counts line and the list.
export function renderQueue() {
  const start = showStart();
  renderFigures(start);
  renderBulkButtons();
  renderPackingList(queue.jobs, start, { reprint: ACTION_HANDLERS.reprint });
  sortQueue(queue.jobs);
  byId('queue-counts').textContent = countsLine(queue.jobs);
  byId('toggle-order-history').textContent = historyToggleText(view);
  const query = byId('queue-search').value;
  renderRows(rowsForView(queue.jobs, view, start).filter((job) => matchesSearch(job, query)));
  refreshStatusStrip();
}

export function redrawQueueAndPreview() {
  renderQueue();
  render();
}

function releaseHeldRows() {
  if (!pointerOverList && heldRows === 0) return;
  pointerOverList = false;
  renderQueue();
}

export function bindQueuePanel() {
  byId('toggle-order-history').addEventListener('click', () => {
    view = otherView(view);
    renderQueue();
    showPastShows(view !== QUEUE_VIEW);
  });

  const list = byId('sales');
  list.addEventListener('pointerenter', () => {
    pointerOverList = true;
  });
  list.addEventListener('pointerleave', releaseHeldRows);
  byId('queue-new-orders').addEventListener('click', releaseHeldRows);
  byId('queue-search').addEventListener('input', () => {
    renderQueue();
    showPastShowOrders();
  });

  const newShow = createNewShowButton(localStorage);
  byId('new-show').addEventListener('click', (event) => {
    let pressed;
    const closingStart = showStart();
    const now = Date.now();
    try {
      pressed = newShow.press(now);
    } catch (error) {
      console.error('Could not store the show start:', error);
      return;
    }
    event.currentTarget.textContent = pressed.text;
    if (!pressed.redraw) return;
    renderQueue();
    // The show that ended goes to the history with its printed orders.
    archiveEarlierShows({ start: closingStart, end: now });
  });

  byId('remove-examples').addEventListener('click', () => runAction(() => removeExamples(queue)));
  byId('print-all-waiting').addEventListener('click', () => printAllWaiting());

  byId('clear-completed').addEventListener('click', () =>
    runAction(() => clearTestedJobs(queue, { confirm: (question) => window.confirm(question) })),
  );
}
