// What a won order prints ("Print mode"): a label for every item, one label
// per buyer (stuck on the buyer's box at their first win of the show, every
// later win going into that box), or both. Giveaways have a choice of their
// own, since many sellers hand a giveaway to a new buyer without a box.
//
// The labels an order needs are decided once, when its job is taken into the
// queue, and the buyer label is a job of its own added in the same step: the
// one save that holds the order's job holds its buyer label too, so a crash
// leaves both or neither, and each then prints once like any other job.

export const PRINT_MODE_KEY = 'parcelo-print-mode-v1';
export const GIVEAWAY_LABELS_KEY = 'parcelo-giveaway-labels-v1';
// "Buyer label again every N items": 0, the default, is never.
export const MILESTONE_KEY = 'parcelo-buyer-label-milestone-v1';
export const MILESTONE_LIMIT = 999;

export const PRINT_MODES = Object.freeze({
  everyItem: 'every-item',
  buyerLabel: 'buyer-label',
  everyItemAndBuyer: 'every-item-and-buyer',
});

// What a giveaway prints; "as-mode" follows the print mode.
export const GIVEAWAY_LABELS = Object.freeze({
  asMode: 'as-mode',
  item: 'item',
  buyer: 'buyer',
  both: 'both',
});

export const BUYER_LABEL_KIND = 'buyer label';

export function isBuyerLabel(job) {
  return job?.kind === BUYER_LABEL_KIND;
}

// An item whose label is not printed because it goes into its buyer's box.
// Printing it by hand makes it an ordinary job again.
export function isInBox(job) {
  return job?.inBox === true && job.status === 'pending';
}

export function inBoxText(job) {
  return Number.isSafeInteger(job.buyerNumber) ? `In #${job.buyerNumber}'s box` : "In the buyer's box";
}

function readChoice(storage, key, allowed, fallback) {
  try {
    const stored = storage.getItem(key);
    return Object.values(allowed).includes(stored) ? stored : fallback;
  } catch {
    return fallback;
  }
}

export function readPrintMode(storage) {
  return readChoice(storage, PRINT_MODE_KEY, PRINT_MODES, PRINT_MODES.everyItem);
}

export function readGiveawayLabels(storage) {
  return readChoice(storage, GIVEAWAY_LABELS_KEY, GIVEAWAY_LABELS, GIVEAWAY_LABELS.asMode);
}

// A whole number of items from 0 to the limit; anything else is off.
export function milestoneValue(value) {
  const number = Number(value);
  const whole = Number.isSafeInteger(number) && number >= 0 && number <= MILESTONE_LIMIT;
  return whole && String(value).trim() !== '' ? number : 0;
}

export function readMilestone(storage) {
  try {
    return milestoneValue(storage.getItem(MILESTONE_KEY));
  } catch {
    return 0;
  }
}

// Throws when storage refuses; the choice then holds for this session only.
export function storeChoice(storage, key, value) {
  storage.setItem(key, value);
}

// Which labels an order's job asks for: { item, buyer }, where `buyer` means
// a buyer label if the buyer has none yet in this show.
export function labelsFor(job, mode, giveawayLabels) {
  let effective = mode;
  if (job.type === 'giveaway' && giveawayLabels !== GIVEAWAY_LABELS.asMode) {
    effective = {
      [GIVEAWAY_LABELS.item]: PRINT_MODES.everyItem,
      [GIVEAWAY_LABELS.buyer]: PRINT_MODES.buyerLabel,
      [GIVEAWAY_LABELS.both]: PRINT_MODES.everyItemAndBuyer,
    }[giveawayLabels];
  }
  return {
    item: effective !== PRINT_MODES.buyerLabel,
    buyer: effective !== PRINT_MODES.everyItem,
  };
}

function hasBuyerLabel(jobs, job, box) {
  return jobs.some(
    (other) =>
      isBuyerLabel(other) &&
      other.buyerShowStart === job.buyerShowStart &&
      other.buyerNumber === job.buyerNumber &&
      (other.box ?? 1) === box,
  );
}

export function printsBuyerLabels(mode) {
  return mode === PRINT_MODES.buyerLabel || mode === PRINT_MODES.everyItemAndBuyer;
}

// The buyer label of a sale for the preview and the test label (null: the
// sample label's, #1 without a buyer).
export function previewBuyerLabel(sale) {
  const label = { kind: BUYER_LABEL_KIND, buyerNumber: 1 };
  for (const field of ['buyer', 'buyerNumber', 'buyerShowStart', 'receivedAt', 'createdAt']) {
    if (sale?.[field] !== undefined && sale[field] !== null) label[field] = sale[field];
  }
  return label;
}

// The buyer label job for a numbered order's job, of the same time. A box
// after the first ("box 2") is a milestone's fresh box.
export function buyerLabelJob(job, box = 1) {
  const label = {
    id: `BUYER-${job.buyerShowStart}-${job.buyerNumber}${box > 1 ? `-box${box}` : ''}`,
    kind: BUYER_LABEL_KIND,
    buyer: job.buyer,
    item: `Buyer label #${job.buyerNumber}${box > 1 ? ` · box ${box}` : ''}`,
    status: 'pending',
    buyerNumber: job.buyerNumber,
    buyerShowStart: job.buyerShowStart,
    forOrderId: job.id,
    createdAt: job.createdAt,
  };
  if (box > 1) label.box = box;
  for (const field of ['receivedAt', 'source', 'simulated']) if (job[field] !== undefined) label[field] = job[field];
  return label;
}

// `settings()` answers { mode, giveawayLabels, milestone } as they are now: a
// change applies from the next order on. With a milestone of N, a buyer's
// item 1 + N, 1 + 2N, … brings a buyer label for a fresh box.
export function createLabelPlanner(settings) {
  return {
    // Marks a new, numbered order's job for its labels and answers the buyer
    // label job to add beside it, or null. `jobs` is the queue before it;
    // `orderType` is the order's "sale" or "giveaway", null for a job that
    // prints its own label whatever the mode (an order looked up again).
    plan(job, jobs, orderType) {
      if (orderType === null) return null;
      const { mode, giveawayLabels, milestone = 0 } = settings();
      const wanted = labelsFor({ type: orderType }, mode, giveawayLabels);
      if (!wanted.item) job.inBox = true;
      if (!wanted.buyer || !Number.isSafeInteger(job.buyerNumber)) return null;
      if (!hasBuyerLabel(jobs, job, 1)) return buyerLabelJob(job);
      const item = Number.isSafeInteger(job.buyerItem) ? job.buyerItem : 1;
      if (milestone > 0 && item > 1 && (item - 1) % milestone === 0) {
        const box = 1 + (item - 1) / milestone;
        if (!hasBuyerLabel(jobs, job, box)) return buyerLabelJob(job, box);
      }
      return null;
    },
  };
}
