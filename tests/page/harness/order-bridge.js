// The browser extension's side of the loopback order bridge, and readers of
// the files the application keeps, for tests that follow an order's road.
import { request } from 'node:http';
import { readFile } from 'node:fs/promises';
import { eventually } from './harness.js';

export const BRIDGE_PORT = 17841;

// POSTs to the bridge as the extension does (no Origin header: a tool on
// this machine). Resolves to { status, body }.
export function postToBridge(route, { key, body } = {}) {
  const payload = body === undefined ? '' : JSON.stringify(body);
  return new Promise((resolve, reject) => {
    const outgoing = request(
      {
        host: '127.0.0.1',
        port: BRIDGE_PORT,
        method: 'POST',
        path: route,
        headers: {
          'Content-Type': 'application/json',
          'Content-Length': Buffer.byteLength(payload),
          ...(key ? { 'X-TVN-Pairing-Key': key } : {}),
        },
      },
      (response) => {
        let text = '';
        response.setEncoding('utf8');
        response.on('data', (chunk) => {
          text += chunk;
        });
        response.on('end', () => resolve({ status: response.statusCode, body: JSON.parse(text) }));
      },
    );
    outgoing.on('error', reject);
    outgoing.end(payload);
  });
}

export async function pairingKey(files) {
  return (await readFile(files.pairingKey, 'utf8')).trim();
}

// A valid real order: an id of 8 to 20 digits, a buyer and an item.
export function realOrder(number, fields = {}) {
  return {
    orderId: String(40000000 + number),
    buyer: `Buyer ${number}`,
    item: `Lot ${number}`,
    type: 'sale',
    createdAt: 1765700000000 + number * 1000,
    ...fields,
  };
}

// Delivers real orders; fails the test unless the bridge took them all.
export async function deliverRealOrders(key, orders) {
  const answer = await postToBridge('/real-orders', { key, body: { format: 'tvn-real-orders-v1', orders } });
  if (answer.status !== 200 || answer.body.accepted !== orders.length) {
    throw new Error(`The bridge did not take the orders: ${answer.status} ${JSON.stringify(answer.body)}`);
  }
  return answer;
}

export async function readJsonFile(file) {
  return JSON.parse(await readFile(file, 'utf8'));
}

// The real inbox as ids: what is still pending and what was acknowledged.
export async function realInbox(files) {
  const inbox = await readJsonFile(files.realInbox);
  return { pending: inbox.pending.map((order) => order.orderId), acknowledged: inbox.acknowledged };
}

export async function storedQueue(files) {
  const stored = await readJsonFile(files.queue);
  return { revision: stored.revision, jobs: stored.jobs, byId: new Map(stored.jobs.map((job) => [job.id, job])) };
}

// The job `id` as the queue file holds it once `check` holds for it. The page
// shows a print's outcome before the save that records it has landed, and any
// redraw may show the state in memory, so a test waits for the file itself.
export function savedJob(files, id, check, what, options = {}) {
  return eventually(
    async () => {
      const job = (await storedQueue(files)).byId.get(id);
      return job && check(job) ? job : null;
    },
    what,
    options,
  );
}
