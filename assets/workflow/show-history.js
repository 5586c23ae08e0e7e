// Past shows. Printed, settled jobs of earlier shows leave the live queue for
// the native show history, so that the queue (saved whole with every change)
// stays small and never fills with what is done. Jobs that still need the
// seller (pending, printing, failed, uncertain, submitted and not printed, a
// job that CUPS cancelled or aborted among them) never leave on their own. The history is read only when the seller looks
// at past shows, and once for a real order so old that the inbox ledger may
// have forgotten it.

import {
  QUEUE_CAPACITY,
  belongsToShow,
  isExample,
  isOutstanding,
  isTestJob,
  isWaitingToPrint,
  showTime,
} from './queue-model.js';
import { beginShow, idleShowStart, readShowStart } from './show-start.js';

// The inbox ledgers keep an acknowledged id for at least 90 days; a real
// order sold less than this long ago would have been dropped there if it had
// been taken before. Older ones (and those without a sale time) are looked up
// in the history.
export const LEDGER_SURE_MS = 80 * 24 * 60 * 60 * 1000;

// Printed, settled jobs that may leave the queue; examples belong to no show
// and stay until the seller removes them.
function isArchivable(job) {
  return !isOutstanding(job) && !isExample(job);
}

// Settled jobs of earlier shows: what the old history view showed.
export function archivableJobs(jobs, showStart) {
  return jobs.filter((job) => isArchivable(job) && !belongsToShow(job, showStart));
}

// Moves the settled jobs of shows before `showStart` into the history: the
// history is written first, then the queue is saved without them, so that a
// crash between the two leaves a job in both (archiving again replaces it by
// id), never in neither. `closing` ({ start, end }) names the show that New
// Show just ended: its jobs are filed under it, older ones by their time.
// Resolves to the number of jobs moved.
export async function archivePastShows(queue, showStart, closing = null) {
  if (!queue.ready || !queue.healthy) return 0;
  const leaving = archivableJobs(queue.jobs, showStart);
  const ofClosing = closing ? leaving.filter((job) => showTime(job) >= closing.start) : [];
  const older = leaving.filter((job) => !ofClosing.includes(job));
  const copy = (jobs) => JSON.parse(JSON.stringify(jobs));
  // The closing show is recorded even without a job, so that later
  // leftovers of it find their show.
  if (closing) {
    await queue.invoke('archive_show_jobs', {
      jobs: copy(ofClosing),
      showStart: closing.start,
      showEnd: closing.end,
    });
  }
  if (older.length > 0) await queue.invoke('archive_show_jobs', { jobs: copy(older) });
  if (leaving.length === 0) return 0;
  queue.removeJobs(leaving);
  return (await queue.persist()) ? leaving.length : 0;
}

// How close to its capacity the queue may come before printed jobs of the
// current show make room too: new orders always find a place while anything
// settled is left to move.
export const ROOM_MARGIN = 100;

// How many jobs must leave before `incoming` more orders fit below the margin.
export function roomToMake(jobCount, incoming) {
  return Math.max(0, jobCount + incoming - (QUEUE_CAPACITY - ROOM_MARGIN));
}

// Moves up to `count` printed, settled jobs to the history, oldest first,
// whatever show they belong to (each is filed under the show of its time).
// Jobs that still need the seller never move. Same order of writes as
// `archivePastShows`. Resolves to the number moved.
export async function archiveOldestSettled(queue, count) {
  if (!queue.ready || !queue.healthy || count <= 0) return 0;
  const leaving = queue.jobs
    .filter(isArchivable)
    .sort((a, b) => showTime(a) - showTime(b))
    .slice(0, count);
  if (leaving.length === 0) return 0;
  await queue.invoke('archive_show_jobs', { jobs: JSON.parse(JSON.stringify(leaving)) });
  queue.removeJobs(leaving);
  return (await queue.persist()) ? leaving.length : 0;
}

// The jobs of one past show: those the history holds, and those of its
// orders still in the queue (printing when the show ended, or not yet
// moved), so that the show is whole wherever its labels completed. A job
// belongs to the show in which its order arrived; the history's copy of a
// job wins.
export function jobsOfShow(archivedJobs, queueJobs, showStart, showEnd) {
  const archivedIds = new Set(archivedJobs.map((job) => job.id));
  const ended = Number.isFinite(showEnd) && showEnd > showStart ? showEnd : Infinity;
  const stillQueued = queueJobs.filter((job) => {
    if (archivedIds.has(job.id) || isExample(job)) return false;
    const time = showTime(job);
    return time >= showStart && time < ended;
  });
  return [...archivedJobs, ...stillQueued];
}

// Room for `incoming` new orders below the queue's margin: settled jobs of
// shows before `showStart` go first; when that is not enough, the oldest
// printed jobs of any show. Resolves to the number of jobs moved.
export async function makeRoomForOrders(queue, showStart, incoming) {
  const moved = await archivePastShows(queue, showStart);
  return moved + (await archiveOldestSettled(queue, roomToMake(queue.jobs.length, incoming)));
}

// Before new orders arriving at `now` are taken: after a quiet spell a new
// show begins by itself, as with New Show, and the ended show goes to the
// history with its printed orders. Resolves to whether a show began.
export async function beginShowAfterQuietSpell(queue, storage, now) {
  const closingStart = readShowStart(storage);
  const show = idleShowStart(queue.jobs, closingStart, now);
  if (!show) return false;
  beginShow(storage, show.start);
  // Before any order there was no show to close.
  const closing = show.previousEnd > 0 ? { start: closingStart, end: show.previousEnd } : null;
  await archivePastShows(queue, show.start, closing);
  return true;
}

// Real orders that the history may hold although the inbox took them: sold
// before the ledger's sure window, or with no sale time at all.
export function ordersToLookUp(orders, jobs, now, { isValidId, isQueued }) {
  const ids = [];
  for (const entry of orders) {
    const order = entry !== null && typeof entry === 'object' ? entry : {};
    if (!isValidId(order.orderId) || isQueued(jobs, order.orderId)) continue;
    const sold = Number(order.createdAt);
    if (order.createdAt === null || !Number.isFinite(sold) || sold === 0 || sold < now - LEDGER_SURE_MS) {
      ids.push(order.orderId);
    }
  }
  return ids;
}

// The ids of `ids` that the history holds.
export async function archivedOrderIds(invoke, ids) {
  if (ids.length === 0) return new Set();
  const found = await invoke('find_archived_orders', { ids });
  return new Set(Array.isArray(found) ? found.map((entry) => entry.orderId) : []);
}

// New orders that a full queue left in the inboxes at their last drains
// (`waitingInInbox`: the count per inbox).
export function ordersWaitingInInbox(waitingInInbox = {}) {
  return Object.values(waitingInInbox).reduce((sum, count) => sum + (Number.isFinite(count) ? count : 0), 0);
}

// Whether the queue takes no more orders, and what fills it: orders waiting
// to print, other jobs that still need the seller, and settled jobs of the
// current show (New Show moves those); `inInbox` the orders kept out.
export function queueFullness({ jobs, showStart = 0, waitingInInbox = {} }) {
  const unsettled = jobs.filter(isOutstanding).length;
  const waitingToPrint = jobs.filter(isWaitingToPrint).length;
  return {
    full: jobs.length >= QUEUE_CAPACITY,
    inInbox: ordersWaitingInInbox(waitingInInbox),
    waitingToPrint,
    otherOpen: unsettled - waitingToPrint,
    settledThisShow: jobs.filter((job) => !isOutstanding(job) && belongsToShow(job, showStart)).length,
    tested: jobs.filter((job) => job.status === 'tested' && isTestJob(job)).length,
  };
}

function counted(count, noun) {
  return `${count} ${noun}${count === 1 ? '' : 's'}`;
}

// The alert for a full queue, naming how many orders wait and what to do.
export function queueFullAlertText({ inInbox, waitingToPrint, otherOpen, settledThisShow, tested }) {
  const wait =
    inInbox > 0
      ? `${counted(inInbox, 'new order')} wait in the inbox (nothing lost)`
      : 'new orders will wait in the inbox (nothing lost)';
  const steps = [];
  if (waitingToPrint > 0) steps.push(`print the ${counted(waitingToPrint, 'order')} waiting to print`);
  if (otherOpen > 0) {
    steps.push(
      `print or settle the ${counted(otherOpen, 'other open job')} ("Check printer" jobs: Printed OK or Not printed)`,
    );
  }
  if (tested > 0) steps.push('clear tested jobs');
  if (settledThisShow > 0) steps.push('press New Show to move printed orders to Order History');
  return `Queue full (${QUEUE_CAPACITY} jobs): ${wait}. To make room, ${steps.join(', or ') || 'print or settle jobs'}.`;
}

function twoDigits(value) {
  return String(value).padStart(2, '0');
}

// "Show of 2026-12-14 19:05", or the time before the first New Show.
export function showTitle(showStart) {
  if (!showStart) return 'Orders before the first New Show';
  const day = new Date(showStart);
  return (
    `Show of ${day.getFullYear()}-${twoDigits(day.getMonth() + 1)}-${twoDigits(day.getDate())} ` +
    `${twoDigits(day.getHours())}:${twoDigits(day.getMinutes())}`
  );
}

export function showFigures(show) {
  return `${show.orders} order${show.orders === 1 ? '' : 's'} · ${show.labelsPrinted} label${
    show.labelsPrinted === 1 ? '' : 's'
  } printed`;
}
