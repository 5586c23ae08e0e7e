// The "Whatnot account" panel's logic: the order feed's report turned into
// the panel's lines, the status strip's word for the feed, the alerts the
// feed can raise, the outcome after a show, and the marks on jobs whose
// orders were cancelled on Whatnot after their label was made.

export const ACCOUNT_PERIOD_MS = 5000;
const NO_ANSWER_ALERT_MS = 45000;
const RATE_LIMIT_ALERT_MS = 60000;
// The feed rewrites its report at least every 15 s; one much older means the
// feed is not running.
const REPORT_STALE_MS = 60000;

export const CANCELLED_ON_WHATNOT = 'Cancelled on Whatnot: do not ship';

const STATE_WORDS = {
  starting: 'Starting…',
  'waiting-for-show': 'Waiting for a live show',
  live: 'Taking orders from the live show',
  'after-show': 'Checking the show’s orders',
  'rate-limited': 'Whatnot asked Parcelo to slow down',
  'no-answer': 'Whatnot is not answering',
  'token-refused': 'Whatnot refused the token',
  'missing-scope': 'The token lacks a scope',
  'bridge-unavailable': 'Waiting for Parcelo’s order bridge',
};

function ageText(thenMs, nowMs) {
  if (typeof thenMs !== 'number' || !Number.isFinite(thenMs)) return 'never';
  const seconds = Math.max(0, Math.round((nowMs - thenMs) / 1000));
  if (seconds < 60) return `${seconds} s ago`;
  return `${Math.floor(seconds / 60)} min ago`;
}

function isLive(status) {
  return status?.show?.status === 'live';
}

// The panel's lines. `status` is the answer of `whatnot_account_status`.
export function accountView(status, nowMs) {
  if (!status?.connected) {
    return {
      connected: false,
      account: 'Not connected',
      show: '',
      lastCheck: '',
      orders: '',
      store: '',
      error: '',
    };
  }
  const show = status.show;
  let showLine = 'No live show';
  if (show && isLive(status)) showLine = `Live show: ${show.title || 'untitled'}`;
  else if (show) showLine = `Last show: ${show.title || 'untitled'} (${show.status})`;
  return {
    connected: true,
    account: `Connected as @${status.username ?? ''}`,
    show: showLine,
    lastCheck: `Last check: ${ageText(status.lastCheckAt, nowMs)} · ${STATE_WORDS[status.state] ?? status.state}`,
    orders: `Orders taken this show: ${status.ordersThisShow ?? 0}`,
    store:
      status.tokenStore === 'keyring'
        ? `Token …${status.tokenHint ?? ''} is kept in the desktop keyring.`
        : `Token …${status.tokenHint ?? ''} is kept in ~/.tolvane/whatnot-token, readable by you alone.`,
    error: status.lastError ? `Last fault: ${status.lastError}` : '',
  };
}

// The feed in a word or two for the status strip; null without an account.
export function feedBrief(status, nowMs) {
  if (!status?.connected) return null;
  const stale = typeof status.lastCheckAt !== 'number' || nowMs - status.lastCheckAt > REPORT_STALE_MS;
  if (stale) return { text: 'feed not reporting', tone: 'error' };
  if (status.state === 'token-refused' || status.state === 'missing-scope') {
    return { text: 'feed stopped: token', tone: 'error' };
  }
  if (status.state === 'no-answer' || status.state === 'rate-limited' || status.state === 'bridge-unavailable') {
    return { text: 'feed retrying', tone: 'warn' };
  }
  if (isLive(status)) return { text: `feed live · ${status.ordersThisShow ?? 0} orders`, tone: 'ok' };
  return { text: 'feed waiting for a show', tone: 'ok' };
}

// The alerts of the feed, each with a key naming this occurrence.
export function accountAlertCauses(status, nowMs) {
  if (!status?.connected) return [];
  const causes = [];
  if (status.state === 'token-refused') {
    causes.push({
      key: 'whatnot-token-refused',
      text: 'Whatnot refused the account token (wrong, revoked or expired): orders are not being taken. Connect a new token.',
    });
  }
  if (typeof status.rateLimitedSince === 'number' && nowMs - status.rateLimitedSince > RATE_LIMIT_ALERT_MS) {
    causes.push({
      key: `whatnot-rate-limited:${status.rateLimitedSince}`,
      text: 'Whatnot has been slowing Parcelo down for over a minute: orders may arrive late.',
    });
  }
  const lastAnswer = typeof status.lastAnswerAt === 'number' ? status.lastAnswerAt : status.lastCheckAt;
  if (isLive(status) && typeof lastAnswer === 'number' && nowMs - lastAnswer > NO_ANSWER_ALERT_MS) {
    causes.push({
      key: `whatnot-no-answer:${lastAnswer}`,
      text: 'No answer from Whatnot for 45 s during your live show: new orders are not reaching Parcelo.',
    });
  }
  if ((status.heldOrders ?? 0) > 0) {
    causes.push({
      key: `whatnot-held:${status.heldOrders}`,
      text:
        `${status.heldOrders} Whatnot order(s) held: the token lacks read:customers, so buyers are unknown. ` +
        'Connect a token with read:customers and they will print.',
    });
  }
  return causes;
}

// The outcome after a show, once the feed has checked its orders against
// what the queue and the show history hold (`labelled`, a set of order ids).
export function afterShowText(reconciliation, labelled) {
  if (!reconciliation || !Array.isArray(reconciliation.orderIds)) return '';
  const title = reconciliation.title || 'the show';
  const total = reconciliation.orderIds.length;
  const late = reconciliation.deliveredAfterShow ?? 0;
  const missing = reconciliation.orderIds.filter((id) => !labelled.has(id)).length;
  if (late > 0) return `${late} orders of ${title} arrived after the show and are in the queue`;
  if (missing > 0) return `${missing} of ${total} orders of ${title} have no label in the queue or the show history`;
  return `All ${total} orders of ${title} have labels`;
}

// A job's state as a row shows it, with the mark of a cancelled order.
export function withCancellationMark(job, stateText) {
  return job?.whatnotCancelled === true ? `${stateText} · ${CANCELLED_ON_WHATNOT}` : stateText;
}

// Marks the jobs of cancelled orders; answers whether any job changed.
// Nothing is removed: the seller decides what to do with the label.
export function markCancelledJobs(jobs, cancelledIds) {
  const cancelled = new Set(cancelledIds ?? []);
  let changed = false;
  for (const job of jobs) {
    const id = job.originalOrderId || job.id;
    if (cancelled.has(id) && job.whatnotCancelled !== true) {
      job.whatnotCancelled = true;
      changed = true;
    }
  }
  return changed;
}
