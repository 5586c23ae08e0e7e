// The "Whatnot" panel against the real application: the monitor's report
// read through the native command, judged by its age on the page's clock,
// and the desktop pairing key shown on request.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { access, rename, writeFile } from 'node:fs/promises';

import { eventually, startParcelo, openBrowser } from '../harness/harness.js';
import { pairingKey } from '../harness/order-bridge.js';
import { recordAlerts, recordedAlerts, stripView, waitForQueueReady, waitForText } from '../harness/page-watch.js';

let app;
before(async () => {
  // The monitor writes its report once at start and then not for an hour,
  // so that the reports below are the only ones.
  app = await startParcelo({ env: { PARCELO_WHATNOT_CHECK_SECONDS: '3600' } });
  await eventually(
    () =>
      access(app.files.connectionStatus).then(
        () => true,
        () => false,
      ),
    "the monitor's first report",
  );
});
after(async () => {
  await app?.stop();
});

async function writeReport(report) {
  const temporary = `${app.files.connectionStatus}.test`;
  await writeFile(temporary, JSON.stringify(report));
  await rename(temporary, app.files.connectionStatus);
}

const GREEN = 'rgb(22, 128, 60)';
const AMBER = 'rgb(149, 87, 0)';
const RED = 'rgb(198, 40, 40)';
const CONNECTED = ['✔ Connected to Whatnot', GREEN, 'Monitor: Reporting normally'];
const CHECKING = ['↻ Checking Whatnot connection', AMBER, 'Monitor: Check delayed'];
const DISCONNECTED = ['✖ Disconnected — Whatnot monitor not reporting', RED, 'Monitor: Not reporting'];
const RECONNECTING = ['↻ Reconnecting — Whatnot sync failed', AMBER, 'Monitor: Running, connection issue detected'];

test('the connection line follows the age of the last check, with stale and future reports shown as disconnected', async () => {
  const browser = await openBrowser();
  try {
    const page = await browser.context.newPage();
    await page.clock.install();
    await page.goto(app.url);
    await waitForText(page, '#whatnot-monitor-status', /^Monitor: (?!Checking…)/);
    // The page's clock stands still on a whole second; each run of its
    // timers below fires the five-second refresh once.
    const nowSeconds = Math.floor(Date.now() / 1000) + 60;
    await page.clock.pauseAt(nowSeconds * 1000);
    await page.clock.setFixedTime(nowSeconds * 1000);

    // Each case shows something other than the one before, so that its
    // text proves the refresh happened.
    const lastSuccess = nowSeconds - 600;
    const cases = [
      [{ lastCheck: nowSeconds - 45, lastSuccess, connected: true }, CONNECTED],
      [{ lastCheck: nowSeconds - 46, lastSuccess, connected: true }, CHECKING],
      [{ lastCheck: nowSeconds - 91, lastSuccess, connected: true }, DISCONNECTED],
      [{ lastCheck: nowSeconds - 90, lastSuccess, connected: true }, CHECKING],
      [{ lastCheck: nowSeconds + 5, lastSuccess, connected: true }, DISCONNECTED],
      [{ lastCheck: nowSeconds - 10, lastSuccess: 0, connected: false }, RECONNECTING],
      [{ lastSuccess, connected: true }, DISCONNECTED],
      [{ lastCheck: nowSeconds, lastSuccess, connected: 'yes' }, RECONNECTING],
    ];
    for (const [report, [text, colour, monitor]] of cases) {
      await writeReport(report);
      await page.clock.runFor(5000);
      await waitForText(page, '#whatnot-connection-status', text);
      const label = JSON.stringify(report);
      assert.equal(
        await page.$eval('#whatnot-connection-status', (line) => getComputedStyle(line).color),
        colour,
        label,
      );
      assert.equal(await page.textContent('#whatnot-monitor-status'), monitor, label);
      const expectedSuccess = report.lastSuccess
        ? `Last successful check: ${await page.evaluate((seconds) => new Date(seconds * 1000).toLocaleString(), report.lastSuccess)}`
        : 'Last successful check: Never';
      assert.equal(await page.textContent('#whatnot-last-success'), expectedSuccess, label);
    }

    // A report that cannot be read: the page cannot vouch for anything.
    await writeFile(app.files.connectionStatus, '{"lastCheck":');
    await page.clock.runFor(5000);
    await waitForText(page, '#whatnot-connection-status', '✖ Connection status unavailable');
    assert.equal(await page.textContent('#whatnot-last-success'), 'Last successful check: —');
    assert.equal(await page.textContent('#whatnot-monitor-status'), 'Monitor: Unable to verify');
  } finally {
    await browser.close();
  }
});

test('a Whatnot connection lost for longer than the grace alerts once, with a tone and a notification', async () => {
  const browser = await openBrowser();
  try {
    await recordAlerts(browser.context);
    const page = await browser.context.newPage();
    await page.clock.install();
    await page.goto(app.url);
    await waitForQueueReady(page);
    const nowSeconds = Math.floor(Date.now() / 1000) + 60;
    await page.clock.pauseAt(nowSeconds * 1000);
    await writeReport({ lastCheck: nowSeconds, lastSuccess: nowSeconds, connected: true });
    await page.clock.runFor(5000);
    await waitForText(page, '#whatnot-connection-status', CONNECTED[0]);

    await writeReport({ lastCheck: nowSeconds + 5, lastSuccess: nowSeconds, connected: false });
    await page.clock.runFor(5000);
    await waitForText(page, '#whatnot-connection-status', RECONNECTING[0]);
    // A moment's loss is only shown: the monitor may find the connection again.
    await page.clock.runFor(35000);
    assert.equal((await stripView(page)).alert, null);
    assert.deepEqual(await recordedAlerts(page), { tones: 0, notifications: [] });

    await page.clock.runFor(10000);
    const text = 'Whatnot connection lost: new orders may not reach Parcelo. Check Whatnot in Chrome.';
    await page.waitForFunction((wanted) => document.getElementById('strip-alert-text').textContent === wanted, text);
    const alerts = await recordedAlerts(page);
    assert.ok(alerts.tones > 0, 'a tone was played');
    assert.deepEqual(alerts.notifications, [{ title: 'Parcelo', body: text }]);
  } finally {
    await browser.close();
  }
});

test('the desktop pairing key is shown whole and selected on request, and hidden again', async () => {
  const browser = await openBrowser();
  try {
    const page = await browser.context.newPage();
    await page.goto(app.url);
    await page.click('.pairing > summary');
    assert.equal(await page.isHidden('#desktop-pairing-key'), true);

    await page.click('#show-desktop-pairing');
    await waitForText(page, '#show-desktop-pairing', 'Hide desktop pairing key');
    const key = await pairingKey(app.files);
    assert.match(key, /^[0-9a-f]{64}$/);
    assert.equal(await page.inputValue('#desktop-pairing-key'), key);
    assert.equal(await page.isVisible('#desktop-pairing-key'), true);
    assert.equal(
      await page.$eval('#desktop-pairing-key', (field) => field.value.slice(field.selectionStart, field.selectionEnd)),
      key,
    );
    assert.equal(
      await page.textContent('#desktop-pairing-status'),
      'Press Ctrl+C to copy, then paste into Desktop pairing in Chrome.',
    );

    await page.click('#show-desktop-pairing');
    await waitForText(page, '#show-desktop-pairing', 'Show desktop pairing key');
    assert.equal(await page.isHidden('#desktop-pairing-key'), true);
    assert.equal(await page.inputValue('#desktop-pairing-key'), '');
    assert.equal(await page.textContent('#desktop-pairing-status'), '');
  } finally {
    await browser.close();
  }
});
