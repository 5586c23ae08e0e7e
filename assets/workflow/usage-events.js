// The local history of accepted printer submissions ("Label usage"). It counts
// what the printer system accepted, which does not prove that paper came out.

import { firstCharacters } from './text.js';

export const USAGE_EVENTS_KEY = 'tvn-usage-events-v1';
const RECEIPT_LENGTH = 300;

export function usageEvent(job, printer, answer, { randomUUID, now }) {
  return {
    eventId: randomUUID(),
    schemaVersion: 1,
    kind: 'printer_submission_accepted',
    accountId: null,
    deviceId: null,
    jobId: job.id,
    originalOrderId: job.originalOrderId || job.id,
    reprint: job.reprint === true,
    simulated: job.simulated === true,
    printer,
    receipt: firstCharacters(answer, RECEIPT_LENGTH),
    at: new Date(now).toISOString(),
    synced: false,
  };
}

// The stored list; unreadable text or anything but a list counts as empty.
export function readUsageEvents(storage) {
  try {
    const events = JSON.parse(storage.getItem(USAGE_EVENTS_KEY));
    return Array.isArray(events) ? events : [];
  } catch {
    return [];
  }
}

// Appends one event and writes the whole list back; a storage error throws.
export function appendUsageEvent(storage, event) {
  const events = readUsageEvents(storage);
  events.push(event);
  storage.setItem(USAGE_EVENTS_KEY, JSON.stringify(events));
  return events;
}

// "This month" is the local year and month of `date`, matched against the
// start of each event's UTC time text.
export function usageSummary(events, date) {
  const month = `${String(date.getFullYear()).padStart(4, '0')}-${String(date.getMonth() + 1).padStart(2, '0')}`;
  const thisMonth = events.filter((event) => typeof event?.at === 'string' && event.at.startsWith(month));
  const reprints = thisMonth.filter((event) => event.reprint === true).length;
  return (
    `${thisMonth.length} printer submissions this month · ${events.length} lifetime · ` +
    `${reprints} reprints this month. Local prototype only; physical prints not verified.`
  );
}
