// The page's print queue and its one ordered save chain to the native store.
//
// The page is the queue's only writer. Every write goes through `persist`,
// which appends to one promise chain: writes reach the store in the order
// they were asked for, each carrying the revision that the previous write
// produced, so two writes never race for a revision. Any refused or failed
// write puts the queue into the failed state for the rest of the page's life:
// after that nothing is saved, drained, acknowledged or printed.

import { isExample, sortQueue } from './queue-model.js';
import { errorMessage } from './text.js';

export const SAVE_FAILED_PREFIX = 'QUEUE SAVE FAILED — printing and inbox acknowledgements blocked: ';

export function failureStatusText(error) {
  return SAVE_FAILED_PREFIX + errorMessage(error);
}

// `invoke` is window.parcelo.invoke (or a stand-in). Failure listeners are
// called with the status text each time the queue is put into the failed
// state; they turn Auto Print off and show the text. `buyerNumbers` (see
// buyer-numbers.js) numbers the buyers of new orders; without it new jobs
// carry no number. `labelPlanner` (see print-mode.js) adds the buyer labels
// that the print mode asks for; without it every order prints its item label.
export function createNativeQueue({ invoke, buyerNumbers = null, labelPlanner = null }) {
  const failureListeners = [];
  let writeChain = Promise.resolve();

  const queue = {
    jobs: [],
    ready: false,
    healthy: true,
    revision: 0,
    printBusy: false,
    // Start-up stopped because only the queue's backup is left: a restore
    // from it, not a reopen, brings the queue back.
    needsBackupRestore: false,
    // New orders a full queue left in each inbox at its last drain.
    waitingInInbox: { real: 0, simulated: 0 },
    invoke,

    // Ready, healthy and no print running: what every operator action needs.
    canAct() {
      return queue.ready && queue.healthy && !queue.printBusy;
    },

    addFailureListener(listener) {
      failureListeners.push(listener);
    },

    fail(error) {
      queue.healthy = false;
      const text = failureStatusText(error);
      for (const listener of failureListeners) {
        try {
          listener(text);
        } catch {
          // One broken listener must not keep the others from learning of the failure.
        }
      }
    },

    // Puts a new order's job at the front of the list, numbered for its
    // buyer, with the buyer label the print mode asks for beside it. Answers
    // the jobs added, the buyer label first: it goes on the box before the
    // item goes in. Reprint copies and restored jobs keep the number they
    // carry and are added directly; an example is nobody's order and takes
    // neither a number nor a buyer label.
    addNewJob(job, orderType = 'sale') {
      if (isExample(job)) {
        queue.jobs.unshift(job);
        return [job];
      }
      buyerNumbers?.assign(job, queue.jobs);
      const buyerLabel = labelPlanner?.plan(job, queue.jobs, orderType) ?? null;
      queue.jobs.unshift(job);
      if (!buyerLabel) return [job];
      queue.jobs.unshift(buyerLabel);
      return [buyerLabel, job];
    },

    // Resolves to true only after the store confirmed this very write.
    persist() {
      if (!queue.ready || !queue.healthy) return Promise.resolve(false);
      sortQueue(queue.jobs);
      // The list as it is now: later edits belong to later writes.
      const snapshot = JSON.parse(JSON.stringify(queue.jobs));
      const write = writeChain.then(async () => {
        if (!queue.healthy) return false;
        try {
          queue.revision = await queue.invoke('native_queue_save', {
            jobs: snapshot,
            expectedRevision: queue.revision,
          });
          buyerNumbers?.remember(snapshot);
          return true;
        } catch (error) {
          queue.fail(error);
          return false;
        }
      });
      writeChain = write;
      return write;
    },

    snapshot() {
      return { ready: queue.ready, healthy: queue.healthy, count: queue.jobs.length, revision: queue.revision };
    },

    // Takes jobs back out of the list by identity, leaving every other job
    // (and any change made to it meanwhile) as it is.
    removeJobs(jobsToRemove) {
      const removed = new Set(jobsToRemove);
      const kept = queue.jobs.filter((job) => !removed.has(job));
      queue.jobs.splice(0, queue.jobs.length, ...kept);
    },
  };
  return queue;
}
