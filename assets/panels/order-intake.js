// Orders into the queue: the simulated and the real inbox drains with their
// timers and the orders-ready event, the pasted test import and Simulate Sale.

import { createRealInboxDrainer, createSimulatedInboxPoller } from '../workflow/inbox-intake.js';
import { importTestOrders } from '../workflow/test-import.js';
import { simulateSale } from '../workflow/simulate-sale.js';
import { nativeBridge } from './native.js';
import { queue } from './native-queue.js';
import { setQueueStatus, appendQueueStatus } from './queue-status.js';
import { redrawQueueAndPreview } from './queue-list.js';
import { printQueuedJob } from './label-printing.js';
import { autoPrint, simulatedAutoPrintBox } from './auto-print.js';
import { beginShowIfIdle, makeRoomForOrders } from './show-history.js';
import { byId } from './dom.js';

const SIMULATED_POLL_MS = 1000;
const REAL_POLL_MS = 1500;
export const ORDERS_READY_EVENT = 'parcelo-real-orders-ready';

const intakeUi = { setQueueStatus, appendQueueStatus, redraw: redrawQueueAndPreview };

async function listenForOrders(onOrdersReady) {
  try {
    const bridge = nativeBridge();
    if (!bridge || typeof bridge.listen !== 'function') throw new Error('Native events unavailable');
    await bridge.listen(ORDERS_READY_EVENT, onOrdersReady);
  } catch (error) {
    console.warn('Immediate order notifications unavailable; polling remains active.', error);
  }
}

// Called once the queue has loaded and any recovery save is durable: before
// that no order leaves an inbox.
export function startInboxDrains() {
  const simulatedPoller = createSimulatedInboxPoller({
    queue,
    ui: intakeUi,
    now: () => Date.now(),
    autoPrintBox: simulatedAutoPrintBox,
    printJob: (job) => printQueuedJob(job),
    makeRoom: makeRoomForOrders,
  });
  const realDrainer = createRealInboxDrainer({
    queue,
    ui: intakeUi,
    now: () => Date.now(),
    autoPrint,
    makeRoom: makeRoomForOrders,
    beginShowIfIdle,
  });

  // Drains never reject; a stray error is logged rather than left unhandled.
  const requestRealBridgeDrain = () => {
    realDrainer.request().catch((error) => console.error('Real inbox drain failed:', error));
  };
  const pollSimulatedBridge = () => {
    simulatedPoller.poll().catch((error) => console.error('Simulated inbox poll failed:', error));
  };

  pollSimulatedBridge();
  setInterval(pollSimulatedBridge, SIMULATED_POLL_MS);
  listenForOrders(requestRealBridgeDrain);
  requestRealBridgeDrain();
  setInterval(requestRealBridgeDrain, REAL_POLL_MS);
}

export function bindManualIntake() {
  const importButton = byId('import-test-orders');
  importButton.addEventListener('click', async () => {
    const input = byId('import-test-json');
    importButton.disabled = true;
    try {
      const outcome = await importTestOrders(queue, input.value, { now: () => Date.now() });
      if (outcome.redraw) redrawQueueAndPreview();
      if (outcome.clearInput) input.value = '';
      setQueueStatus(outcome.status);
    } finally {
      importButton.disabled = false;
    }
  });

  byId('simulate').addEventListener('click', async () => {
    const outcome = await simulateSale(queue, { now: () => Date.now(), random: Math.random });
    if (outcome.redraw) redrawQueueAndPreview();
    if (outcome.status) setQueueStatus(outcome.status);
    if (!simulatedAutoPrintBox.isChecked()) return;
    for (const job of outcome.printable ?? []) if (!(await printQueuedJob(job))) return;
  });
}
