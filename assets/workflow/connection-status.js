// The "Whatnot" panel's view of the monitor's connection report. `brief` is
// the same state in a word, for the status strip.

import { STATUS_COLOURS } from './pairing.js';

// The monitor checks far more often than this; a report older than it is late.
export const STALE_AFTER_SECONDS = 45;
const LOST_AFTER_SECONDS = 90;

export const CONNECTION_CHECKING = {
  status: 'Checking connection…',
  brief: 'checking…',
  colour: null,
  lastSuccess: 'Last successful check: —',
  monitor: 'Monitor: Checking…',
};

export const CONNECTION_UNAVAILABLE = {
  status: '✖ Connection status unavailable',
  brief: 'status unavailable',
  colour: STATUS_COLOURS.red,
  lastSuccess: 'Last successful check: —',
  monitor: 'Monitor: Unable to verify',
};

function lastSuccessText(lastSuccess, formatDateTime) {
  if (typeof lastSuccess !== 'number' || !Number.isFinite(lastSuccess) || lastSuccess === 0) {
    return 'Last successful check: Never';
  }
  return `Last successful check: ${formatDateTime(new Date(lastSuccess * 1000))}`;
}

// `report` is the status document, `nowSeconds` the current Unix time in
// whole seconds. A missing, stale or future report reads as disconnected
// rather than as an old "Connected".
export function connectionView(report, nowSeconds, formatDateTime = (date) => date.toLocaleString()) {
  const fields = report !== null && typeof report === 'object' ? report : {};
  const lastCheck = fields.lastCheck === undefined || fields.lastCheck === null ? 0 : fields.lastCheck;
  const age = typeof lastCheck === 'number' ? nowSeconds - lastCheck : NaN;
  let view;
  if (!Number.isFinite(age) || age < 0 || age > LOST_AFTER_SECONDS) {
    view = {
      status: '✖ Disconnected — Whatnot monitor not reporting',
      brief: 'disconnected',
      colour: STATUS_COLOURS.red,
      monitor: 'Monitor: Not reporting',
    };
  } else if (age > STALE_AFTER_SECONDS) {
    view = {
      status: '↻ Checking Whatnot connection',
      brief: 'checking',
      colour: STATUS_COLOURS.amber,
      monitor: 'Monitor: Check delayed',
    };
  } else if (fields.connected === true) {
    view = {
      status: '✔ Connected to Whatnot',
      brief: 'connected',
      colour: STATUS_COLOURS.green,
      monitor: 'Monitor: Reporting normally',
    };
  } else {
    view = {
      status: '↻ Reconnecting — Whatnot sync failed',
      brief: 'reconnecting',
      colour: STATUS_COLOURS.amber,
      monitor: 'Monitor: Running, connection issue detected',
    };
  }
  return { ...view, lastSuccess: lastSuccessText(fields.lastSuccess, formatDateTime) };
}

export function isConnected(view) {
  return view.brief === 'connected';
}

// One refresh: asks the monitor's report and resolves to the view to show.
export async function refreshWhatnotConnection(invoke, nowSeconds, formatDateTime) {
  try {
    if (typeof invoke !== 'function') throw new Error('Native bridge unavailable');
    return connectionView(await invoke('get_whatnot_connection_status', {}), nowSeconds, formatDateTime);
  } catch {
    return CONNECTION_UNAVAILABLE;
  }
}
