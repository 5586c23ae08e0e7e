// "Restore saved queue (JSON backup)": adds the jobs of a backup file that
// the queue does not hold yet, after the operator agrees. Nothing prints.

import { restoreFromBackupFile } from '../workflow/queue-restore.js';
import { backupRestoreHandle } from './queue-startup.js';
import { byId } from './dom.js';

// "Restore from backup", offered when start-up stopped for a lone backup:
// opens the restore row and its file choice.
function bindRestoreFromBackup() {
  byId('restore-from-backup').addEventListener('click', () => {
    byId('advanced-settings').open = true;
    const input = byId('restore-queue-file');
    input.scrollIntoView({ block: 'center' });
    input.focus();
    input.click();
  });
}

export function bindRestoreRow() {
  bindRestoreFromBackup();
  const button = byId('restore-queue');
  button.addEventListener('click', async () => {
    const status = byId('restore-queue-status');
    button.disabled = true;
    try {
      const file = byId('restore-queue-file').files?.[0];
      let text = null;
      if (file) {
        try {
          text = await file.text();
        } catch (error) {
          status.textContent = `Restore failed: ${error?.message ?? error}`;
          return;
        }
      }
      status.textContent = await restoreFromBackupFile(text, window.parceloNativeQueue ?? backupRestoreHandle());
    } finally {
      button.disabled = false;
    }
  });
}
