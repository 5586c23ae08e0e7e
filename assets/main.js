// Start-up of the operator page, in the order the panels depend on.

import { pageState } from './panels/page-state.js';
import { defaultDesign } from './label/design-record.js';
import {
  bindSettingsControls,
  storedLastSize,
  loadCurrentDesign,
  loadBuyerNumberSetting,
  loadPrintResolution,
  loadFeedDirection,
  sync,
} from './panels/settings.js';
import { bindPreview, render } from './panels/preview.js';
import { bindPdfExport } from './panels/pdf-export.js';
import { openPrintQueue } from './panels/native-queue.js';
import { startSetupChecklist } from './panels/setup-checklist.js';
import { bindHistoricalReview, restoreHistoricalReview } from './panels/historical-review.js';
import { bindPairingKey, connectionSnapshot, startConnectionStatus, startPairingStatus } from './panels/whatnot.js';
import {
  selectedPrinter,
  setUpLabelPrinter,
  startJobStatusRefresh,
  updateUsageSummary,
} from './panels/label-printing.js';
import { bindPrinterPanel, refreshPrinters } from './panels/printer-list.js';
import { chosenPrinterState, cupsNotAnswering, startPrinterStateCheck } from './panels/printer-state.js';
import { bindQueuePanel, renderQueue } from './panels/queue-list.js';
import { bindPackingList } from './panels/packing-list.js';
import { startNativeQueue, watchQueueFailures } from './panels/queue-startup.js';
import { bindAutoPrintControls, createAutoPrintSwitch, initAutoPrintSwitch } from './panels/auto-print.js';
import { bindManualIntake } from './panels/order-intake.js';
import { bindRestoreRow } from './panels/queue-restore.js';
import { startQueueDiagnostic } from './panels/queue-diagnostic.js';
import { startLogoStatus } from './panels/logo-status.js';
import { showPlatformWording } from './panels/platform-wording.js';
import { bindStatusStrip } from './panels/status-strip.js';
import { bindPastShows } from './panels/show-history.js';
import { bindPrintModeControls } from './panels/print-mode.js';
import { bindBuyerLabelPrinter } from './panels/buyer-label-printer.js';
import { accountSnapshot, startWhatnotAccount } from './panels/whatnot-account.js';

// The page's one queue, the printer that prints from it (redrawing the queue
// list it serves), Auto Print on top of both, and what a failed queue stops:
// every panel below uses them.
const queue = openPrintQueue();
setUpLabelPrinter({
  redrawQueue: renderQueue,
  cupsNotAnswering,
  printerState: chosenPrinterState,
});
const autoPrint = createAutoPrintSwitch();
watchQueueFailures();

// The texts that name this computer, then the first-run checklist.
showPlatformWording();
startSetupChecklist();

// The label size from storage, default settings and the queue, empty until
// the stored one loads.
pageState.currentSize = storedLastSize();
pageState.settings = defaultDesign();
pageState.sales = queue.jobs;
// Before the printer list: it checks the label's fit the way labels feed.
loadFeedDirection();

bindSettingsControls();
bindPrintModeControls();
bindBuyerLabelPrinter();
bindPreview();
bindPdfExport();
bindPrinterPanel();
bindPairingKey();
bindQueuePanel();
bindPastShows({ redraw: renderQueue });
bindPackingList();
bindAutoPrintControls();
bindManualIntake();
bindHistoricalReview();
restoreHistoricalReview();

startPairingStatus();
startJobStatusRefresh();
startPrinterStateCheck();
startConnectionStatus();
startWhatnotAccount();

// The printers and the stored queue load side by side; inbox polling starts
// once the queue has loaded.
refreshPrinters();
renderQueue();
startNativeQueue();

updateUsageSummary();
initAutoPrintSwitch();
bindStatusStrip({
  autoPrint,
  selectedPrinter,
  printerState: chosenPrinterState,
  // The extension's road and the account's order feed share the cell.
  connectionSnapshot: () => ({ ...connectionSnapshot(), ...accountSnapshot() }),
});

// Last, the stored design of the current size, shown in the controls and the
// preview (with placeholders until the queue has loaded).
loadCurrentDesign();
loadBuyerNumberSetting();
loadPrintResolution();
sync();
render();

bindRestoreRow();
startQueueDiagnostic();
startLogoStatus();
