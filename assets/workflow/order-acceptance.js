// Which orders the page takes into its queue, and the job each one becomes.
// There are three roads with their own rules: simulated orders (the simulated
// inbox and the test import), real orders (the real inbox) and the historical
// review.

import { MANUAL_REVIEW_SOURCE, VERIFIED_SOURCE, isTestJob } from './queue-model.js';
import { isStorableValue } from './storable-text.js';
import { firstCharacters } from './text.js';

export const GIVEAWAY_PREFIX = 'GIVEAWAY · ';
export const BUYER_LENGTH = 100;
export const ITEM_LENGTH = 250;
// Simulated orders older than this (September 2020) carry no usable time.
const EARLIEST_SALE_TIME = 1600000000000;

const SIMULATED_ID = /^SIM-[0-9]{4,}$/;
const REAL_ID = /^[0-9]{8,20}$/;
const HISTORICAL_ID = /^[0-9]{4,20}$/;

function isOrderType(value) {
  return value === 'sale' || value === 'giveaway';
}

// Texts that the queue store can take: one with a lone surrogate would make
// it refuse the whole queue, so such an order is refused on its own.
function isText(value) {
  return typeof value === 'string' && isStorableValue(value);
}

function isNonEmptyText(value) {
  return isText(value) && value !== '';
}

function orderOf(value) {
  return value !== null && typeof value === 'object' ? value : {};
}

export function isSimulatedOrderId(id) {
  return isText(id) && SIMULATED_ID.test(id);
}

export function isRealOrderId(id) {
  return isText(id) && REAL_ID.test(id);
}

// The fields besides the id; the inbox drains check the id first, since an
// order with a bad id is skipped before the duplicate check.
export function hasSimulatedOrderFields(order) {
  const { buyer, item, type } = orderOf(order);
  return isText(buyer) && isText(item) && isOrderType(type);
}

export function hasRealOrderFields(order) {
  const { buyer, item, type } = orderOf(order);
  return isNonEmptyText(buyer) && isNonEmptyText(item) && isOrderType(type);
}

// An order whose buyer or item the queue store could not take: the reason
// to name when such an order is refused.
export function holdsUnstorableText(order) {
  const { buyer, item } = orderOf(order);
  return !isStorableValue(buyer) || !isStorableValue(item);
}

export function isAcceptableSimulatedOrder(order) {
  return isSimulatedOrderId(orderOf(order).orderId) && hasSimulatedOrderFields(order);
}

export function isAcceptableHistoricalOrder(order) {
  const { orderId, buyer, item, type } = orderOf(order);
  return isText(orderId) && HISTORICAL_ID.test(orderId) && isText(buyer) && isText(item) && isOrderType(type);
}

export function jobItem(order) {
  return (order.type === 'giveaway' ? GIVEAWAY_PREFIX : '') + firstCharacters(order.item, ITEM_LENGTH);
}

function baseJob(order) {
  return {
    id: order.orderId,
    buyer: firstCharacters(order.buyer, BUYER_LENGTH),
    item: jobItem(order),
    status: 'pending',
  };
}

export function simulatedOrderJob(order, now) {
  const time = Number(order.createdAt);
  const createdAt = Number.isFinite(time) && time > EARLIEST_SALE_TIME ? time : now;
  return { ...baseJob(order), createdAt, simulated: true };
}

export function realOrderJob(order, now) {
  const time = Number(order.createdAt);
  const createdAt = time === 0 || !Number.isFinite(time) ? null : time;
  return { ...baseJob(order), createdAt, receivedAt: now, source: VERIFIED_SOURCE };
}

export function historicalOrderJob(order, now) {
  return { ...baseJob(order), createdAt: now, source: MANUAL_REVIEW_SOURCE };
}

// A simulated order is queued when a job has its id.
export function isQueuedSimulatedOrder(jobs, orderId) {
  return jobs.some((job) => job.id === orderId);
}

// A real order is queued when a real order's job has its id, or is a copy
// made from it (the job it was copied from may be gone). Test data never
// counts: Simulate Sale and the seed records take their ids from a clock,
// and such a number is also a valid real order id.
export function isQueuedRealOrder(jobs, orderId) {
  return jobs.some((job) => !isTestJob(job) && (job.id === orderId || job.originalOrderId === orderId));
}

// The store holds each id once, and a real order keeps its own id: a test
// job that holds it moves aside under a marked id of its own.
export function moveTestJobAside(jobs, orderId) {
  const holder = jobs.find((job) => job.id === orderId);
  if (!holder) return;
  let id = `TEST-${orderId}`;
  for (let n = 2; jobs.some((job) => job.id === id); n++) id = `TEST-${orderId}-${n}`;
  holder.id = id;
}
