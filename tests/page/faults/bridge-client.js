// A client of the order bridge that speaks raw bytes, as a test needs to: a
// request whose answer may never come (the application killed under it), a
// client that trickles its bytes, and one that says nothing at all.
import { connect } from 'node:net';

export const BRIDGE_PORT = 17841;

export function postRequest(route, key, body) {
  const payload = Buffer.from(body, 'utf8');
  return Buffer.concat([
    Buffer.from(
      `POST ${route} HTTP/1.1\r\nHost: 127.0.0.1:${BRIDGE_PORT}\r\nContent-Type: application/json\r\n` +
        `X-TVN-Pairing-Key: ${key}\r\nContent-Length: ${payload.length}\r\n\r\n`,
    ),
    payload,
  ]);
}

export function realOrdersRequest(key, orders) {
  return postRequest('/real-orders', key, JSON.stringify({ format: 'tvn-real-orders-v1', orders }));
}

// Reads an answer: { status, body } with the body parsed, or null when the
// connection ended without a whole answer.
export function parseAnswer(raw) {
  const text = raw.toString('utf8');
  const headEnd = text.indexOf('\r\n\r\n');
  const statusLine = /^HTTP\/1\.1 (\d{3}) /.exec(text);
  if (headEnd < 0 || !statusLine) return null;
  const length = /\r\nContent-Length: (\d+)\r\n/.exec(text.slice(0, headEnd + 2));
  const body = raw.subarray(Buffer.byteLength(text.slice(0, headEnd + 4)));
  if (!length || body.length !== Number(length[1])) return null;
  return { status: Number(statusLine[1]), body: JSON.parse(body.toString('utf8')) };
}

// Sends `request` on a new connection and resolves to the parsed answer, or to
// null when there was none (refused, reset, or closed without one). Never rejects.
export function exchange(request, { port = BRIDGE_PORT, limitMs = 30000 } = {}) {
  return new Promise((resolve) => {
    const chunks = [];
    const socket = connect({ host: '127.0.0.1', port });
    const finish = (answer) => {
      clearTimeout(timer);
      socket.destroy();
      resolve(answer);
    };
    const timer = setTimeout(() => finish(null), limitMs);
    socket.on('connect', () => socket.end(request));
    socket.on('data', (chunk) => chunks.push(chunk));
    socket.on('error', () => finish(null));
    socket.on('close', () => finish(parseAnswer(Buffer.concat(chunks))));
  });
}

// A client that connects and then writes `request` one byte every
// `intervalMs` until the server answers or closes, or until `giveUpAt`
// (a time in ms since 1970) has passed. Resolves to { answer, bytesSent,
// openMs, closedByServer }.
export function trickle(request, intervalMs, { port = BRIDGE_PORT, giveUpAt = Infinity } = {}) {
  return new Promise((resolve) => {
    const chunks = [];
    let sent = 0;
    let started;
    let ticker;
    let closedByServer = true;
    const socket = connect({ host: '127.0.0.1', port });
    const finish = () => {
      clearInterval(ticker);
      clearTimeout(limit);
      socket.destroy();
      resolve({
        answer: parseAnswer(Buffer.concat(chunks)),
        bytesSent: sent,
        openMs: Date.now() - started,
        closedByServer,
      });
    };
    const limit = setTimeout(
      () => {
        closedByServer = false;
        finish();
      },
      Math.min(giveUpAt - Date.now(), 2 ** 31 - 1),
    );
    socket.on('connect', () => {
      started = Date.now();
      ticker = setInterval(() => {
        if (sent < request.length) socket.write(request.subarray(sent, ++sent));
      }, intervalMs);
    });
    socket.on('data', (chunk) => chunks.push(chunk));
    socket.on('error', finish);
    socket.on('close', finish);
  });
}
