// A test's Whatnot: the contract server with a CA of its own, the
// environment that points Parcelo's order feed at it, and the page's
// commands called the way the page calls them.
import { mkdtemp, readdir, readFile, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';

import { startContractServer } from './contract-server.js';
import { makeTestCertificates } from './test-ca.js';

export const TOKEN = 'wn_pat_tk_contractTestToken0042';

export async function startSellerApi() {
  const folder = await mkdtemp(path.join(tmpdir(), 'parcelo-whatnot-'));
  const certificates = await makeTestCertificates(folder);
  const server = await startContractServer(certificates);
  return {
    server,
    caFile: certificates.caFile,
    // No session bus: the token goes to its file unless a test gives one.
    env: { PARCELO_WHATNOT_API: server.base, PARCELO_WHATNOT_API_CA: certificates.caFile },
    async stop() {
      await server.close();
      await rm(folder, { recursive: true, force: true });
    },
  };
}

// What the page does with the real inbox, without a page: drains it and
// acknowledges every order at once. `received` maps each order id to the
// record and counts how often the inbox offered it after it was taken.
export function takeRealOrders(app) {
  const received = new Map();
  let stopped = false;
  const running = (async () => {
    while (!stopped) {
      try {
        const { body: pending } = await invoke(app, 'drain_real_orders');
        if (Array.isArray(pending) && pending.length > 0) {
          for (const order of pending) {
            const seen = received.get(order.orderId);
            received.set(order.orderId, { ...order, offered: (seen?.offered ?? 0) + 1 });
          }
          await invoke(app, 'acknowledge_real_orders', { ids: pending.map((order) => order.orderId) });
        }
      } catch {
        // The application is stopping; the next look, if any, tries again.
      }
      await new Promise((resolve) => setTimeout(resolve, 200));
    }
  })();
  return {
    received,
    async stop() {
      stopped = true;
      await running;
    },
  };
}

// The running order feeds of the application whose HOME is `home`, from
// /proc, with their command lines and environments.
export async function orderFeedsOf(home) {
  const feeds = [];
  for (const pid of await readdir('/proc')) {
    if (!/^\d+$/.test(pid)) continue;
    try {
      const cmdline = await readFile(`/proc/${pid}/cmdline`, 'utf8');
      if (!cmdline.includes('parcelo-whatnot-orders')) continue;
      const environ = await readFile(`/proc/${pid}/environ`, 'utf8');
      if (!environ.split('\0').includes(`HOME=${home}`)) continue;
      feeds.push({ pid: Number(pid), cmdline, environ });
    } catch {
      // Gone meanwhile.
    }
  }
  return feeds;
}

// A native command through the headless page server: { status, body }, the
// body the answer or { error }.
export async function invoke(app, command, args = {}) {
  const { origin, searchParams } = new URL(app.url);
  const response = await fetch(`${origin}/__parcelo/invoke/${command}`, {
    method: 'POST',
    headers: { 'X-Parcelo-Token': searchParams.get('token'), 'Content-Type': 'application/json' },
    body: JSON.stringify(args),
  });
  return { status: response.status, body: JSON.parse(await response.text()) };
}
