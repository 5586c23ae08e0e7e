// Start-up of the page's print queue: load (or first build) the stored queue,
// recover interrupted prints, publish the queue handle and only then start
// taking orders from the inboxes. A failure leaves the page without a queue:
// no printing, no intake, and the reason on the diagnostic line.

import { initNativeQueue } from '../workflow/queue-startup.js';
import { publishedQueueHandle, restoreMissingQueue } from '../workflow/queue-restore.js';
import { queue } from './native-queue.js';
import { setQueueStatus } from './queue-status.js';
import { redrawQueueAndPreview } from './queue-list.js';
import { stopAutoPrintForQueueFailure } from './auto-print.js';
import { startInboxDrains } from './order-intake.js';
import { archiveEarlierShows } from './show-history.js';
import { noteStartupFailure, refreshQueueDiagnostic } from './queue-diagnostic.js';
import { byId } from './dom.js';

export const QUEUE_HANDLE_NAME = 'parceloNativeQueue';

// Whatever puts the queue into the failed state, from here on: Auto Print
// off and remembered off, the simulated box cleared, the reason shown.
export function watchQueueFailures() {
  queue.addFailureListener((text) => {
    stopAutoPrintForQueueFailure();
    setQueueStatus(text);
    refreshQueueDiagnostic();
  });
}

function publishQueueHandle() {
  const handle = publishedQueueHandle(queue, {
    confirm: (question) => window.confirm(question),
    afterRestore: redrawQueueAndPreview,
  });
  Object.defineProperty(window, QUEUE_HANDLE_NAME, { value: handle, enumerable: true });
}

// While start-up waits for a restore from the queue's backup: the handle the
// restore row uses in place of the published one.
let backupRestore = null;

export function backupRestoreHandle() {
  return backupRestore;
}

// Start-up stopped because only the queue's backup is left: the operator
// restores it through the restore row, and start-up then runs again.
function offerBackupRestore() {
  backupRestore = {
    restore: async (entries) => {
      const count = await restoreMissingQueue(queue, entries, { confirm: (question) => window.confirm(question) });
      if (count > 0) {
        backupRestore = null;
        byId('restore-from-backup').hidden = true;
        await startNativeQueue();
      }
      return count;
    },
  };
  byId('restore-from-backup').hidden = false;
}

export async function startNativeQueue() {
  const result = await initNativeQueue(queue, { storage: localStorage });
  if (!result.ok) {
    noteStartupFailure(result.diagnostic);
    if (result.backupOnly) offerBackupRestore();
    return;
  }
  redrawQueueAndPreview();
  setQueueStatus(result.status);
  publishQueueHandle();
  refreshQueueDiagnostic();
  // Printed orders of earlier shows leave the queue before any order is taken.
  await archiveEarlierShows();
  startInboxDrains();
}
