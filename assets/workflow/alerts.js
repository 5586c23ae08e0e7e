// Alerts for a seller who is looking at the camera, not at the page: Auto
// Print paused, a print that failed or may have printed, a failed or full
// queue, an offline printer, a lost Whatnot connection or pairing. An alert
// lasts as long as its cause, unless the seller dismisses it; a cause that
// goes away and comes back is a new alert.

import { queueFullAlertText, queueFullness } from './show-history.js';

export const ALERT_TONE_KEY = 'parcelo-alert-tone-v1';

function orderName(job) {
  return `${job.buyer} (order ${job.originalOrderId || job.id})`;
}

const STOPPED_BY_CUPS = {
  canceled: 'The print job was cancelled',
  aborted: 'The printer system aborted the print job',
};

// An uncertain job says why when CUPS stopped its job.
function uncertainAlertText(job) {
  const question = `did the label for ${orderName(job)} print?`;
  const stopped = Object.hasOwn(STOPPED_BY_CUPS, job.cupsStatus) ? STOPPED_BY_CUPS[job.cupsStatus] : null;
  return stopped ? `${stopped}: ${question}` : `Check the printer: ${question}`;
}

const PAUSE_ALERT = 'auto-print-paused:';

// Dismissing this alert is remembered with the pause itself, across reloads.
export function isPauseAlert(key) {
  return key.startsWith(PAUSE_ALERT);
}

// The causes in the state, most urgent first, each with a key that names this
// very occurrence.
export function alertCauses({ autoPrint, queue, printer, connection = {} }) {
  const causes = [];
  if (!queue.healthy && queue.needsBackupRestore) {
    causes.push({
      key: 'queue-backup-only',
      text: 'Queue not loaded: only its backup is left, so printing and order intake are stopped. Restore from backup.',
    });
  } else if (!queue.healthy) {
    causes.push({
      key: 'queue-failed',
      text: 'Queue save failed: printing and order intake are stopped. Reopen Parcelo.',
    });
  }
  // A queue that takes no more orders: never a silent stop.
  const fullness = queueFullness(queue);
  if (queue.ready && queue.healthy && fullness.full) {
    // Orders that begin to wait are a new alert, with its tone, even when
    // the queue was already full at start.
    causes.push({
      key: fullness.inInbox > 0 ? 'queue-full:orders-waiting' : 'queue-full',
      text: queueFullAlertText(fullness),
    });
  }
  if (autoPrint.paused && !autoPrint.paused.acknowledged) {
    causes.push({
      key: `${PAUSE_ALERT}${autoPrint.paused.count}`,
      text: `Auto Print paused: ${autoPrint.paused.reason || 'check the printer and the order.'}`,
    });
  }
  if (printer.ready && printer.name && printer.gone) {
    causes.push({
      key: `printer-gone:${printer.name}`,
      text: `Printer ${printer.name.replaceAll('_', ' ')} is no longer installed: choose another printer.`,
    });
  } else if (printer.ready && printer.name && printer.stopped) {
    causes.push({
      key: `printer-stopped:${printer.name}`,
      text: `Printer ${printer.name.replaceAll('_', ' ')} is stopped: labels will not print until it is resumed.`,
    });
  } else if (printer.ready && printer.name && printer.offline) {
    causes.push({
      key: `printer-offline:${printer.name}`,
      text: `Printer ${printer.name.replaceAll('_', ' ')} is offline.`,
    });
  }
  if (connection.whatnotLost) {
    causes.push({
      key: `whatnot-lost:${connection.whatnotLost}`,
      text: 'Whatnot connection lost: new orders may not reach Parcelo. Check Whatnot in Chrome.',
    });
  }
  if (connection.pairingLost) {
    causes.push({
      key: `pairing-lost:${connection.pairingLost}`,
      text: 'Chrome extension no longer paired: new orders cannot reach Parcelo. Pair it again in the extension.',
    });
  }
  // The order feed of the seller's Whatnot account, when one is connected.
  causes.push(...(connection.accountAlerts ?? []));
  for (const job of queue.jobs) {
    if (job.status === 'failed' && !job.notPrintedBySeller) {
      causes.push({ key: `failed:${job.id}`, text: `Print failed: ${orderName(job)}. Retry or check the printer.` });
    } else if (job.status === 'uncertain') {
      causes.push({ key: `uncertain:${job.id}`, text: uncertainAlertText(job) });
    }
  }
  return causes;
}

// Keeps the alerts that are up. `update` takes the current causes and answers
// the ones that are new, for the tone and the notification; while `quiet`
// (the queue still loading, or the first look at a loaded queue), causes
// become alerts without announcing themselves.
export function createAlerts() {
  let present = new Map(); // key → cause, for every cause in the state
  const dismissed = new Set();

  return {
    update(causes, { quiet = false } = {}) {
      const next = new Map(causes.map((cause) => [cause.key, cause]));
      const raised = quiet ? [] : causes.filter((cause) => !present.has(cause.key));
      for (const key of dismissed) if (!next.has(key)) dismissed.delete(key);
      present = next;
      return raised;
    },

    // The alerts on screen, most urgent first.
    get active() {
      return [...present.values()].filter((cause) => !dismissed.has(cause.key));
    },

    dismiss(key) {
      if (present.has(key)) dismissed.add(key);
    },
  };
}

// The alert the strip shows among the active ones: the one the seller moved to
// with "+N more" while it lasts, else the most urgent.
export function shownAlert(active, chosenKey) {
  return active.find((cause) => cause.key === chosenKey) ?? active[0] ?? null;
}

// The key of the alert after `currentKey`, from the last back to the first.
export function nextAlertKey(active, currentKey) {
  if (active.length === 0) return null;
  const at = active.findIndex((cause) => cause.key === currentKey);
  return active[(at + 1) % active.length].key;
}

// The tone plays unless the seller turned it off.
export function readAlertTone(storage) {
  try {
    return storage.getItem(ALERT_TONE_KEY) !== 'false';
  } catch {
    return true;
  }
}

export function rememberAlertTone(storage, on) {
  try {
    storage.setItem(ALERT_TONE_KEY, on ? 'true' : 'false');
  } catch {
    // The setting still holds for this page.
  }
}
