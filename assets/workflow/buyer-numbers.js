// Buyer numbers of a show. Each buyer gets a number when their first order
// of the show is taken into the queue (#1, #2, …), every later order of the
// same buyer gets the same number and the next item count, and New Show
// starts again at #1. The number is written on the job when it is added, so
// reprints, restores and reloads show what the first label showed, and
// nothing shifts when a job is removed or fails.
//
// A show's numbers come from two places: the jobs in the queue, and a ledger
// in local storage that remembers every number the store has confirmed, so
// that a buyer whose jobs were cleared from the queue is not given away to
// someone else. The ledger is written only after a confirmed save: a job that
// never reached the store leaves no trace, and taking its order again after a
// reload gives it the same number and count.

export const BUYER_LEDGER_KEY = 'parcelo-buyer-numbers-v1';

// Buyer names are compared after trimming, with case.
export function buyerKey(buyer) {
  return (typeof buyer === 'string' ? buyer : String(buyer ?? '')).trim();
}

function isCount(value) {
  return Number.isSafeInteger(value) && value > 0;
}

export function hasBuyerNumber(job) {
  return isCount(job?.buyerNumber);
}

// Numbered in the show that started at `showStart`.
export function numberedInShow(job, showStart) {
  return hasBuyerNumber(job) && job.buyerShowStart === showStart;
}

function emptyLedger(showStart) {
  return { showStart, buyers: {} };
}

// The ledger of the current show; one of another show, or one that cannot be
// read, counts as empty.
function readLedger(storage, showStart) {
  try {
    const stored = JSON.parse(storage.getItem(BUYER_LEDGER_KEY));
    if (stored?.showStart !== showStart || stored.buyers === null || typeof stored.buyers !== 'object') {
      return emptyLedger(showStart);
    }
    const buyers = {};
    for (const [key, entry] of Object.entries(stored.buyers)) {
      if (isCount(entry?.number) && isCount(entry?.items)) buyers[key] = { number: entry.number, items: entry.items };
    }
    return { showStart, buyers };
  } catch {
    return emptyLedger(showStart);
  }
}

// What is known of the show: each buyer's number and how many items they
// have had, and the highest number given.
function showBook(ledger, jobs) {
  const buyers = new Map(Object.entries(ledger.buyers).map(([key, entry]) => [key, { ...entry }]));
  for (const job of jobs) {
    if (!numberedInShow(job, ledger.showStart)) continue;
    const key = buyerKey(job.buyer);
    const known = buyers.get(key);
    const items = isCount(job.buyerItem) ? job.buyerItem : 1;
    if (!known) buyers.set(key, { number: job.buyerNumber, items });
    else known.items = Math.max(known.items, items);
  }
  let highest = 0;
  for (const entry of buyers.values()) highest = Math.max(highest, entry.number);
  return { buyers, highest };
}

// `storage` is local storage (or a stand-in); `showStart()` answers the
// current show's start.
export function createBuyerNumbering({ storage, showStart }) {
  return {
    // Numbers a new order's job for the current show, given the jobs already
    // queued (unsaved ones included).
    assign(job, jobs) {
      const show = showStart();
      const book = showBook(readLedger(storage, show), jobs);
      const known = book.buyers.get(buyerKey(job.buyer));
      job.buyerNumber = known ? known.number : book.highest + 1;
      job.buyerItem = known ? known.items + 1 : 1;
      job.buyerShowStart = show;
    },

    // Adds the numbers of a list the store has just confirmed to the ledger.
    // Storage that refuses only loses the memory of cleared jobs.
    remember(jobs) {
      const show = showStart();
      const ledger = readLedger(storage, show);
      const book = showBook(ledger, jobs);
      const buyers = Object.fromEntries(book.buyers);
      if (JSON.stringify(buyers) === JSON.stringify(ledger.buyers)) return;
      try {
        storage.setItem(BUYER_LEDGER_KEY, JSON.stringify({ showStart: show, buyers }));
      } catch {
        // The queue still holds every number it carries.
      }
    },
  };
}
