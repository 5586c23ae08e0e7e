// "Printer & Auto Print": the installed printers and the operator's choice,
// and the "Print Test Label" button under the preview.

import { refreshPrinters as readPrinters, rememberPrinterChoice, DETECTING } from '../workflow/printer-list.js';
import { checkLabelSize, labelSizeLine } from '../workflow/printer-label-size.js';
import { labelPlacement, printableAreaNote } from '../label/label-placement.js';
import { CUSTOM_SIZE, LABEL_SIZES, dimensions } from '../label/label-sizes.js';
import { fillSizeSelect } from './settings.js';
import { printTestLabel, TEST_PRINT_SUBMITTED_EVENT } from '../workflow/test-print.js';
import { previewBuyerLabel } from '../workflow/print-mode.js';
import { nativeInvoke } from './native.js';
import { printingInvoke } from './native-queue.js';
import { refreshStatusStrip } from './status-strip.js';
import { currentDimensions, pageState } from './page-state.js';
import { currentLabel, labelPdfBytes, placeOnPrinter, selectedPrinter } from './label-printing.js';
import { updateSetupChecklist, updateSetupChecklistLater } from './setup-checklist.js';
import { refreshPrinterState } from './printer-state.js';
import { byId, option } from './dom.js';
import { showBuyerPrinterChoice } from './buyer-label-printer.js';

// Counts the label-size checks, so that only the latest one is shown when
// the operator changes the printer or the size faster than CUPS answers.
let sizeCheckSequence = 0;

function showLabelSizeLine(text) {
  byId('printer-label-size').textContent = text;
}

function showPrinterChoice({ options, selected, enabled, status, sizeLine = '' }) {
  const select = byId('printer-select');
  select.replaceChildren(...options.map(({ label, value }) => option(value, label)));
  select.value = selected;
  select.disabled = !enabled;
  byId('printer-status').textContent = status;
  showBuyerPrinterChoice();
  sizeCheckSequence += 1;
  showLabelSizeLine(sizeLine);
  refreshStatusStrip();
}

// Lists under way; the select says so (`data-listing`) while any is, for a
// print that would otherwise find the choice empty.
let listings = 0;

export async function refreshPrinters() {
  const select = byId('printer-select');
  listings += 1;
  select.dataset.listing = 'true';
  showPrinterChoice(DETECTING);
  let choice;
  try {
    choice = await readPrinters(nativeInvoke(), localStorage, currentDimensions, pageState.feedDirection);
  } finally {
    listings -= 1;
    if (listings === 0) delete select.dataset.listing;
  }
  showPrinterChoice(choice);
  updateSetupChecklist();
  offerPrinterSizesFirst();
  await refreshPrinterState();
}

// Whether the chosen printer can print the label's size as it is now:
// { fit, message } (printer-label-size.js), or null with no printer chosen.
export async function checkChosenPrinterLabelSize() {
  const printer = selectedPrinter();
  if (!printer.ready || !printer.name) return null;
  return checkLabelSize(nativeInvoke(), printer.name, currentDimensions(), pageState.feedDirection);
}

// The line under the printer choice, after the printer, the size or the
// feed direction changed: whether the printer has the size, whether it
// prints turned, and how much of the label its driver prints.
async function refreshLabelSizeLine() {
  const sequence = ++sizeCheckSequence;
  const check = await checkChosenPrinterLabelSize();
  if (sequence !== sizeCheckSequence) return;
  if (!check) {
    showLabelSizeLine('');
    return;
  }
  const note = printableAreaNote(labelPlacement(currentDimensions(), check));
  showLabelSizeLine(note ? `${labelSizeLine(check)} ${note}` : labelSizeLine(check));
}

// The chosen printer's own sizes (those it offers as named sizes) come
// first in the size select. Counted like the size line, so that a slow
// answer for an earlier printer never reorders the list.
let sizeOrderSequence = 0;

async function offerPrinterSizesFirst() {
  const sequence = ++sizeOrderSequence;
  const printer = selectedPrinter();
  const own = [];
  if (printer.ready && printer.name) {
    for (const size of LABEL_SIZES) {
      if (size.key === CUSTOM_SIZE) continue;
      const check = await checkLabelSize(nativeInvoke(), printer.name, dimensions(size.key), pageState.feedDirection);
      if (sequence !== sizeOrderSequence) return;
      if (check.fit === 'named') own.push(size.key);
    }
  }
  fillSizeSelect(own);
}

export function bindPrinterPanel() {
  const select = byId('printer-select');
  select.addEventListener('change', () => {
    if (select.disabled) return;
    rememberPrinterChoice(localStorage, select.value);
    updateSetupChecklist();
    refreshStatusStrip();
    refreshLabelSizeLine();
    refreshPrinterState();
    offerPrinterSizesFirst();
  });
  // The settings panel has already taken the new size when these run.
  byId('size').addEventListener('change', refreshLabelSizeLine);
  byId('feed-direction').addEventListener('change', () => {
    refreshLabelSizeLine();
    offerPrinterSizesFirst();
  });
  for (const field of ['width', 'height']) byId(field).addEventListener('change', refreshLabelSizeLine);
  byId('refresh-printers').addEventListener('click', () => {
    refreshPrinters();
    updateSetupChecklistLater();
  });

  bindTestLabelButton(byId('print-test'), null);
  bindTestLabelButton(byId('print-test-buyer'), previewBuyerLabel(null));
}

// `sale` is what the test label shows: null for the sample item label.
function bindTestLabelButton(testButton, sale) {
  testButton.addEventListener('click', () =>
    printTestLabel({
      printer: selectedPrinter,
      captureLabel: currentLabel,
      placeLabel: placeOnPrinter,
      renderPdf: (label) => labelPdfBytes(sale, label),
      invoke: printingInvoke,
      randomUUID: () => crypto.randomUUID(),
      setStatus: (text) => {
        byId('pdf-status').textContent = text;
      },
      setButtonEnabled: (enabled) => {
        testButton.disabled = !enabled;
      },
      announceSubmitted: () => window.dispatchEvent(new Event(TEST_PRINT_SUBMITTED_EVENT)),
    }),
  );
}
