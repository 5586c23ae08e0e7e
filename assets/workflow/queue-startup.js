// Start-up of the page's queue: load the stored queue, or build the first one
// from the seed records and the queue an earlier page version kept in local
// storage, and turn prints that were cut off mid-way into uncertain jobs.

import { QUEUE_CAPACITY, isJobStatus, isTestJob, sortQueue } from './queue-model.js';
import { errorMessage } from './text.js';

export const LEGACY_QUEUE_KEY = 'tvn-print-queue-v1';
export const STARTUP_FAILED_PREFIX = 'Native queue startup failed. Printing disabled. ';
export const QUEUE_BACKUP_NAME = 'print-queue-v1.json.bak';
export const BACKUP_ONLY_TEXT =
  `The saved print queue is missing, but its backup ${QUEUE_BACKUP_NAME} exists. ` +
  'Start-up stopped so that the backup is not replaced by a new queue. ' +
  `Use Restore from backup and choose ${QUEUE_BACKUP_NAME} in Parcelo's data folder.`;

// Example jobs that every new queue starts with, ahead of any legacy jobs.
// They are marked as examples (queue-model.js); queues saved before that
// mark existed get it when they load (`markStoredExamples`).
export const SEED_RECORDS = Object.freeze(
  [
    {
      id: '1735732800000',
      buyer: 'SilverStacker77',
      item: '1921 Morgan Silver Dollar',
      status: 'pending',
      createdAt: 1735732800000,
    },
    {
      id: 'REPRINT-1735733100000-k7q2xm',
      buyer: 'CoinHunter42',
      item: 'TEST ONLY - Do Not Ship',
      status: 'pending',
      createdAt: 1735733100000,
      simulated: true,
      reprint: true,
      originalOrderId: 'SIM-0002',
    },
    {
      id: 'SIM-0002',
      buyer: 'CoinHunter42',
      item: 'TEST ONLY - Do Not Ship',
      status: 'submitted',
      createdAt: 1735732980000,
      simulated: true,
      printRequestId: '6f1c2a4e-8b3d-4e5f-9a71-2c4d6e8f0a13',
      printedAt: 1735733000000,
      printer: 'Rollo_X1040',
      cupsJobId: 'Rollo_X1040-2',
      cupsStatus: 'completed',
    },
    {
      id: 'SIM-0001',
      buyer: 'VintageVault',
      item: 'TEST ONLY - Do Not Ship',
      status: 'submitted',
      createdAt: 1735732920000,
      simulated: true,
      printRequestId: '0d9b7e52-3c1a-4f86-b2e4-7a5c9d1e3f60',
      printedAt: 1735732940000,
      printer: 'Rollo_X1040',
      cupsJobId: 'Rollo_X1040-1',
      cupsStatus: 'completed',
    },
  ].map((record) => Object.freeze({ ...record, example: true })),
);

// Marks the seed records of a queue saved before examples were marked: the
// same id, buyer and item, and no Whatnot source. Returns how many it marked.
export function markStoredExamples(jobs) {
  let marked = 0;
  for (const job of jobs) {
    if (job.example === true || !isTestJob(job) || job.source) continue;
    const seed = SEED_RECORDS.find((record) => record.id === job.id);
    if (seed && seed.buyer === job.buyer && seed.item === job.item) {
      job.example = true;
      marked += 1;
    }
  }
  return marked;
}

function isMigratableRecord(record) {
  return (
    record !== null &&
    typeof record === 'object' &&
    typeof record.id === 'string' &&
    typeof record.buyer === 'string' &&
    isJobStatus(record.status)
  );
}

// The first queue: the seed records, then the legacy jobs, first of each id
// kept. Throws with the operator-visible text when migration must stop.
export function migratedJobs(legacyText) {
  let legacy = [];
  if (legacyText !== null && legacyText !== undefined) {
    let parsed;
    try {
      parsed = JSON.parse(legacyText);
    } catch (error) {
      throw new Error(`Legacy queue is invalid; migration stopped without changes: ${errorMessage(error)}`);
    }
    if (Array.isArray(parsed)) legacy = parsed;
  }
  const merged = [];
  const seen = new Set();
  for (const record of [...SEED_RECORDS, ...legacy]) {
    if (!isMigratableRecord(record)) throw new Error('Invalid legacy order; migration stopped');
    if (seen.has(record.id)) continue;
    seen.add(record.id);
    merged.push(JSON.parse(JSON.stringify(record)));
  }
  if (merged.length > QUEUE_CAPACITY) throw new Error(`Migration exceeds ${QUEUE_CAPACITY} orders`);
  return merged;
}

// A job still "printing" when the page starts was cut off by a crash or a
// closed window: its label may or may not exist. Returns how many changed.
export function recoverInterruptedPrints(jobs) {
  let changed = 0;
  for (const job of jobs) {
    if (job.status === 'printing') {
      job.status = 'uncertain';
      changed += 1;
    }
  }
  return changed;
}

async function saveDirectly(queue, expectedRevision) {
  sortQueue(queue.jobs);
  queue.revision = await queue.invoke('native_queue_save', {
    jobs: JSON.parse(JSON.stringify(queue.jobs)),
    expectedRevision,
  });
}

// Loads the queue into `queue` and makes it ready. Resolves to
// { ok: true, status } or, after putting the queue into the failed state,
// { ok: false, diagnostic, backupOnly } with the text for the diagnostic
// line; `backupOnly` says that the queue file is missing while its backup
// exists, and only a restore from that backup may start the queue anew.
export async function initNativeQueue(queue, { storage }) {
  let backupOnly = false;
  try {
    if (typeof queue.invoke !== 'function') throw new Error('Native queue bridge unavailable');
    const loaded = await queue.invoke('native_queue_load', {});
    if (!loaded || typeof loaded !== 'object' || (loaded.exists && !Array.isArray(loaded.jobs))) {
      throw new Error('Native queue answer is invalid');
    }
    // A new queue saved twice over a lone backup would replace it, and with
    // it every order that the backup still holds.
    if (!loaded.exists && loaded.backupExists === true) {
      backupOnly = true;
      throw new Error(BACKUP_ONLY_TEXT);
    }
    queue.revision = loaded.revision;
    if (loaded.exists) {
      queue.jobs.splice(0, queue.jobs.length, ...loaded.jobs);
    } else {
      queue.jobs.splice(0, queue.jobs.length, ...migratedJobs(storage.getItem(LEGACY_QUEUE_KEY)));
      await saveDirectly(queue, 0);
    }
    markStoredExamples(queue.jobs);
    if (recoverInterruptedPrints(queue.jobs) > 0) await saveDirectly(queue, queue.revision);
    sortQueue(queue.jobs);
    queue.ready = true;
    queue.healthy = true;
    queue.needsBackupRestore = false;
    return { ok: true, status: `Native queue ready: ${queue.jobs.length} saved order(s).` };
  } catch (error) {
    queue.needsBackupRestore = backupOnly;
    queue.fail(error);
    return { ok: false, diagnostic: STARTUP_FAILED_PREFIX + errorMessage(error), backupOnly };
  }
}
