// The order feed against the Seller API's contract server and the real
// application: connecting the account, a live show's orders delivered once
// each through the bridge within the rate limit and through the API's
// faults, orders held for a missing scope, and the check after the show.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { readdir, readFile, rm, stat } from 'node:fs/promises';
import path from 'node:path';

import { eventually, launchParcelo, makeAppFolders, appFiles } from '../harness/harness.js';
import { invoke, orderFeedsOf, startSellerApi, takeRealOrders, TOKEN } from './seller-api.js';

const running = [];
after(async () => {
  for (const each of running.splice(0).reverse()) await each();
});

// Runs `body` with the contract server and cleans both up, also when it fails.
async function withSellerApi(body) {
  const api = await startSellerApi();
  const before = running.length;
  try {
    await body(api);
  } finally {
    for (const each of running.splice(before).reverse()) await each();
    await api.stop();
  }
}

// The application on its own folders, with its output collected.
async function startApp(api) {
  const dirs = await makeAppFolders();
  const launched = await launchParcelo(dirs, { env: api.env });
  const output = { text: '' };
  launched.child.stdout.on('data', (chunk) => (output.text += chunk));
  launched.child.stderr.on('data', (chunk) => (output.text += chunk));
  const app = { ...launched, dirs, files: appFiles(dirs), output };
  const stop = async () => {
    launched.child.kill('SIGTERM');
    await launched.ended;
    await rm(dirs.root, { recursive: true, force: true });
  };
  running.push(stop);
  app.stop = async () => {
    running.splice(running.indexOf(stop), 1);
    await stop();
  };
  return app;
}

async function filesUnder(folder) {
  const found = [];
  for (const entry of await readdir(folder, { withFileTypes: true, recursive: true })) {
    if (entry.isFile()) found.push(path.join(entry.parentPath ?? entry.path, entry.name));
  }
  return found;
}

async function filesHolding(folder, needle) {
  const holding = [];
  for (const file of await filesUnder(folder)) {
    if ((await readFile(file)).includes(needle)) holding.push(file);
  }
  return holding;
}

test('connecting checks the token with Whatnot and keeps it in its own file alone', async () => {
  await withSellerApi(async (api) => {
    api.server.addToken(TOKEN, { username: 'friday_breaks' });
    const app = await startApp(api);

    assert.equal((await invoke(app, 'whatnot_account_status')).body.connected, false);
    const refused = await invoke(app, 'connect_whatnot_account', { token: 'wn_pat_tk_wrong' });
    assert.equal(refused.status, 400);
    assert.equal(
      refused.body.error,
      'Whatnot did not accept this token: it is wrong, revoked or expired. Make a personal access token ' +
        'with read:orders, read:customers and read:shows in your Whatnot developer settings.',
    );
    api.server.fail(/users\/me/, 'cut');
    const cut = await invoke(app, 'connect_whatnot_account', { token: TOKEN });
    assert.match(
      cut.body.error,
      /^Whatnot could not be reached, so the token was not checked \(a network fault, not the token\)/,
    );
    const injected = await invoke(app, 'connect_whatnot_account', { token: `${TOKEN}\r\nX-Other: 1` });
    assert.match(injected.body.error, /^This is not a Whatnot token/);

    const connected = await invoke(app, 'connect_whatnot_account', { token: ` ${TOKEN}\n` });
    assert.deepEqual(connected.body, { username: 'friday_breaks', tokenStore: 'file' });
    const status = (await invoke(app, 'whatnot_account_status')).body;
    assert.equal(status.connected, true);
    assert.equal(status.username, 'friday_breaks');
    assert.equal(status.tokenHint, TOKEN.slice(-4));
    assert.equal(JSON.stringify(status).includes(TOKEN), false);

    const tokenFile = path.join(app.files.tolvane, 'whatnot-token');
    assert.equal((await stat(tokenFile)).mode & 0o777, 0o600);
    const [feed] = await eventually(async () => {
      const feeds = await orderFeedsOf(app.dirs.home);
      return feeds.length === 1 ? feeds : null;
    }, 'the order feed');
    assert.equal(feed.cmdline.includes(TOKEN), false);
    assert.equal(feed.environ.includes(TOKEN), false);
    // The feed has asked with the token; it went in a header, never a URL.
    await eventually(() => api.server.requests.some((entry) => entry.path.startsWith('/seller-api/rest/v2/shows')));
    assert.equal(
      api.server.requests.some((entry) => entry.path.includes(TOKEN)),
      false,
    );

    assert.deepEqual((await invoke(app, 'disconnect_whatnot_account')).body, { connected: false });
    await eventually(async () => (await orderFeedsOf(app.dirs.home)).length === 0, 'the feed to stop');
    assert.equal((await invoke(app, 'whatnot_account_status')).body.connected, false);
    assert.deepEqual(await filesHolding(app.dirs.root, TOKEN), []);
    await app.stop();
    assert.equal(app.output.text.includes(TOKEN), false);
  });
});

const RTL_BUYER = 'مريم_القاهرة';
const EMOJI_BUYER = 'card🦄queen✨';
const JAPANESE_TITLE = 'ポケモンカード'.repeat(15); // 315 bytes

test("a live show's orders reach the inbox once each, through faults and a burst, within the rate limit", async () => {
  await withSellerApi(async (api) => {
    const { server } = api;
    server.addToken(TOKEN);
    const show = server.addShow('Friday Night Breaks', { status: 'live' });
    const other = server.addShow('Last Week', { status: 'ended', createdAt: new Date(Date.now() - 120000) });
    const wanted = [
      server.addOrder({
        show,
        buyer: 'repeat_buyer',
        items: [{ title: 'Charizard', quantity: 2 }, { title: 'Sleeve' }],
      }),
      server.addOrder({ show, buyer: 'repeat_buyer', type: 'giveaway', items: [{ title: 'Pack' }] }),
      server.addOrder({ show, buyer: RTL_BUYER, items: [{ title: JAPANESE_TITLE }] }),
      server.addOrder({ show, buyer: EMOJI_BUYER }),
    ];
    const notDelivered = [
      server.addOrder({ show: other, buyer: 'elsewhere' }),
      server.addOrder({ show: null, buyer: 'shop_buyer' }),
      server.addOrder({ show, buyer: 'cancelled_buyer', status: 'cancelled' }),
    ];
    const app = await startApp(api);
    const taker = takeRealOrders(app);
    running.push(() => taker.stop());
    assert.equal((await invoke(app, 'connect_whatnot_account', { token: TOKEN })).status, 200);
    await eventually(() => wanted.every((order) => taker.received.has(order.id)), 'the first orders');

    // A burst of 100 that lands between two polls, followed through a 500, a
    // cut answer, a malformed one and a 429.
    const burst = [];
    for (let i = 0; i < 100; i++) burst.push(server.addOrder({ show, buyer: `burst_${i % 37}`, hidden: true }));
    server.fail(/\/orders\?limit=50$/, '500');
    server.fail(/\/orders\?limit=50&cursor=/, 'cut');
    server.fail(/\/items/, 'malformed');
    server.fail(/\/items/, '429');
    server.reveal(burst);
    await eventually(() => burst.every((order) => taker.received.has(order.id)), 'the burst');

    const records = taker.received;
    assert.deepEqual([...records.keys()].sort(), [...wanted, ...burst].map((order) => order.id).sort());
    for (const order of notDelivered) assert.equal(records.has(order.id), false);
    assert.deepEqual(
      [...records.values()].filter((record) => record.offered !== 1),
      [],
    );
    const [first, giveaway, japanese, emoji] = wanted.map((order) => records.get(order.id));
    assert.equal(first.item, 'Charizard × 2 + Sleeve');
    assert.equal(first.type, 'sale');
    assert.equal(first.createdAt, Date.parse(wanted[0].created_at));
    assert.equal(giveaway.type, 'giveaway');
    assert.equal(japanese.buyer, RTL_BUYER);
    assert.ok(Buffer.byteLength(japanese.item) <= 250 && japanese.item.endsWith('…'));
    assert.equal(emoji.buyer, EMOJI_BUYER);

    assert.ok(server.busiestSecond() <= 10, `busiest second held ${server.busiestSecond()} requests`);
    const itemAnswers = server.requests.filter((entry) => entry.path.includes('/items') && entry.status === 200);
    assert.equal(itemAnswers.length, wanted.length + burst.length, 'each order’s items asked for once');
    const status = (await invoke(app, 'whatnot_account_status')).body;
    assert.equal(status.show.title, 'Friday Night Breaks');
    assert.equal(status.ordersThisShow, wanted.length + burst.length);
    await taker.stop();
    await app.stop();
  });
});

test('orders without a buyer are held until a token that reads customers is connected', async () => {
  await withSellerApi(async (api) => {
    const { server } = api;
    const narrow = 'wn_pat_tk_withoutCustomers01';
    server.addToken(narrow, { scopes: ['read:orders', 'read:shows'] });
    server.addToken(TOKEN);
    const show = server.addShow('Sunday Singles', { status: 'live' });
    const orders = [server.addOrder({ show, buyer: 'hidden_one' }), server.addOrder({ show, buyer: 'hidden_two' })];
    const app = await startApp(api);
    const taker = takeRealOrders(app);
    running.push(() => taker.stop());
    await invoke(app, 'connect_whatnot_account', { token: narrow });
    const held = await eventually(async () => {
      const status = (await invoke(app, 'whatnot_account_status')).body;
      return status.heldOrders === 2 ? status : null;
    }, 'the orders to be held');
    assert.equal(held.missingScope, 'read:customers');
    assert.equal(taker.received.size, 0);

    await invoke(app, 'connect_whatnot_account', { token: TOKEN });
    await eventually(() => orders.every((order) => taker.received.has(order.id)), 'the held orders');
    assert.deepEqual(
      orders.map((order) => taker.received.get(order.id).buyer),
      ['hidden_one', 'hidden_two'],
    );
    assert.equal((await invoke(app, 'whatnot_account_status')).body.heldOrders, 0);
    await taker.stop();
    await app.stop();
  });
});

test('after the show the feed delivers what came late and notes what was cancelled', async () => {
  await withSellerApi(async (api) => {
    const { server } = api;
    server.addToken(TOKEN);
    const show = server.addShow('Friday Night Breaks', { status: 'live' });
    const sold = [server.addOrder({ show, buyer: 'a' }), server.addOrder({ show, buyer: 'b' })];
    const app = await startApp(api);
    const taker = takeRealOrders(app);
    running.push(() => taker.stop());
    await invoke(app, 'connect_whatnot_account', { token: TOKEN });
    await eventually(() => sold.every((order) => taker.received.has(order.id)), 'the show’s orders');

    // The show ends; one order shows up just then, and one is cancelled.
    let late = null;
    server.beforeAnswer(new RegExp(`/shows/${show.id}$`), () => {
      late = server.addOrder({ show, buyer: 'late', createdAt: new Date(Date.parse(sold[1].created_at) - 1000) });
      server.cancelOrder(sold[0]);
    });
    server.setShowStatus(show, 'ended');
    const status = await eventually(async () => {
      const answer = (await invoke(app, 'whatnot_account_status')).body;
      return answer.reconciliation ? answer : null;
    }, 'the check after the show');
    // The feed counts the late order delivered once the bridge has it; the
    // page's side takes it from the inbox a moment later.
    await eventually(() => taker.received.has(late.id), 'the late order taken in');
    assert.equal(status.reconciliation.title, 'Friday Night Breaks');
    assert.equal(status.reconciliation.deliveredAfterShow, 1);
    assert.deepEqual([...status.reconciliation.orderIds].sort(), [sold[1].id, late.id].sort());
    assert.deepEqual(status.cancelledOrderIds, [sold[0].id]);
    assert.equal(status.show.status, 'ended');
    await taker.stop();
    await app.stop();
  });
});
