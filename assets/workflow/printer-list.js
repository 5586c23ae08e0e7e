// The printer choice in "Printer & Auto Print".

import { errorMessage } from './text.js';
import { WORDING } from './platform-wording.js';

export const PRINTER_PREFERENCE_KEY = 'tvn-printer-preference-v1';
export const DEFAULT_PRINTER = 'Rollo_X1040';

// While the list is being read: one empty option, the select disabled.
export const DETECTING = {
  options: [{ label: 'Detecting installed printers…', value: '' }],
  selected: '',
  enabled: false,
  status: WORDING.checkingPrinters,
};

// A queue name reads better with spaces; the value stays the queue name.
export function printerOption(name) {
  return { label: name.replaceAll('_', ' '), value: name };
}

// The stored preference when installed, else the Rollo X1040 when installed,
// else the first printer.
export function choosePrinter(names, preference) {
  if (typeof preference === 'string' && names.includes(preference)) return preference;
  if (names.includes(DEFAULT_PRINTER)) return DEFAULT_PRINTER;
  return names[0];
}

function readPreference(storage) {
  try {
    return storage.getItem(PRINTER_PREFERENCE_KEY);
  } catch {
    return null;
  }
}

// What the select shows after a `list_printers` call. `invoke` is undefined
// when the page has no access to native commands. Resolves to
// { options, selected, enabled, status }.
export async function refreshPrinters(invoke, storage) {
  try {
    if (typeof invoke !== 'function') throw new Error('Native bridge unavailable');
    const answer = await invoke('list_printers', {});
    const names = Array.isArray(answer) ? answer.filter((name) => typeof name === 'string' && name !== '') : [];
    if (names.length === 0) throw new Error('No installed printers were returned');
    return {
      options: names.map(printerOption),
      selected: choosePrinter(names, readPreference(storage)),
      enabled: true,
      status: `${names.length} installed printer(s) detected. No print job sent.`,
    };
  } catch (error) {
    return {
      options: [{ label: 'Printer discovery unavailable', value: '' }],
      selected: '',
      enabled: false,
      status: `Could not read installed printers: ${errorMessage(error)}. Printing remains disabled.`,
    };
  }
}

// The operator's own choice is remembered; the automatic choice is not.
export function rememberPrinterChoice(storage, name) {
  try {
    storage.setItem(PRINTER_PREFERENCE_KEY, name);
  } catch {
    // Only the memory of the choice is lost.
  }
}

// Printing needs an enabled select holding a non-empty value.
export function isPrinterReady(select) {
  return Boolean(select && !select.disabled && select.value);
}
