// The "Print mode" and "Giveaways print" choices. They live in local storage
// and in the page's state; the queue's label planner reads them at each new
// order, so a change applies from the next order on. The preview shows the
// buyer label beside the item label while the mode prints buyer labels.

import {
  GIVEAWAY_LABELS_KEY,
  MILESTONE_KEY,
  PRINT_MODE_KEY,
  createLabelPlanner,
  printsBuyerLabels,
  milestoneValue,
  readGiveawayLabels,
  readMilestone,
  readPrintMode,
  storeChoice,
} from '../workflow/print-mode.js';
import { pageState } from './page-state.js';
import { byId } from './dom.js';
import { render } from './preview.js';

// The planner for the page's queue, made before the controls are bound.
export function pageLabelPlanner() {
  return createLabelPlanner(() => ({
    mode: pageState.printMode ?? readPrintMode(localStorage),
    giveawayLabels: pageState.giveawayLabels ?? readGiveawayLabels(localStorage),
    milestone: pageState.buyerLabelMilestone ?? readMilestone(localStorage),
  }));
}

// The buyer label's test print is offered while the mode prints buyer labels.
function showBuyerLabelControls() {
  byId('print-test-buyer').hidden = !printsBuyerLabels(pageState.printMode);
}

function bindChoice(id, key, field, read) {
  const select = byId(id);
  pageState[field] = read(localStorage);
  select.value = pageState[field];
  select.addEventListener('change', () => {
    pageState[field] = select.value;
    try {
      storeChoice(localStorage, key, select.value);
    } catch {
      // The choice still applies to this session.
    }
    showBuyerLabelControls();
    render();
  });
}

function bindMilestone() {
  const input = byId('buyer-label-milestone');
  pageState.buyerLabelMilestone = readMilestone(localStorage);
  input.value = String(pageState.buyerLabelMilestone);
  input.addEventListener('change', () => {
    pageState.buyerLabelMilestone = milestoneValue(input.value);
    input.value = String(pageState.buyerLabelMilestone);
    try {
      storeChoice(localStorage, MILESTONE_KEY, input.value);
    } catch {
      // The choice still applies to this session.
    }
  });
}

export function bindPrintModeControls() {
  bindChoice('print-mode', PRINT_MODE_KEY, 'printMode', readPrintMode);
  bindChoice('giveaway-labels', GIVEAWAY_LABELS_KEY, 'giveawayLabels', readGiveawayLabels);
  bindMilestone();
  showBuyerLabelControls();
}
