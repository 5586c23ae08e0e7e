// The line under the printer choice that says what CUPS reports of the chosen
// printer, checked when the choice changes, every few seconds, and just
// before the Auto Print confirmation asks.

import { printerStateText, readPrinterState, PRINTER_STATE_PERIOD_MS } from '../workflow/printer-state.js';
import { nativeInvoke, onCupsNotAnswering } from './native.js';
import { selectedPrinter } from './label-printing.js';
import { refreshStatusStrip } from './status-strip.js';
import { byId } from './dom.js';
import { oneAtATime } from '../workflow/one-at-a-time.js';

const LINE_TONES = {
  ready: 'ok',
  stopped: 'error',
  offline: 'error',
  'not-answering': 'error',
  gone: 'error',
  unknown: 'warn',
};

let current = null; // { name, state, message } of the printer last asked about
let questions = 0; // tells the answer to the latest question from older ones

// What CUPS last said of the printer chosen now, or null.
export function chosenPrinterState() {
  const { ready, name } = selectedPrinter();
  return ready && current?.name === name ? current : null;
}

function showState(state) {
  const line = byId('printer-state');
  line.textContent = state ? printerStateText(state) : '';
  // A printer that is gone offers no size at all.
  if (state?.state === 'gone') byId('printer-label-size').textContent = '';
  for (const tone of new Set(Object.values(LINE_TONES))) {
    line.classList.toggle(tone, Boolean(state) && LINE_TONES[state.state] === tone);
  }
}

// Asks CUPS about the chosen printer; resolves to its state (null with no
// printer chosen).
export async function refreshPrinterState() {
  const { ready, name } = selectedPrinter();
  const question = (questions += 1);
  const state = ready ? await readPrinterState(nativeInvoke(), name) : null;
  if (question !== questions) return chosenPrinterState();
  current = state;
  showState(state);
  refreshStatusStrip();
  return state;
}

// A command found CUPS not answering (`message` says for how long): the panel
// says so at once rather than at its next look, which waits behind it.
function noteCupsNotAnswering(message) {
  const { ready, name } = selectedPrinter();
  if (!ready) return;
  questions += 1;
  current = { name, state: 'not-answering', message };
  showState(current);
  refreshStatusStrip();
}

// Whether CUPS did not answer the last question about the chosen printer:
// printing waits until it answers again.
export function cupsNotAnswering() {
  return chosenPrinterState()?.state === 'not-answering';
}

export function startPrinterStateCheck() {
  onCupsNotAnswering(noteCupsNotAnswering);
  setInterval(oneAtATime(refreshPrinterState), PRINTER_STATE_PERIOD_MS);
}
