// What CUPS says of the chosen printer: ready, stopped (disabled, or paused
// in the system's printer settings) or offline, with its own message; or
// that CUPS itself is not answering (its tool ran past its limit). The
// printer list, the status strip, the alerts and the Auto Print
// confirmation show it, so that a stopped printer is seen before a print
// fails on it.

import { errorMessage } from './text.js';
import { WORDING } from './platform-wording.js';

// A CUPS that stops answering between two looks is named at the latest one
// period and one tool time limit (15 s) after it stopped, when nothing else
// asked it meanwhile: 3 s keeps that within 20 s.
export const PRINTER_STATE_PERIOD_MS = 3000;
const KNOWN_STATES = ['ready', 'stopped', 'offline'];
// The start of the native failure text of a CUPS tool past its time limit.
export const CUPS_NOT_ANSWERING_TEXT = 'CUPS did not answer within ';

export function isCupsNotAnswering(message) {
  return String(message).includes(CUPS_NOT_ANSWERING_TEXT);
}

// Whether CUPS still lists `name` among its printers; null when it cannot
// be asked.
async function isInstalled(invoke, name) {
  try {
    const names = await invoke('list_printers', {});
    return Array.isArray(names) ? names.includes(name) : null;
  } catch {
    return null;
  }
}

// `get_printer_state` for `name`. Resolves to { name, state, message }, the
// state "not-answering" when CUPS did not answer in time, "gone" when CUPS
// no longer has the printer (removed since it was chosen), "unknown" when it
// could not be asked otherwise (its message says why), or null when no
// printer is chosen.
export async function readPrinterState(invoke, name) {
  if (!name) return null;
  try {
    if (typeof invoke !== 'function') throw new Error('Native bridge unavailable');
    const answer = await invoke('get_printer_state', { printer: name });
    const state = KNOWN_STATES.includes(answer?.state) ? answer.state : 'unknown';
    return { name, state, message: typeof answer?.message === 'string' ? answer.message : '' };
  } catch (error) {
    const message = errorMessage(error);
    if (isCupsNotAnswering(message)) return { name, state: 'not-answering', message };
    if (typeof invoke === 'function' && (await isInstalled(invoke, name)) === false) {
      return { name, state: 'gone', message };
    }
    return { name, state: 'unknown', message };
  }
}

// The text for a printer that CUPS no longer has.
export function printerGoneText(name) {
  return (
    `${shownName(name)} is no longer installed in ${WORDING.printingSystem}. ` +
    'Nothing is sent to it: choose another printer, or add it again and press Refresh Printers.'
  );
}

function shownName(name) {
  return name.replaceAll('_', ' ');
}

function because(message) {
  return message ? ` (${message})` : '';
}

// The line under the printer choice.
export function printerStateText({ name, state, message }) {
  const printer = shownName(name);
  const system = WORDING.printingSystem;
  switch (state) {
    case 'ready':
      return `${system} reports ${printer} ready.`;
    case 'stopped':
      return `${system} has stopped ${printer}${because(message)}. Labels will not print until it is resumed.`;
    case 'offline':
      return `${system} reports ${printer} offline${because(message)}. Labels wait until it is back.`;
    case 'not-answering':
      return `${system} is not answering. Printing waits until it answers again.`;
    case 'gone':
      return printerGoneText(name);
    default:
      return `Could not read the state of ${printer}: ${message}`;
  }
}

// Whether the printer cannot print now, as CUPS sees it.
export function isStoppedOrOffline(printerState) {
  return ['stopped', 'offline', 'gone'].includes(printerState?.state);
}

// The Auto Print confirmation's warning for a printer that cannot print now,
// else null.
export function printerStateWarning(printerState) {
  if (!isStoppedOrOffline(printerState)) return null;
  const { name, state, message } = printerState;
  if (state === 'gone') return `${printerGoneText(name)} Auto Print pauses at the first new order.`;
  const printer = `${shownName(name)}${because(message)}`;
  const said = state === 'stopped' ? `has stopped ${printer}` : `reports ${printer} offline`;
  return `${WORDING.printingSystem} ${said}: Auto Print pauses at the first new order unless it prints again.`;
}
