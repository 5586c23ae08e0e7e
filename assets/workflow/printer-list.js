// The printer choice in "Printer & Auto Print".

import { errorMessage } from './text.js';
import { WORDING } from './platform-wording.js';
import { checkLabelSize, labelSizeLine, noPrinterHasSizeText } from './printer-label-size.js';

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

// The option that stands in the select when no printer is chosen.
export const NO_PRINTER_OPTION = { label: 'Choose a printer', value: '' };

// The stored preference when installed. Without one the page prefers a label
// printer: the Rollo X1040 unless it lacks the label's size, else the first
// printer with a size of its own that matches, else the first that takes
// custom sizes, else the first whose sizes are not known. A printer that
// lacks the size (an office printer with only Letter and A4) is never chosen
// by itself: then the answer is '' and nothing is selected.
// `fitOf(name)` is the printer's fit for the label (printer-label-size.js).
export function choosePrinter(names, preference, fitOf = () => 'unknown') {
  if (typeof preference === 'string' && names.includes(preference)) return preference;
  if (names.includes(DEFAULT_PRINTER) && fitOf(DEFAULT_PRINTER) !== 'missing') return DEFAULT_PRINTER;
  for (const fit of ['named', 'custom', 'unknown']) {
    const found = names.find((name) => fitOf(name) === fit);
    if (found !== undefined) return found;
  }
  return '';
}

// The label sizes of the printers in the list, in list order, as far as the
// choice needs them: the preference alone when it is installed, else every
// printer. Resolves to a Map of name → { fit, message }.
async function checkPrinters(invoke, names, preference, dims, feedDirection) {
  const wanted = names.includes(preference) ? [preference] : [...new Set(names)];
  const checks = new Map();
  for (const name of wanted) checks.set(name, await checkLabelSize(invoke, name, dims, feedDirection));
  return checks;
}

function readPreference(storage) {
  try {
    return storage.getItem(PRINTER_PREFERENCE_KEY);
  } catch {
    return null;
  }
}

// What the select shows after a `list_printers` call. `invoke` is undefined
// when the page has no access to native commands; `labelDims()` gives the
// label's size once the list has arrived. Resolves to
// { options, selected, enabled, status, sizeLine }, `sizeLine` saying
// whether the chosen printer can print the label's size (fed as the Feed
// direction setting says).
export async function refreshPrinters(invoke, storage, labelDims, feedDirection = 'auto') {
  let names;
  try {
    if (typeof invoke !== 'function') throw new Error('Native bridge unavailable');
    const answer = await invoke('list_printers', {});
    names = Array.isArray(answer) ? answer.filter((name) => typeof name === 'string' && name !== '') : [];
    if (names.length === 0) throw new Error('No installed printers were returned');
  } catch (error) {
    return {
      options: [{ label: 'Printer discovery unavailable', value: '' }],
      selected: '',
      enabled: false,
      status: `Could not read installed printers: ${errorMessage(error)}. Printing remains disabled.`,
      sizeLine: '',
    };
  }
  const dims = labelDims();
  const checks = await checkPrinters(invoke, names, readPreference(storage), dims, feedDirection);
  // The size checks can take seconds (a driverless printer is asked over the
  // network): the seller may have chosen a printer meanwhile, and that
  // choice, as it stands now, is the one the list keeps.
  const preference = readPreference(storage);
  if (names.includes(preference) && !checks.has(preference)) {
    checks.set(preference, await checkLabelSize(invoke, preference, dims, feedDirection));
  }
  const selected = choosePrinter(names, readPreference(storage), (name) => checks.get(name)?.fit ?? 'unknown');
  const options = names.map(printerOption);
  return {
    options: selected === '' ? [NO_PRINTER_OPTION, ...options] : options,
    selected,
    enabled: true,
    status: `${names.length} installed printer(s) detected. No print job sent.`,
    sizeLine: selected === '' ? noPrinterHasSizeText(dims) : labelSizeLine(checks.get(selected)),
  };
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
