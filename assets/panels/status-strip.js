// The status strip that stays at the top of the window: Auto Print, the
// printer, the orders and the connections at one glance, each a button to its
// panel, and the alerts that need the seller, with a tone and a desktop
// notification. It holds no state of its own beyond which alerts are up: it
// reads the panels' state each time it is refreshed, through the readers
// that start-up hands over (those panels refresh the strip in turn).

import { stripParts } from '../workflow/status-strip.js';
import {
  alertCauses,
  createAlerts,
  isPauseAlert,
  nextAlertKey,
  readAlertTone,
  rememberAlertTone,
  shownAlert,
} from '../workflow/alerts.js';
import { queue, printerHealth, onSubmissionOutcome } from './native-queue.js';
import { currentShowStart } from './show-history.js';
import { byId, setText } from './dom.js';

const CLOCK_PERIOD_MS = 1000;
const TONES = ['ok', 'warn', 'error', 'muted'];

// Where each part leads, and the controls that take the keyboard there (the
// first one that exists).
const TARGETS = {
  'auto-print': { panel: 'printer-heading', focus: ['#real-auto-print'] },
  printer: { panel: 'printer-heading', focus: ['#printer-select:enabled', '#refresh-printers'] },
  queue: { panel: 'queue-heading', focus: ['#sales .sale-actions button', '#toggle-order-history'] },
  whatnot: { panel: 'whatnot-heading', focus: ['.pairing > summary'] },
};

const alerts = createAlerts();
// Alerts are announced only once the loaded queue has been looked at once:
// what was already wrong at start is shown, without a tone.
let announcing = false;
// Auto Print, the selected printer with what CUPS says of it, and the Whatnot
// panel's view; null until the strip is bound.
let panels = null;

function currentState() {
  const { autoPrint, selectedPrinter, printerState, connectionSnapshot } = panels;
  const printer = selectedPrinter();
  const reported = printerState()?.state;
  return {
    autoPrint: { mode: autoPrint.mode, paused: autoPrint.paused },
    printer: {
      ...printer,
      offline: printer.ready && (reported === 'offline' || printerHealth.isOffline(printer.name, queue.jobs)),
      stopped: printer.ready && reported === 'stopped',
      notAnswering: printer.ready && reported === 'not-answering',
      gone: printer.ready && reported === 'gone',
    },
    queue: {
      ready: queue.ready,
      healthy: queue.healthy,
      jobs: queue.jobs,
      needsBackupRestore: queue.needsBackupRestore,
      waitingInInbox: queue.waitingInInbox,
      showStart: currentShowStart(),
    },
    connection: connectionSnapshot(),
  };
}

function showTone(node, tone) {
  for (const each of TONES) node.classList.toggle(`tone-${each}`, each === tone);
}

let audio = null;

// A short two-step chime, made on the spot: no sound file.
function playTone() {
  const AudioContextClass = globalThis.AudioContext ?? globalThis.webkitAudioContext;
  if (!AudioContextClass) return;
  try {
    audio ??= new AudioContextClass();
    audio.resume?.().catch(() => {});
    const start = audio.currentTime;
    for (const [offset, frequency] of [
      [0, 880],
      [0.18, 1175],
    ]) {
      const oscillator = audio.createOscillator();
      const gain = audio.createGain();
      oscillator.type = 'sine';
      oscillator.frequency.value = frequency;
      gain.gain.setValueAtTime(0.0001, start + offset);
      gain.gain.exponentialRampToValueAtTime(0.25, start + offset + 0.02);
      gain.gain.exponentialRampToValueAtTime(0.0001, start + offset + 0.16);
      oscillator.connect(gain).connect(audio.destination);
      oscillator.start(start + offset);
      oscillator.stop(start + offset + 0.17);
    }
  } catch (error) {
    console.warn('Alert tone unavailable:', error);
  }
}

function showNotification(cause) {
  if (!('Notification' in globalThis)) return;
  const notify = () => {
    try {
      new Notification('Parcelo', { body: cause.text, tag: cause.key });
    } catch (error) {
      console.warn('Desktop notification unavailable:', error);
    }
  };
  if (Notification.permission === 'granted') notify();
  else if (Notification.permission === 'default') {
    Notification.requestPermission()
      .then((answer) => answer === 'granted' && notify())
      .catch(() => {});
  }
}

function announce(raised) {
  if (raised.length === 0) return;
  if (readAlertTone(localStorage)) playTone();
  for (const cause of raised) showNotification(cause);
}

// The alert the seller moved to with "+N more", if any.
let chosenAlertKey = null;

function renderAlert() {
  const strip = byId('status-strip');
  const active = alerts.active;
  const box = byId('strip-alert');
  strip.classList.toggle('alerting', active.length > 0);
  box.hidden = active.length === 0;
  if (active.length === 0) return;
  const shown = shownAlert(active, chosenAlertKey);
  setText(byId('strip-alert-text'), shown.text);
  const more = byId('strip-alert-more');
  more.hidden = active.length < 2;
  setText(more, active.length > 1 ? `+${active.length - 1} more` : '');
  byId('strip-alert-dismiss').dataset.key = shown.key;
}

// "+N more" shows the next alert in its place, round to the first again.
function showNextAlert() {
  chosenAlertKey = nextAlertKey(alerts.active, byId('strip-alert-dismiss').dataset.key);
  renderAlert();
}

// Draws the strip from the panels' state; cheap enough to run on every change.
export function refreshStatusStrip() {
  if (!panels) return;
  const state = currentState();
  for (const part of stripParts(state, Date.now())) {
    const button = byId(`strip-${part.key}`);
    setText(button.querySelector('.strip-value'), part.text);
    button.title = `${part.caption}: ${part.text}`;
    showTone(button, part.tone);
  }
  const raised = alerts.update(alertCauses(state), { quiet: !announcing });
  if (queue.ready || !queue.healthy) announcing = true;
  announce(raised);
  renderAlert();
}

function goTo(target) {
  const { panel, focus } = TARGETS[target];
  byId(panel).closest('.panel').scrollIntoView({ block: 'start' });
  const control = focus.map((selector) => document.querySelector(selector)).find(Boolean);
  control?.focus({ preventScroll: true });
}

export function bindStatusStrip({ autoPrint, selectedPrinter, printerState, connectionSnapshot }) {
  for (const button of document.querySelectorAll('#status-strip .strip-part')) {
    button.addEventListener('click', () => goTo(button.dataset.target));
  }
  byId('strip-alert-dismiss').addEventListener('click', (event) => {
    const { key } = event.currentTarget.dataset;
    alerts.dismiss(key);
    if (isPauseAlert(key)) autoPrint.acknowledgePause();
    chosenAlertKey = null;
    renderAlert();
  });
  byId('strip-alert-more').addEventListener('click', showNextAlert);

  const tone = byId('alert-tone');
  tone.checked = readAlertTone(localStorage);
  tone.addEventListener('change', () => rememberAlertTone(localStorage, tone.checked));

  queue.addFailureListener(() => setTimeout(refreshStatusStrip, 0));
  onSubmissionOutcome(() => setTimeout(refreshStatusStrip, 0));
  panels = { autoPrint, selectedPrinter, printerState, connectionSnapshot };
  refreshStatusStrip();
  setInterval(refreshStatusStrip, CLOCK_PERIOD_MS);
}
