// A test's Whatnot: the contract server with a CA of its own, the
// environment that points Parcelo's order feed at it, and the page's
// commands called the way the page calls them.
import { mkdtemp, rm } from 'node:fs/promises';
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
