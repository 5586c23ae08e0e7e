// Restoring jobs from a JSON backup of the queue, and the page's published
// queue handle (`parceloNativeQueue`) through which the restore runs.

import { QUEUE_CAPACITY, isBlankId, isJobStatus, sortQueue } from './queue-model.js';
import { isStorableValue } from './storable-text.js';
import { errorMessage } from './text.js';

function isBackupOrder(entry) {
  return (
    entry !== null &&
    typeof entry === 'object' &&
    typeof entry.id === 'string' &&
    !isBlankId(entry.id) &&
    typeof entry.buyer === 'string' &&
    typeof entry.item === 'string' &&
    isJobStatus(entry.status) &&
    isStorableValue(entry)
  );
}

// The backup is checked by the store's own rules before anything is added:
// a list the store would refuse would put the whole queue into its failed
// state instead of being refused on its own.
function isValidBackup(entries) {
  const ids = new Set();
  for (const entry of entries) {
    if (!isBackupOrder(entry) || ids.has(entry.id)) return false;
    ids.add(entry.id);
  }
  return true;
}

// The backup entries not yet queued, copied; a job that was mid-print when
// the backup was taken may have printed, so it comes back uncertain.
function restorableJobs(entries, jobs) {
  const known = new Set(jobs.map((job) => job.id));
  const additions = [];
  for (const entry of entries) {
    if (known.has(entry.id)) continue;
    const job = JSON.parse(JSON.stringify(entry));
    if (job.status === 'printing') job.status = 'uncertain';
    additions.push(job);
  }
  return additions;
}

function checkCapacity(queue, additions) {
  if (queue.jobs.length + additions.length > QUEUE_CAPACITY) throw new Error(`Queue capacity is ${QUEUE_CAPACITY}`);
}

function checkEntries(entries) {
  if (!Array.isArray(entries) || entries.length === 0) throw new Error('Backup is not an order list');
  if (!isValidBackup(entries)) throw new Error('Invalid backup order');
}

function restoreQuestion(count) {
  return `Restore ${count} orders to native storage? Nothing prints automatically.`;
}

// Adds the backup's new jobs after the operator agrees. `confirm` is given
// the question and answers (or resolves to) true or false. Resolves to the
// number of jobs added; rejects with the operator-visible reason.
export async function restoreJobs(queue, entries, { confirm }) {
  if (!queue.ready || !queue.healthy) throw new Error('Native queue unavailable');
  checkEntries(entries);
  let additions = restorableJobs(entries, queue.jobs);
  checkCapacity(queue, additions);
  if (additions.length === 0) return 0;
  const agreed = await confirm(restoreQuestion(additions.length));
  if (!agreed) return 0;
  // The queue may have taken orders while the question was open: a repeated
  // id would make the store refuse the whole list.
  additions = restorableJobs(entries, queue.jobs);
  checkCapacity(queue, additions);
  if (additions.length === 0) return 0;
  queue.jobs.push(...additions);
  if (!(await queue.persist())) throw new Error('Native restore failed; do not reload');
  return additions.length;
}

// Start-up stopped because the queue file is missing and its backup is not:
// the backup's jobs become the first queue file (expected revision 0), a
// save that leaves the backup as it is. The caller then starts the queue
// again. Resolves to the number of jobs restored.
export async function restoreMissingQueue(queue, entries, { confirm }) {
  if (typeof queue.invoke !== 'function') throw new Error('Native queue unavailable');
  checkEntries(entries);
  const jobs = restorableJobs(entries, []);
  checkCapacity({ jobs: [] }, jobs);
  if (!(await confirm(restoreQuestion(jobs.length)))) return 0;
  await queue.invoke('native_queue_save', { jobs: sortQueue(jobs), expectedRevision: 0 });
  return jobs.length;
}

// A restore file is a list of jobs, or a queue file as the store writes it
// (its backup among them), whose jobs are taken.
function backupEntries(parsed) {
  const isQueueFile =
    parsed !== null && typeof parsed === 'object' && parsed.schema_version === 1 && Array.isArray(parsed.jobs);
  return isQueueFile ? parsed.jobs : parsed;
}

export function restoreStatusText(count) {
  return count === 0 ? 'No new orders restored.' : `Restored ${count} order(s) into native queue. No printing.`;
}

export function restoreFailureText(error) {
  return `Restore failed: ${errorMessage(error)}`;
}

// The frozen handle the page publishes once its queue is ready. `afterRestore`
// redraws the list and the preview when jobs were added.
export function publishedQueueHandle(queue, { confirm, afterRestore }) {
  return Object.freeze({
    snapshot: () => queue.snapshot(),
    restore: async (entries) => {
      const count = await restoreJobs(queue, entries, { confirm });
      if (count > 0) afterRestore();
      return count;
    },
  });
}

// The "Restore queue (no printing)" button: `fileText` is the chosen file's
// text (null when no file was chosen), `handle` the published queue handle,
// or the one that start-up offers when it stopped for a lone backup
// (undefined before either exists). Resolves to the status line.
export async function restoreFromBackupFile(fileText, handle) {
  try {
    if (fileText === null || fileText === undefined) throw new Error('Select a JSON backup first');
    const entries = backupEntries(JSON.parse(fileText));
    if (!handle) throw new Error('Native queue is not ready');
    return restoreStatusText(await handle.restore(entries));
  } catch (error) {
    return restoreFailureText(error);
  }
}
