// The historical order review: read-only rows of pasted orders, a label
// preview for each, and the two-press adding of chosen NEW orders to the
// manual queue. Nothing here prints.

import {
  createHistoricalAdder,
  previewStatusText,
  restoreStoredReview,
  reviewPastedText,
  ADD_BUTTON_TEXT,
} from '../workflow/historical-review.js';
import { pageState } from './page-state.js';
import { render } from './preview.js';
import { queue } from './native-queue.js';
import { setQueueStatus } from './queue-status.js';
import { redrawQueueAndPreview } from './queue-list.js';
import { byId, element } from './dom.js';

function setStatus(text) {
  byId('historical-status').textContent = text;
}

function previewRow(row) {
  pageState.historicalPreview = row.previewSale;
  render();
  setStatus(previewStatusText(row));
  byId('preview-area').scrollIntoView({ block: 'center', behavior: 'smooth' });
}

function reviewRowElement(row, checks) {
  const item = element('div', 'review-row');
  item.dataset.orderId = row.id;
  const text = element('div', 'review-text');
  text.append(element('strong', 'review-title', row.title), element('div', 'review-subtitle', row.subtitle));
  item.append(text);

  const controls = element('div', 'review-controls');
  const preview = element('button', 'secondary small', 'Preview label');
  preview.type = 'button';
  preview.addEventListener('click', () => previewRow(row));
  controls.append(preview);
  if (row.selectable) {
    const label = element('label', 'check');
    const box = document.createElement('input');
    box.type = 'checkbox';
    label.append(box, document.createTextNode(' Select NEW order'));
    controls.append(label);
    checks.push({ box, row });
  }
  item.append(controls);
  return item;
}

function addButton(checks) {
  const adder = createHistoricalAdder(queue, { now: () => Date.now() });
  const button = element('button', 'primary', ADD_BUTTON_TEXT);
  button.type = 'button';
  button.id = 'add-historical-orders';
  button.addEventListener('click', async () => {
    button.disabled = true;
    try {
      const checked = checks.filter(({ box }) => box.checked).map(({ row }) => row);
      const outcome = await adder.press(checked);
      button.textContent = outcome.buttonText;
      setStatus(outcome.status);
      if (outcome.queueStatus) setQueueStatus(outcome.queueStatus);
      if (outcome.redraw) redrawQueueAndPreview();
    } finally {
      button.disabled = false;
    }
  });
  return button;
}

function showReview(result) {
  const results = byId('historical-results');
  const checks = [];
  const rows = result.rows.map((row) => reviewRowElement(row, checks));
  const parts = checks.length > 0 ? [addButton(checks), ...rows] : rows;
  results.replaceChildren(...parts);
  setStatus(result.status);
}

// The review stored by the last successful review, shown again at start.
export function restoreHistoricalReview() {
  const result = restoreStoredReview(localStorage);
  if (result) showReview(result);
}

export function bindHistoricalReview() {
  byId('review-historical').addEventListener('click', () => {
    byId('historical-results').replaceChildren();
    showReview(reviewPastedText(byId('historical-json').value, localStorage));
  });
}
