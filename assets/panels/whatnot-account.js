// The "Whatnot account" panel in Setup & Connections: connecting the
// seller's account with a personal access token, what the order feed is
// doing, the outcome after a show, and the marks on cancelled orders.

import {
  ACCOUNT_PERIOD_MS,
  accountAlertCauses,
  accountView,
  afterShowText,
  feedBrief,
  markCancelledJobs,
} from '../workflow/whatnot-account.js';
import { errorMessage } from '../workflow/text.js';
import { queue } from './native-queue.js';
import { nativeInvoke } from './native.js';
import { renderQueue } from './queue-list.js';
import { refreshStatusStrip } from './status-strip.js';
import { byId } from './dom.js';

let latest = null;
// The show whose outcome is shown, so that it is worked out once.
let reconciledShow = null;

// For the status strip and the alerts.
export function accountSnapshot() {
  const now = Date.now();
  return { feed: feedBrief(latest, now), accountAlerts: accountAlertCauses(latest, now) };
}

function showView(view) {
  byId('whatnot-account-line').textContent = view.account;
  byId('whatnot-account-show').textContent = view.show;
  byId('whatnot-account-check').textContent = view.lastCheck;
  byId('whatnot-account-orders').textContent = view.orders;
  byId('whatnot-account-store').textContent = view.store;
  byId('whatnot-account-error').textContent = view.error;
  byId('whatnot-account-connect').hidden = view.connected;
  byId('whatnot-account-connected').hidden = !view.connected;
}

// The ids the queue and the show history hold, for the after-show check.
async function labelledOrderIds(invoke, ids) {
  const labelled = new Set(queue.jobs.map((job) => String(job.originalOrderId || job.id)));
  const unknown = ids.filter((id) => !labelled.has(id));
  if (unknown.length > 0) {
    try {
      const found = await invoke('find_archived_orders', { ids: unknown });
      for (const id of Array.isArray(found) ? found : []) labelled.add(String(id));
    } catch {
      // Without the history the check can only name what the queue holds.
    }
  }
  return labelled;
}

async function showOutcome(invoke, reconciliation) {
  const key = reconciliation ? `${reconciliation.showId}:${reconciliation.finishedAt}` : null;
  if (!reconciliation || key === reconciledShow || !queue.ready) return;
  reconciledShow = key;
  const labelled = await labelledOrderIds(invoke, reconciliation.orderIds ?? []);
  byId('whatnot-account-after-show').textContent = afterShowText(reconciliation, labelled);
}

async function markCancelled(cancelledIds) {
  if (!queue.canAct() || !markCancelledJobs(queue.jobs, cancelledIds)) return;
  if (await queue.persist()) renderQueue();
}

async function refresh() {
  const invoke = nativeInvoke();
  if (!invoke) return;
  try {
    latest = await invoke('whatnot_account_status', {});
  } catch (error) {
    latest = null;
    byId('whatnot-account-error').textContent = errorMessage(error);
    return;
  }
  showView(accountView(latest, Date.now()));
  byId('whatnot-shop-orders').checked = latest.shopOrders === true;
  if (latest.connected) {
    await markCancelled(latest.cancelledOrderIds);
    await showOutcome(invoke, latest.reconciliation);
  }
  refreshStatusStrip();
}

async function connect() {
  const invoke = nativeInvoke();
  const field = byId('whatnot-token');
  const button = byId('whatnot-connect');
  const line = byId('whatnot-account-error');
  if (!invoke) return;
  button.disabled = true;
  line.textContent = 'Checking the token with Whatnot…';
  try {
    const answer = await invoke('connect_whatnot_account', { token: field.value });
    field.value = '';
    line.textContent = `Connected as @${answer.username}.`;
  } catch (error) {
    line.textContent = errorMessage(error);
  } finally {
    button.disabled = false;
  }
  await refresh();
}

async function disconnect() {
  const invoke = nativeInvoke();
  if (!invoke) return;
  try {
    await invoke('disconnect_whatnot_account', {});
  } catch (error) {
    byId('whatnot-account-error').textContent = errorMessage(error);
  }
  await refresh();
}

export function startWhatnotAccount() {
  byId('whatnot-connect').addEventListener('click', connect);
  byId('whatnot-token').addEventListener('keydown', (event) => {
    if (event.key === 'Enter') connect();
  });
  byId('whatnot-disconnect').addEventListener('click', disconnect);
  byId('whatnot-shop-orders').addEventListener('change', async (event) => {
    try {
      await nativeInvoke()?.('set_whatnot_shop_orders', { enabled: event.target.checked });
    } catch (error) {
      byId('whatnot-account-error').textContent = errorMessage(error);
    }
  });
  refresh();
  setInterval(refresh, ACCOUNT_PERIOD_MS);
}
