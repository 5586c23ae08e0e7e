// The order bridge under load from many clients at once, beside a client
// that trickles one byte every two seconds and one that connects and says
// nothing: every well-formed request gets its exact answer, and neither
// slow client holds anyone else's answer up. Prints requests answered per
// second and the longest wait; the bound on the wait only tells "served
// beside the slow clients" from "served after them" (their connections
// last 3 and 5 seconds).
import { test, after } from 'node:test';
import assert from 'node:assert/strict';

import { startParcelo } from '../harness/harness.js';
import { pairingKey, realOrder } from '../harness/order-bridge.js';
import { exchange, postRequest, realOrdersRequest, trickle } from './bridge-client.js';

const CLIENTS = 20;
const DURATION_MS = 20000;
const TRICKLE_INTERVAL_MS = 2000;
const LONGEST_ACCEPTABLE_WAIT_MS = 2500;
// New orders for the whole run, well inside the inbox ledger's 20000 ids;
// beyond it the clients redeliver instead.
const NEW_ORDER_BUDGET = 8000;

const running = [];
after(async () => {
  for (const each of running) await each.stop();
});

// The page's side of the inbox, without a page: take what is pending and
// acknowledge it, so that the inbox never fills up.
async function invoke(app, command, args = {}) {
  const { origin, searchParams } = new URL(app.url);
  const response = await fetch(`${origin}/__parcelo/invoke/${command}`, {
    method: 'POST',
    headers: { 'X-Parcelo-Token': searchParams.get('token'), 'Content-Type': 'application/json' },
    body: JSON.stringify(args),
  });
  const text = await response.text();
  assert.equal(response.status, 200, `${command}: ${text}`);
  return JSON.parse(text);
}

function acknowledgeUntil(app, done) {
  return (async () => {
    let acknowledged = 0;
    while (!done()) {
      const pending = await invoke(app, 'drain_real_orders');
      if (pending.length > 0) {
        await invoke(app, 'acknowledge_real_orders', { ids: pending.map((order) => order.orderId) });
        acknowledged += pending.length;
      }
      await new Promise((resolve) => setTimeout(resolve, 200));
    }
    return acknowledged;
  })();
}

// The requests one client cycles through, each with the answer it must get.
function requestCycle(key, client, budget) {
  let next = 0;
  let lastBatch = null;
  const ok = (message, accepted = 0) => ({ status: 200, body: { ok: true, message, accepted } });
  const refused = (status, message) => ({ status, body: { ok: false, message, accepted: 0 } });
  const kinds = [
    () => {
      const count = 1 + (next % 3);
      if (lastBatch && budget.left < count) return kinds[1]();
      budget.left -= count;
      lastBatch = Array.from({ length: count }, (_, i) => realOrder(client * 100000 + next * 3 + i));
      return [
        realOrdersRequest(key, lastBatch),
        ok('Orders durably accepted; awaiting desktop acknowledgement', count),
      ];
    },
    () => [realOrdersRequest(key, lastBatch), ok('Orders durably accepted; awaiting desktop acknowledgement', 0)],
    () => [
      Buffer.from(
        'OPTIONS /real-orders HTTP/1.1\r\nOrigin: chrome-extension://abcdefghijklmnopabcdefghijklmnop\r\n\r\n',
      ),
      ok('Preflight accepted'),
    ],
    () => [postRequest('/pairing', key, ''), ok('Pairing verified')],
    () => [
      postRequest('/real-orders', 'not-the-key', '{}'),
      refused(401, 'Pairing required. Enter the desktop pairing key in the extension.'),
    ],
    () => [postRequest('/real-orders', key, '{"format":"tvn-real-orders-v1","orders":['), refused(400, 'Invalid JSON')],
  ];
  return () => kinds[next++ % kinds.length]();
}

test('twenty clients are served beside a trickling and a silent client', async () => {
  const app = await startParcelo();
  running.push(app);
  const key = await pairingKey(app.files);
  const started = Date.now();
  const over = () => Date.now() - started >= DURATION_MS;

  // Each slow connection is given up by the client once the run is over and
  // the server has had ample time to close it.
  const slowClient = async (request, intervalMs) => {
    const connections = [];
    const giveUpAt = started + DURATION_MS + 8000;
    while (!over()) connections.push(await trickle(request, intervalMs, { giveUpAt }));
    return connections;
  };
  // A pairing request would need minutes at this pace; the request's
  // deadline ends it long before.
  const trickler = slowClient(postRequest('/pairing', key, ''), TRICKLE_INTERVAL_MS);
  const silent = slowClient(Buffer.alloc(0), TRICKLE_INTERVAL_MS);
  const acknowledger = acknowledgeUntil(app, over);

  const waits = [];
  const wrong = [];
  const budget = { left: NEW_ORDER_BUDGET };
  await Promise.all(
    Array.from({ length: CLIENTS }, async (_, client) => {
      const nextRequest = requestCycle(key, client + 1, budget);
      while (!over()) {
        const [request, expected] = nextRequest();
        const sentAt = Date.now();
        const answer = await exchange(request, { limitMs: 15000 });
        waits.push(Date.now() - sentAt);
        try {
          assert.deepEqual(answer, expected);
        } catch {
          wrong.push({ expected, answer });
        }
      }
    }),
  );
  const elapsed = (Date.now() - started) / 1000;
  const [trickled, silences, acknowledged] = await Promise.all([trickler, silent, acknowledger]);

  const longest = Math.max(...waits);
  const sorted = [...waits].sort((a, b) => a - b);
  console.log(
    `bridge load: ${waits.length} requests from ${CLIENTS} clients in ${elapsed.toFixed(1)} s, ` +
      `${(waits.length / elapsed).toFixed(0)} answered/s; wait median ${sorted[sorted.length >> 1]} ms, ` +
      `99th percentile ${sorted[Math.floor(sorted.length * 0.99)]} ms, longest ${longest} ms; ` +
      `${acknowledged} orders acknowledged; trickling connections closed after ` +
      `${trickled.map((each) => each.openMs).join(', ')} ms; silent ones after ${silences.map((each) => each.openMs).join(', ')} ms`,
  );

  assert.deepEqual(wrong.slice(0, 5), [], `${wrong.length} of ${waits.length} answers were wrong`);
  for (const each of [...trickled, ...silences]) {
    assert.ok(
      each.closedByServer && each.answer === null,
      `a request that never completed is closed without an answer: ${JSON.stringify(each)}`,
    );
  }
  // The trickler's bytes came steadily, so only the request's own deadline ended it.
  assert.ok(
    trickled.every((each) => each.bytesSent >= 2 && each.bytesSent < 5),
    JSON.stringify(trickled),
  );
  assert.ok(longest < LONGEST_ACCEPTABLE_WAIT_MS, `the longest wait was ${longest} ms`);
});
