// The queue diagnostic line under "Queue Management & Order Testing", with
// the page's last uncaught error, for whoever looks into a problem.

import { diagnosticLine, pageErrorText } from '../workflow/queue-diagnostic.js';
import { displayedRowCount } from './queue-list.js';

const DIAGNOSTIC_PERIOD_MS = 1500;
let startupFailure = null;

export function noteStartupFailure(text) {
  startupFailure = text;
  refreshQueueDiagnostic();
}

export function refreshQueueDiagnostic() {
  const handle = window.parceloNativeQueue;
  document.getElementById('queue-diagnostic').textContent = diagnosticLine({
    snapshot: handle ? handle.snapshot() : null,
    displayed: displayedRowCount(),
    startupFailure,
    startupError: window.__parceloStartupError,
  });
}

function recordPageError(errorOrReason) {
  window.__parceloStartupError = pageErrorText(errorOrReason);
  refreshQueueDiagnostic();
}

export function startQueueDiagnostic() {
  window.addEventListener('error', (event) => recordPageError(event.error ?? event.message));
  window.addEventListener('unhandledrejection', (event) => recordPageError(event.reason));
  refreshQueueDiagnostic();
  setInterval(refreshQueueDiagnostic, DIAGNOSTIC_PERIOD_MS);
}
