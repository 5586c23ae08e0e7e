// "Printer & Auto Print": the installed printers and the operator's choice,
// and the "Print Test Label" button under the preview.

import { refreshPrinters as readPrinters, rememberPrinterChoice, DETECTING } from '../workflow/printer-list.js';
import { printTestLabel, TEST_PRINT_SUBMITTED_EVENT } from '../workflow/test-print.js';
import { nativeInvoke } from './native.js';
import { printingInvoke } from './native-queue.js';
import { refreshStatusStrip } from './status-strip.js';
import { currentLabel, isTwoByOneInch, labelPdfBytes, selectedPrinter } from './label-printing.js';
import { updateSetupChecklist, updateSetupChecklistLater } from './setup-checklist.js';
import { byId, option } from './dom.js';

function showPrinterChoice({ options, selected, enabled, status }) {
  const select = byId('printer-select');
  select.replaceChildren(...options.map(({ label, value }) => option(value, label)));
  select.value = selected;
  select.disabled = !enabled;
  byId('printer-status').textContent = status;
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
    choice = await readPrinters(nativeInvoke(), localStorage);
  } finally {
    listings -= 1;
    if (listings === 0) delete select.dataset.listing;
  }
  showPrinterChoice(choice);
  updateSetupChecklist();
}

export function bindPrinterPanel() {
  const select = byId('printer-select');
  select.addEventListener('change', () => {
    if (select.disabled) return;
    rememberPrinterChoice(localStorage, select.value);
    updateSetupChecklist();
    refreshStatusStrip();
  });
  byId('refresh-printers').addEventListener('click', () => {
    refreshPrinters();
    updateSetupChecklistLater();
  });

  const testButton = byId('print-test');
  testButton.addEventListener('click', () =>
    printTestLabel({
      printer: selectedPrinter,
      captureLabel: currentLabel,
      isTwoByOneInch,
      renderPdf: (label) => labelPdfBytes(null, label),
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
