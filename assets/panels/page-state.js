// State that the page's panels share: the label size and design in use, the
// print queue, and the sale chosen for the preview. One object, so that every
// module sees the current values.

import { DEFAULT_SIZE, dimensions } from '../label/label-sizes.js';
import { DEFAULT_PRINT_RESOLUTION } from '../label/print-resolution.js';
import { DEFAULT_FEED_DIRECTION } from '../label/feed-direction.js';
import { defaultDesign } from '../label/design-record.js';

export const pageState = {
  // Key of the selected label size.
  currentSize: DEFAULT_SIZE,
  // Design record of the selected size.
  settings: defaultDesign(),
  // The print queue, newest first.
  sales: [],
  // A sale chosen with "Preview" or "Preview label"; it stays until the
  // operator goes back to the sample label.
  historicalPreview: null,
  // Whether labels carry the buyer number line ("Buyer number on labels").
  buyerNumbersOnLabel: false,
  // "Print mode" and "Giveaways print" (workflow/print-mode.js); null until
  // read from storage.
  printMode: null,
  giveawayLabels: null,
  buyerLabelMilestone: null,
  // Dots per inch of the label's image (print-resolution.js).
  printResolution: DEFAULT_PRINT_RESOLUTION,
  // Which way labels go onto the printer's roll (feed-direction.js).
  feedDirection: DEFAULT_FEED_DIRECTION,
  // Counts render requests; only the raster of the latest one is shown.
  previewSequence: 0,
};

export function currentDimensions() {
  return dimensions(pageState.currentSize, pageState.settings);
}
