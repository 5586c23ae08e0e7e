// Start-up of the operator page, in the order the panels depend on.

import { pageState } from './page-state.js';
import { defaultDesign } from './label/design-record.js';
import { bindSettingsControls, storedLastSize, loadCurrentDesign, loadBuyerNumberSetting, sync } from './settings-panel.js';
import { bindPreview, render } from './preview.js';
import { bindPdfExport } from './pdf-export.js';
import { queue } from './print-queue.js';
import { startSetupChecklist } from './setup-checklist-panel.js';
import { bindHistoricalReview, restoreHistoricalReview } from './historical-panel.js';
import { bindPairingKey, startConnectionStatus, startPairingStatus } from './whatnot-panel.js';
import { startJobStatusRefresh, updateUsageSummary } from './queue-printing.js';
import { bindPrinterPanel, refreshPrinters } from './printer-panel.js';
import { bindQueuePanel, renderQueue } from './queue-panel.js';
import { bindPackingList } from './packing-list-panel.js';
import { startNativeQueue } from './queue-loading.js';
import { bindAutoPrintControls, initAutoPrintSwitch } from './auto-print-panel.js';
import { bindManualIntake } from './order-intake.js';
import { bindRestoreRow } from './restore-row.js';
import { startQueueDiagnostic } from './queue-diagnostic-line.js';
import { startLogoStatus } from './logo-status.js';
import { showPlatformWording } from './platform-texts.js';
import { bindStatusStrip } from './status-strip.js';

// The texts that name this computer, then the first-run checklist.
showPlatformWording();
startSetupChecklist();

// The label size from storage, default settings and the queue, empty until
// the stored one loads.
pageState.currentSize = storedLastSize();
pageState.settings = defaultDesign();
pageState.sales = queue.jobs;

bindSettingsControls();
bindPreview();
bindPdfExport();
bindPrinterPanel();
bindPairingKey();
bindQueuePanel();
bindPackingList();
bindAutoPrintControls();
bindManualIntake();
bindHistoricalReview();
restoreHistoricalReview();

startPairingStatus();
startJobStatusRefresh();
startConnectionStatus();

// The printers and the stored queue load side by side; inbox polling starts
// once the queue has loaded.
refreshPrinters();
renderQueue();
startNativeQueue();

updateUsageSummary();
initAutoPrintSwitch();
bindStatusStrip();

// Last, the stored design of the current size, shown in the controls and the
// preview (with placeholders until the queue has loaded).
loadCurrentDesign();
loadBuyerNumberSetting();
sync();
render();

bindRestoreRow();
startQueueDiagnostic();
startLogoStatus();
