// Following submitted jobs through CUPS until they are completed.

import { STOPPED_JOB_STATES } from './queue-model.js';

// A job is asked about while the printer system holds it: submitted, with a
// CUPS job id and a printer, and not yet reported completed ("completed" is
// final).
export function needsStatusCheck(job) {
  return job.status === 'submitted' && Boolean(job.cupsJobId) && Boolean(job.printer) && job.cupsStatus !== 'completed';
}

// One pass over the queue, one job after another. A failed question leaves
// that job as it was; a job that CUPS cancelled or aborted becomes uncertain
// and is not asked about again. Saves once when any state changed. `log` receives
// ("Could not check print job", id, error). Resolves to whether anything
// changed (the caller then redraws the list).
export async function refreshPrintJobStatuses(queue, { log }) {
  if (!queue.ready || !queue.healthy) return false;
  let changed = false;
  for (const job of queue.jobs.filter(needsStatusCheck)) {
    try {
      const state = await queue.invoke('get_print_job_status', { printer: job.printer, jobId: job.cupsJobId });
      if (typeof state === 'string' && state !== job.cupsStatus) {
        job.cupsStatus = state;
        // CUPS stopped the job before it finished: whether paper came out is
        // for the operator to check, as after any interrupted print.
        if (STOPPED_JOB_STATES.includes(state)) job.status = 'uncertain';
        changed = true;
      }
    } catch (error) {
      log('Could not check print job', job.id, error);
    }
  }
  if (changed) await queue.persist();
  return changed;
}
