import { test } from 'node:test';
import assert from 'node:assert/strict';

import {
  accountAlertCauses,
  accountView,
  afterShowText,
  feedBrief,
  markCancelledJobs,
  withCancellationMark,
} from '../../../assets/workflow/whatnot-account.js';
import { connectionPart } from '../../../assets/workflow/status-strip.js';
import { alertCauses } from '../../../assets/workflow/alerts.js';

const NOW = 1797697200000;

function status(fields = {}) {
  return {
    connected: true,
    username: 'friday_breaks',
    tokenHint: '0042',
    tokenStore: 'file',
    state: 'live',
    show: { id: 's1', title: 'Friday Night Breaks', status: 'live' },
    lastCheckAt: NOW - 3000,
    lastAnswerAt: NOW - 3000,
    ordersThisShow: 12,
    lastError: '',
    heldOrders: 0,
    rateLimitedSince: null,
    ...fields,
  };
}

test('the panel names the account, the live show, the last check, the orders and where the token is', () => {
  assert.deepEqual(accountView(status(), NOW), {
    connected: true,
    account: 'Connected as @friday_breaks',
    show: 'Live show: Friday Night Breaks',
    lastCheck: 'Last check: 3 s ago · Taking orders from the live show',
    orders: 'Orders taken this show: 12',
    store: 'Token …0042 is kept in ~/.tolvane/whatnot-token, readable by you alone.',
    error: '',
  });
  assert.equal(
    accountView(status({ tokenStore: 'keyring' }), NOW).store,
    'Token …0042 is kept in the desktop keyring.',
  );
  assert.equal(
    accountView(status({ lastError: 'Whatnot answered 503' }), NOW).error,
    'Last fault: Whatnot answered 503',
  );
  assert.equal(accountView({ connected: false }, NOW).account, 'Not connected');
  assert.equal(accountView(status({ show: null }), NOW).show, 'No live show');
});

test('the feed raises an alert for each of its causes, and none while all is well', () => {
  const keys = (fields) => accountAlertCauses(status(fields), NOW).map((cause) => cause.key.split(':')[0]);
  assert.deepEqual(keys({}), []);
  assert.deepEqual(keys({ state: 'token-refused' }), ['whatnot-token-refused']);
  assert.deepEqual(keys({ rateLimitedSince: NOW - 30000 }), []);
  assert.deepEqual(keys({ rateLimitedSince: NOW - 61000 }), ['whatnot-rate-limited']);
  assert.deepEqual(keys({ lastAnswerAt: NOW - 46000 }), ['whatnot-no-answer']);
  // No answer matters only during a live show.
  assert.deepEqual(keys({ lastAnswerAt: NOW - 46000, show: { id: 's1', title: 'x', status: 'ended' } }), []);
  const held = accountAlertCauses(status({ heldOrders: 3 }), NOW);
  assert.match(held[0].text, /^3 Whatnot order\(s\) held: the token lacks read:customers/);
  assert.deepEqual(accountAlertCauses({ connected: false, state: 'token-refused' }, NOW), []);
  // They reach the strip's alerts beside every other cause.
  const queue = { ready: true, healthy: true, jobs: [], waitingInInbox: { real: 0, simulated: 0 } };
  const causes = alertCauses({
    autoPrint: {},
    queue,
    printer: {},
    connection: { accountAlerts: accountAlertCauses(status({ state: 'token-refused' }), NOW) },
  });
  assert.deepEqual(
    causes.map((cause) => cause.key),
    ['whatnot-token-refused'],
  );
});

test("the strip's connection cell leads with the feed while an account is connected", () => {
  const extension = { paired: false, brief: 'disconnected', colour: null };
  assert.deepEqual(connectionPart({ ...extension, feed: feedBrief(status(), NOW) }), {
    text: 'Account feed live · 12 orders · Not paired · Whatnot disconnected',
    tone: 'ok',
  });
  assert.equal(feedBrief(status({ lastCheckAt: NOW - 120000 }), NOW).text, 'feed not reporting');
  assert.equal(feedBrief(status({ state: 'no-answer' }), NOW).tone, 'warn');
  assert.equal(feedBrief({ connected: false }, NOW), null);
  assert.equal(connectionPart(extension).text, 'Not paired · Whatnot disconnected');
});

test('after the show the outcome names the show and what is missing or came late', () => {
  const done = { showId: 's1', title: 'Friday Night Breaks', orderIds: ['1', '2', '3'], deliveredAfterShow: 0 };
  assert.equal(afterShowText(done, new Set(['1', '2', '3'])), 'All 3 orders of Friday Night Breaks have labels');
  assert.equal(
    afterShowText({ ...done, deliveredAfterShow: 2 }, new Set(['1', '2', '3'])),
    '2 orders of Friday Night Breaks arrived after the show and are in the queue',
  );
  assert.equal(
    afterShowText(done, new Set(['1'])),
    '2 of 3 orders of Friday Night Breaks have no label in the queue or the show history',
  );
  assert.equal(afterShowText(null, new Set()), '');
});

test('a cancelled order marks its jobs and reprint copies, and removes nothing', () => {
  const jobs = [
    { id: '647559331', status: 'submitted' },
    { id: 'copy', originalOrderId: '647559331', status: 'pending' },
    { id: '647559332', status: 'submitted' },
  ];
  assert.equal(markCancelledJobs(jobs, ['647559331']), true);
  assert.deepEqual(
    jobs.map((job) => job.whatnotCancelled === true),
    [true, true, false],
  );
  assert.equal(markCancelledJobs(jobs, ['647559331']), false);
  assert.equal(jobs.length, 3);
  assert.equal(withCancellationMark(jobs[0], 'Printed'), 'Printed · Cancelled on Whatnot: do not ship');
  assert.equal(withCancellationMark(jobs[2], 'Printed'), 'Printed');
});
