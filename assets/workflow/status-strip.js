// The status strip at the top of the page: Auto Print, the printer, the
// queue's orders and the connections, each read from the state its own
// panel shows. These functions only turn that state into the strip's texts.

import { QUEUE_CAPACITY, isExample, isInPrinter, isVerifiedOrder, isWaitingToPrint } from './queue-model.js';
import { STATUS_COLOURS } from './pairing.js';

const MINUTE_MS = 60 * 1000;
const HOUR_MS = 60 * MINUTE_MS;

// How long ago, in words short enough for the strip.
export function agoText(thenMs, nowMs) {
  if (typeof thenMs !== 'number' || !Number.isFinite(thenMs)) return 'no real orders yet';
  const elapsed = Math.max(0, nowMs - thenMs);
  if (elapsed < MINUTE_MS) return 'last order just now';
  if (elapsed < HOUR_MS) return `last order ${Math.floor(elapsed / MINUTE_MS)} min ago`;
  return `last order ${Math.floor(elapsed / HOUR_MS)} h ago`;
}

// `autoPrint`: { mode: 'off' | 'confirming' | 'on', paused: { reason } | null }.
// Auto Print is on only once the seller has confirmed it.
export function autoPrintPart({ mode, paused }) {
  if (mode === 'on') return { text: 'On', tone: 'ok' };
  if (paused) return { text: paused.reason ? `Paused — ${paused.reason}` : 'Paused', tone: 'error' };
  return { text: 'Off', tone: 'muted' };
}

// `printer`: { ready, name, offline, stopped, notAnswering, gone }; `stopped`
// when CUPS has stopped the queue, `notAnswering` while CUPS itself does not
// answer, `gone` when CUPS no longer has the queue.
export function printerPart({ ready, name, offline, stopped = false, notAnswering = false, gone = false }) {
  if (!ready || !name) return { text: 'Not chosen', tone: 'warn' };
  if (notAnswering) return { text: 'CUPS is not answering', tone: 'error' };
  const shown = name.replaceAll('_', ' ');
  if (gone) return { text: `${shown} · not installed`, tone: 'error' };
  if (stopped) return { text: `${shown} · stopped`, tone: 'error' };
  return offline ? { text: `${shown} · offline`, tone: 'error' } : { text: `${shown} · ready`, tone: 'ok' };
}

function count(jobs, status) {
  return jobs.filter((job) => job.status === status && !isExample(job)).length;
}

// `queue`: { ready, healthy, jobs }. The newest real order is the latest
// `receivedAt` of a verified order. "In the printer" counts the labels
// handed to CUPS that it has not reported completed.
export function ordersPart({ ready, healthy, jobs }, nowMs) {
  if (!ready) return { text: healthy ? 'Loading the queue…' : 'Queue unavailable', tone: healthy ? 'muted' : 'error' };
  const failed = count(jobs, 'failed');
  const uncertain = count(jobs, 'uncertain');
  const received = jobs
    .filter(isVerifiedOrder)
    .map((job) => job.receivedAt)
    .filter((at) => typeof at === 'number');
  const newest = received.length > 0 ? Math.max(...received) : undefined;
  const text =
    `${jobs.filter(isWaitingToPrint).length} pending · ${jobs.filter(isInPrinter).length} in the printer · ` +
    `${failed} ${failed === 1 ? 'error' : 'errors'} · ${uncertain} uncertain · ${agoText(newest, nowMs)}`;
  let tone = 'ok';
  if (uncertain > 0) tone = 'warn';
  if (failed > 0 || !healthy) tone = 'error';
  if (!healthy) return { text: `Queue save failed · ${text}`, tone };
  if (jobs.length >= QUEUE_CAPACITY) return { text: `Queue full · ${text}`, tone: 'error' };
  return { text, tone };
}

const CONNECTION_TONES = {
  [STATUS_COLOURS.green]: 'ok',
  [STATUS_COLOURS.amber]: 'warn',
  [STATUS_COLOURS.red]: 'error',
};

// `connection`: { paired, brief, colour } as the Whatnot panel shows them,
// and `feed` ({ text, tone }) while a Whatnot account is connected: its
// order feed needs no extension, so its tone leads then.
export function connectionPart({ paired, brief, colour, feed = null }) {
  const tone = CONNECTION_TONES[colour] ?? 'muted';
  if (feed) {
    return { text: `Account ${feed.text} · ${paired ? 'Paired' : 'Not paired'} · Whatnot ${brief}`, tone: feed.tone };
  }
  return {
    text: `${paired ? 'Paired' : 'Not paired'} · Whatnot ${brief}`,
    tone: paired ? tone : tone === 'ok' ? 'warn' : tone,
  };
}

// The strip's four parts, left to right, with the panel each leads to.
export function stripParts(state, nowMs) {
  return [
    { key: 'auto-print', caption: 'Auto Print', target: 'auto-print', ...autoPrintPart(state.autoPrint) },
    { key: 'printer', caption: 'Printer', target: 'printer', ...printerPart(state.printer) },
    { key: 'orders', caption: 'Orders', target: 'queue', ...ordersPart(state.queue, nowMs) },
    { key: 'connection', caption: 'Extension & Whatnot', target: 'whatnot', ...connectionPart(state.connection) },
  ];
}
