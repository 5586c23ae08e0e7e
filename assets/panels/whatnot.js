// The "Whatnot" panel: whether the Chrome extension has paired, the desktop
// pairing key on request, and the monitor's view of the Whatnot connection.
// Pairing and connection are separate facts and are shown apart.

import { createPairingWatcher, togglePairingKey } from '../workflow/pairing.js';
import {
  refreshWhatnotConnection as readConnectionView,
  isConnected,
  CONNECTION_CHECKING,
} from '../workflow/connection-status.js';
import { createLossWatch } from '../workflow/connection-loss.js';
import { nativeInvoke } from './native.js';
import { refreshStatusStrip } from './status-strip.js';
import { byId } from './dom.js';

const PAIRING_PERIOD_MS = 1500;
const CONNECTION_FIRST_DELAY_MS = 1000;
const CONNECTION_PERIOD_MS = 5000;

// What the panel shows, for the status strip, and how long each link has
// been lost.
let pairingWatcher = null;
let connection = CONNECTION_CHECKING;
const pairingLoss = createLossWatch();
const whatnotLoss = createLossWatch();

export function connectionSnapshot() {
  const now = Date.now();
  return {
    paired: pairingWatcher?.paired === true,
    brief: connection.brief,
    colour: connection.colour,
    whatnotLost: whatnotLoss.lost(now),
    pairingLost: pairingLoss.lost(now),
  };
}

function colourLine(id, text, colour) {
  const line = byId(id);
  line.textContent = text;
  line.style.color = colour ?? '';
}

// Every 1500 ms, first at once, for the page's whole life.
export function startPairingStatus() {
  pairingWatcher = createPairingWatcher(nativeInvoke(), ({ text, colour }) => {
    colourLine('chrome-pairing-status', text, colour);
    refreshStatusStrip();
  });
  const refreshChromePairingStatus = async () => {
    await pairingWatcher.check();
    pairingLoss.note(pairingWatcher.paired, Date.now());
  };
  setInterval(refreshChromePairingStatus, PAIRING_PERIOD_MS);
  refreshChromePairingStatus();
}

export function bindPairingKey() {
  const button = byId('show-desktop-pairing');
  const field = byId('desktop-pairing-key');
  let shown = false;
  button.addEventListener('click', async () => {
    button.disabled = true;
    try {
      const next = await togglePairingKey(shown, nativeInvoke());
      shown = next.shown;
      field.value = next.key;
      field.hidden = !next.shown;
      button.textContent = next.buttonText;
      byId('desktop-pairing-status').textContent = next.status;
      if (next.shown) {
        field.focus();
        field.select();
      }
    } finally {
      button.disabled = false;
    }
  });
}

async function refreshWhatnotConnection() {
  const view = await readConnectionView(nativeInvoke(), Math.floor(Date.now() / 1000));
  connection = view;
  whatnotLoss.note(isConnected(view), Date.now());
  colourLine('whatnot-connection-status', view.status, view.colour);
  byId('whatnot-last-success').textContent = view.lastSuccess;
  byId('whatnot-monitor-status').textContent = view.monitor;
  refreshStatusStrip();
}

export function startConnectionStatus() {
  setTimeout(() => {
    refreshWhatnotConnection();
    setInterval(refreshWhatnotConnection, CONNECTION_PERIOD_MS);
  }, CONNECTION_FIRST_DELAY_MS);
}
