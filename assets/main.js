// Start-up of the operator page, in the order the panels depend on.

import { pageState } from './page-state.js';
import { defaultDesign } from './design-record.js';
import { bindSettingsControls, storedLastSize, loadCurrentDesign, sync } from './settings-panel.js';
import { bindPreview, render } from './preview.js';
import { bindPdfExport } from './pdf-export.js';

// The label size from storage, default settings and an empty queue until the
// stored ones load.
pageState.currentSize = storedLastSize();
pageState.settings = defaultDesign();
pageState.sales = [];

bindSettingsControls();
bindPreview();
bindPdfExport();

// Last, the stored design of the current size, shown in the controls and the
// preview (with placeholders until the queue has loaded).
loadCurrentDesign();
sync();
render();
