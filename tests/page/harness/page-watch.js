// Helpers that read the operator page as the operator sees it, and record
// what passes by too quickly to be seen at one moment.

// Every text the queue status line shows and every state a queue row takes,
// in order, from the moment this is installed.
export async function recordQueueChanges(page) {
  await page.evaluate(() => {
    window.__statusHistory = [document.getElementById('queue-status').textContent];
    window.__rowStates = {};
    new MutationObserver(() => {
      window.__statusHistory.push(document.getElementById('queue-status').textContent);
    }).observe(document.getElementById('queue-status'), { childList: true, characterData: true, subtree: true });
    const noteRows = () => {
      for (const row of document.querySelectorAll('#sales .sale-row')) {
        const states = (window.__rowStates[row.dataset.jobId] ??= []);
        const state = `${row.dataset.status}:${row.querySelector('.sale-state').textContent}`;
        if (states[states.length - 1] !== state) states.push(state);
      }
    };
    noteRows();
    new MutationObserver(noteRows).observe(document.getElementById('sales'), { childList: true, subtree: true });
  });
}

export const statusHistory = (page) => page.evaluate(() => window.__statusHistory);
export const rowStates = (page, id) => page.evaluate((jobId) => window.__rowStates[jobId] ?? [], id);

export const queueStatus = (page) => page.textContent('#queue-status');

export function row(page, id) {
  return page.locator(`#sales .sale-row[data-job-id=${JSON.stringify(id)}]`);
}

// What a row shows: buyer, the two detail lines, the state and its buttons.
export async function rowView(page, id) {
  return page.evaluate((jobId) => {
    const element = [...document.querySelectorAll('#sales .sale-row')].find((each) => each.dataset.jobId === jobId);
    if (!element) return null;
    return {
      buyer: element.querySelector('.sale-buyer').textContent,
      item: element.querySelector('.sale-item').textContent,
      order: element.querySelector('.sale-order').textContent,
      state: element.querySelector('.sale-state').textContent,
      actions: [...element.querySelectorAll('.sale-actions button')].map((button) => button.textContent),
    };
  }, id);
}

export async function waitForRowState(page, id, state) {
  await page.waitForFunction(
    ([jobId, wanted]) => {
      const element = [...document.querySelectorAll('#sales .sale-row')].find((each) => each.dataset.jobId === jobId);
      return element?.querySelector('.sale-state').textContent === wanted;
    },
    [id, state],
  );
}

export async function clickRowAction(page, id, action) {
  await row(page, id).locator('.sale-actions button', { hasText: action }).first().click();
}

// Waits until the element's text is `wanted`, or matches it when a RegExp.
export async function waitForText(page, selector, wanted) {
  const pattern = wanted instanceof RegExp ? { source: wanted.source, flags: wanted.flags } : null;
  await page.waitForFunction(
    ([css, text, match]) => {
      const element = document.querySelector(css);
      if (!element) return false;
      return match ? new RegExp(match.source, match.flags).test(element.textContent) : element.textContent === text;
    },
    [selector, pattern ? null : wanted, pattern],
  );
}

export async function waitForQueueReady(page) {
  await page.waitForFunction(() => window.parceloNativeQueue?.snapshot().ready === true);
}

// Native commands the page has sent and not yet had answered.
export function trackNativeCalls(page) {
  const open = new Set();
  const isCommand = (request) => request.url().includes('/__parcelo/invoke/');
  page.on('request', (request) => {
    if (isCommand(request)) open.add(request);
  });
  for (const event of ['requestfinished', 'requestfailed']) page.on(event, (request) => open.delete(request));
  return {
    // Resolves once no command has been open for a few looks in a row; a
    // command answered may start the next one of a chain.
    async settled() {
      for (let quiet = 0; quiet < 5;) {
        await new Promise((resolve) => setTimeout(resolve, 50));
        quiet = open.size === 0 ? quiet + 1 : 0;
      }
    },
  };
}

// Stops the page's timers (its clock must be installed before it loaded)
// and waits for whatever they had already started. The pause is set a little
// ahead of the page's time: its clock keeps running while the answer travels
// back, and a pause in the past is refused.
export async function stopPageTimers(page, calls) {
  await page.clock.pauseAt(await page.evaluate(() => Date.now() + 250));
  await calls.settled();
}

// Lets the page show desktop notifications, as the window does for its own
// page, and records every alert tone (each oscillator started) and every
// notification the page asks for, before any page script runs.
export async function recordAlerts(context) {
  await context.grantPermissions(['notifications']);
  await context.addInitScript(() => {
    window.__alerts = { tones: 0, notifications: [] };
    const start = OscillatorNode.prototype.start;
    OscillatorNode.prototype.start = function recordTone(...args) {
      window.__alerts.tones += 1;
      return start.apply(this, args);
    };
    const Real = window.Notification;
    function RecordingNotification(title, options) {
      window.__alerts.notifications.push({ title, body: options?.body });
      return new Real(title, options);
    }
    Object.defineProperty(RecordingNotification, 'permission', { get: () => Real.permission });
    RecordingNotification.requestPermission = (...args) => Real.requestPermission(...args);
    window.Notification = RecordingNotification;
  });
}

export const recordedAlerts = (page) => page.evaluate(() => window.__alerts);

// The status strip as the seller sees it: each part's text, the alert, and
// whether the strip lies wholly inside the viewport.
export async function stripView(page) {
  return page.evaluate(() => {
    const strip = document.getElementById('status-strip');
    const box = strip.getBoundingClientRect();
    const value = (id) => document.querySelector(`#${id} .strip-value`).textContent;
    const alert = document.getElementById('strip-alert');
    return {
      autoPrint: value('strip-auto-print'),
      printer: value('strip-printer'),
      orders: value('strip-orders'),
      connection: value('strip-connection'),
      alert: alert.hidden ? null : document.getElementById('strip-alert-text').textContent,
      inView: box.top >= 0 && box.bottom <= window.innerHeight && box.height > 0 && !strip.hidden,
    };
  });
}
