// "Simulate Sale": a made-up win at the front of the queue, for trying the
// label and the printer without the browser extension.

import { isInBox } from './print-mode.js';
import { QUEUE_CAPACITY } from './queue-model.js';

export const SAMPLE_BUYERS = ['SilverStacker77', 'CoinHunter42', 'MountainDeals', 'VintageVault', 'LuckyBidder'];
export const SAMPLE_ITEMS = [
  '1921 Morgan Silver Dollar',
  'Franklin Half Dollar',
  'Silver Quarter Lot',
  'Vintage Collectible',
  'Silver Bullion Round',
];

function pick(list, random) {
  return list[Math.min(list.length - 1, Math.floor(random() * list.length))];
}

export function simulatedSaleJob(now, random) {
  return {
    id: String(now),
    buyer: pick(SAMPLE_BUYERS, random),
    item: pick(SAMPLE_ITEMS, random),
    status: 'pending',
    createdAt: now,
    // A made-up sale: shown as an example, never counted as an order.
    example: true,
  };
}

// Resolves to { status, redraw, job, printable }: `job` is the saved new job,
// and `printable` the labels it brings (its buyer label first, the item's
// unless it goes into a box), which the caller prints when the simulated
// Auto Print box is checked; absent when nothing was created or the save
// failed.
export async function simulateSale(queue, { now, random }) {
  if (!queue.canAct()) return { redraw: false };
  if (queue.jobs.length >= QUEUE_CAPACITY) {
    return {
      status: `Queue full (${QUEUE_CAPACITY}). No simulated order created; existing jobs preserved.`,
      redraw: false,
    };
  }
  const job = simulatedSaleJob(now(), random);
  const added = queue.addNewJob(job);
  if (!(await queue.persist())) return { redraw: false };
  return { status: 'Simulated win queued.', redraw: true, job, printable: added.filter((each) => !isInBox(each)) };
}
