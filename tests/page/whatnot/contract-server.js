// Whatnot's Seller API as its reference describes it, served over HTTPS with
// a certificate from a test CA: users/me, shows, orders and their items, with
// paging (limit, cursor, reverse, next_cursor), the rate limit of 10 requests
// a second with 429 and Retry-After, 401 problem documents, and faults a test
// asks for (5xx, slow, cut and malformed answers). Tests script the seller's
// show through the returned object and read back every request it saw.
import { createServer } from 'node:https';
import { randomUUID } from 'node:crypto';

const PROBLEM = 'application/problem+json';
const RATE_LIMIT = 10;

function problem(status, type, title, extra = {}) {
  return { status, type: PROBLEM, body: { type, title, status, detail: title, ...extra } };
}

function money(amount) {
  return { amount: amount.toFixed(2), currency: 'USD' };
}

// A list page as the API writes one. Cursors are opaque to the client; here
// they are the offset of the next element.
function listPage(elements, query) {
  const limitText = query.get('limit');
  const limit = limitText === null ? 10 : Number(limitText);
  if (!Number.isInteger(limit) || limit < 1 || limit > 50) {
    return problem(400, 'invalid-parameter', 'limit must be from 1 to 50', { param: 'limit' });
  }
  const reverse = query.get('reverse') !== 'false';
  const ordered = reverse ? [...elements].reverse() : elements;
  const cursor = query.get('cursor');
  const start = cursor === null ? 0 : Number(Buffer.from(cursor, 'base64url').toString());
  if (!Number.isInteger(start) || start < 0) {
    return problem(400, 'invalid-parameter', 'cursor is not valid', { param: 'cursor' });
  }
  const data = ordered.slice(start, start + limit);
  const next = start + limit < ordered.length ? Buffer.from(String(start + limit)).toString('base64url') : null;
  return { status: 200, body: { data, next_cursor: next } };
}

export async function startContractServer({ key, cert } = {}) {
  // token -> { user, scopes, revoked }
  const tokens = new Map();
  const shows = [];
  // Oldest first, as placed.
  const orders = [];
  const itemsByOrder = new Map();
  const requests = [];
  // Faults to answer with, in turn, for requests whose path matches.
  const faults = [];
  // One-off actions run just before a matching request is answered.
  const hooks = [];
  const counted = new Map();
  let nextOrderId = 647559331;

  function take(request, url) {
    const index = faults.findIndex((fault) => fault.match.test(url.pathname + url.search));
    if (index < 0) return null;
    const fault = faults[index];
    if (--fault.times <= 0) faults.splice(index, 1);
    return fault.kind;
  }

  function orderView(order, scopes) {
    const { hidden, ...view } = order;
    void hidden;
    return { ...view, buyer: scopes.has('read:customers') ? order.buyer : null };
  }

  function route(method, url, account) {
    const parts = url.pathname
      .replace(/^\/seller-api\/rest\/v2/, '')
      .split('/')
      .filter(Boolean);
    const visible = orders.filter((order) => !order.hidden);
    if (method !== 'GET') return problem(405, 'method-not-allowed', 'Method not allowed');
    if (parts.length === 2 && parts[0] === 'users' && parts[1] === 'me') {
      return { status: 200, body: account.user };
    }
    if (parts[0] === 'shows') {
      if (!account.scopes.has('read:shows')) {
        return problem(403, 'missing-scope', 'Missing scope', { required_scopes: ['read:shows'] });
      }
      if (parts.length === 1) {
        const status = url.searchParams.get('status') ?? 'scheduled';
        return listPage(
          shows.filter((show) => show.status === status),
          url.searchParams,
        );
      }
      const show = shows.find((candidate) => candidate.id === parts[1]);
      return show ? { status: 200, body: show } : problem(404, 'show-not-found', 'Show not found');
    }
    if (parts[0] === 'orders') {
      if (!account.scopes.has('read:orders')) {
        return problem(403, 'missing-scope', 'Missing scope', { required_scopes: ['read:orders'] });
      }
      if (parts.length === 1) {
        return listPage(
          visible.map((order) => orderView(order, account.scopes)),
          url.searchParams,
        );
      }
      const order = visible.find((candidate) => candidate.id === parts[1]);
      if (!order) return problem(404, 'order-not-found', 'Order not found');
      if (parts.length === 2) return { status: 200, body: orderView(order, account.scopes) };
      if (parts.length === 3 && parts[2] === 'items') {
        return listPage(itemsByOrder.get(order.id) ?? [], url.searchParams);
      }
    }
    return problem(404, 'not-found', 'Not found');
  }

  function send(response, { status, type = 'application/json', body, headers = {} }) {
    const text = JSON.stringify(body);
    response.writeHead(status, { 'Content-Type': type, 'Content-Length': Buffer.byteLength(text), ...headers });
    response.end(text);
  }

  const server = createServer({ key, cert }, (request, response) => {
    const url = new URL(request.url, 'https://127.0.0.1');
    const at = Date.now();
    const authorization = request.headers.authorization ?? '';
    const token = authorization.startsWith('Bearer ') ? authorization.slice(7) : null;
    const entry = { at, method: request.method, path: url.pathname + url.search, token, status: 0 };
    requests.push(entry);
    const answer = (reply) => {
      entry.status = reply.status;
      send(response, reply);
    };
    const account = token === null ? undefined : tokens.get(token);
    if (!account || account.revoked) {
      answer(problem(401, 'unauthorized', 'The token is wrong, revoked or expired'));
      entry.type = PROBLEM;
      return;
    }
    // Counted per calendar second, as the server's RateLimit headers say.
    const second = Math.floor(at / 1000);
    const count = (counted.get(second) ?? 0) + 1;
    counted.set(second, count);
    const limitHeaders = {
      'RateLimit-Limit': `${RATE_LIMIT}, ${RATE_LIMIT};w=1`,
      'RateLimit-Remaining': String(Math.max(0, RATE_LIMIT - count)),
      'RateLimit-Reset': '1',
    };
    const fault = take(request, url);
    if (count > RATE_LIMIT || fault === '429') {
      answer({
        ...problem(429, 'rate-limited', 'Rate limit exceeded'),
        type: PROBLEM,
        headers: { ...limitHeaders, 'Retry-After': '1' },
      });
      return;
    }
    if (fault === '500' || fault === '503') {
      answer({ ...problem(Number(fault), 'server-error', 'Server error'), type: PROBLEM });
      return;
    }
    if (fault === 'cut') {
      entry.status = 'cut';
      response.writeHead(200, { 'Content-Type': 'application/json', 'Content-Length': 1000 });
      response.write('{"data": [');
      setTimeout(() => response.socket?.destroy(), 20);
      return;
    }
    if (fault === 'malformed') {
      entry.status = 'malformed';
      response.writeHead(200, { 'Content-Type': 'application/json' });
      response.end('{"data": [{"id": "1"');
      return;
    }
    const hook = hooks.findIndex((each) => each.match.test(url.pathname + url.search));
    if (hook >= 0) hooks.splice(hook, 1)[0].action();
    const reply = route(request.method, url, account);
    if (reply.status !== 200) reply.type = PROBLEM;
    reply.headers = limitHeaders;
    if (fault === 'slow') {
      setTimeout(() => answer(reply), 20000);
      return;
    }
    answer(reply);
  });
  server.keepAliveTimeout = 5000;
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const base = `https://127.0.0.1:${server.address().port}/seller-api/rest/v2`;

  return {
    base,
    requests,
    addToken(token, { username = 'friday_breaks', scopes = ['read:orders', 'read:customers', 'read:shows'] } = {}) {
      tokens.set(token, {
        user: {
          id: 'user-1',
          username,
          display_name: username,
          seller_currency: 'USD',
          country_code: 'US',
          can_go_live: true,
          image: null,
        },
        scopes: new Set(scopes),
        revoked: false,
      });
    },
    revokeToken(token) {
      tokens.get(token).revoked = true;
    },
    addShow(title, { status = 'scheduled', createdAt = new Date(Date.now() - 60000) } = {}) {
      const show = {
        id: randomUUID(),
        title,
        url: 'https://www.whatnot.com/live/test',
        description: '',
        status,
        visibility: 'public',
        scheduled_start_at: new Date(Date.now() + 3600000).toISOString(),
        ended_at: null,
        thumbnail: null,
        created_at: createdAt.toISOString(),
        updated_at: new Date().toISOString(),
      };
      shows.push(show);
      return show;
    },
    setShowStatus(show, status) {
      show.status = status;
      show.updated_at = new Date().toISOString();
      if (status === 'ended') show.ended_at = show.updated_at;
    },
    // A sale: an order with its items, visible from now on. `titles` are
    // the items' titles, each { title, quantity }.
    addOrder({
      show = null,
      buyer = 'buyer',
      items = [{ title: 'Lot', quantity: 1 }],
      type = 'auction',
      status = 'pending_fulfillment',
      createdAt = new Date(),
      hidden = false,
    } = {}) {
      const id = String(nextOrderId++);
      const order = {
        id,
        url: `https://www.whatnot.com/order/${id}`,
        status,
        show_id: show?.id ?? null,
        transaction_type: type,
        buyer: buyer === null ? null : { id: `buyer-${buyer}`, username: buyer, display_name: buyer },
        amounts: { subtotal: money(5), shipping: money(4), tax: null, applied_discount: null, total: money(9) },
        created_at: createdAt.toISOString(),
        updated_at: createdAt.toISOString(),
        cancelled_at: null,
        hidden,
      };
      orders.push(order);
      itemsByOrder.set(
        id,
        items.map((item, index) => ({
          id: `${id}-${index}`,
          order_id: id,
          product_id: `product-${id}-${index}`,
          variant_id: null,
          product_external_id: null,
          variant_external_id: null,
          purchased_item: { title: item.title, description: '', sku: null },
          quantity: item.quantity ?? 1,
          unit_price: money(5),
          price_includes_tax: false,
          shipment_id: null,
        })),
      );
      return order;
    },
    // Makes orders added with `hidden` visible all at once: a burst that
    // lands between two polls.
    reveal(list) {
      for (const order of list) order.hidden = false;
    },
    cancelOrder(order) {
      order.status = 'cancelled';
      order.cancelled_at = new Date().toISOString();
      order.updated_at = order.cancelled_at;
    },
    // The next `times` requests whose path and query match `match` get
    // `kind`: '429', '500', '503', 'cut', 'malformed' or 'slow'.
    fail(match, kind, times = 1) {
      faults.push({ match, kind, times });
    },
    // Runs `action` once, just before the next request matching `match` is
    // answered: what changes at that moment is in its answer.
    beforeAnswer(match, action) {
      hooks.push({ match, action });
    },
    // The most requests the server counted in any one calendar second.
    busiestSecond() {
      let most = 0;
      const perSecond = new Map();
      for (const entry of requests) {
        if (entry.status === 401) continue;
        const second = Math.floor(entry.at / 1000);
        const count = (perSecond.get(second) ?? 0) + 1;
        perSecond.set(second, count);
        most = Math.max(most, count);
      }
      return most;
    },
    close() {
      server.closeAllConnections();
      return new Promise((resolve) => server.close(resolve));
    },
  };
}
