// "Setup & Connections" and the "Getting Started" checklist.

import { createSetupChecklist } from '../workflow/setup-checklist.js';
import { isPrinterReady } from '../workflow/printer-list.js';
import { TEST_PRINT_SUBMITTED_EVENT } from '../workflow/test-print.js';
import { byId } from './dom.js';

const REFRESH_PRINTERS_DELAY_MS = 1000;

let checklist = null;

function printerReady() {
  return isPrinterReady(byId('printer-select'));
}

function show({ finishEnabled, panelShown }) {
  byId('finish-setup').disabled = !finishEnabled;
  byId('getting-started').hidden = !panelShown;
  byId('setup-toggle').setAttribute('aria-expanded', String(panelShown));
}

export function updateSetupChecklist() {
  if (checklist) show(checklist.view(printerReady()));
}

// After "Refresh Printers", once the new list has had time to arrive.
export function updateSetupChecklistLater() {
  setTimeout(updateSetupChecklist, REFRESH_PRINTERS_DELAY_MS);
}

export function startSetupChecklist() {
  checklist = createSetupChecklist(localStorage);
  byId('setup-toggle').addEventListener('click', () => show(checklist.toggle(printerReady())));
  byId('finish-setup').addEventListener('click', () => {
    show(checklist.finish(printerReady()));
    // The button has just been hidden with its panel: the keyboard goes on
    // from the toggle that opens the panel again.
    byId('setup-toggle').focus();
  });
  window.addEventListener(TEST_PRINT_SUBMITTED_EVENT, () => show(checklist.testPrintSubmitted(printerReady())));
  updateSetupChecklist();
}
