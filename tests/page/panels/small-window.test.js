// The page in an 800 × 600 window, as a seller sees it first: sentences
// that hold together once the platform's wording is in, strip texts and
// table headers that fit, every alert within reach, and a keyboard focus
// that stays on screen. No CUPS server answers here.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';

import { startParcelo, openBrowser } from '../harness/harness.js';
import { stripView, waitForQueueReady, waitForText } from '../harness/page-watch.js';

const LONG_ITEM = 'Vintage holographic first-edition trading card lot with sleeves and toploaders included';

function uncertain(id, buyer, number) {
  return {
    id,
    buyer,
    item: LONG_ITEM,
    status: 'uncertain',
    createdAt: 1000 + number,
    receivedAt: 1000 + number,
    source: 'whatnot-verified-api',
    printRequestId: `${number}b4e28ba-2fa1-41d2-883f-0016d3cca427`,
    buyerNumber: number,
    buyerItem: 1,
    buyerShowStart: 0,
  };
}

let app;
let browser;
let page;
before(async () => {
  app = await startParcelo({
    queueJobs: [uncertain('70000001', 'Ann', 1), uncertain('70000002', 'Ben', 2), uncertain('70000003', 'Cy', 3)],
    env: { CUPS_SERVER: '/nonexistent/cups.sock' },
  });
  browser = await openBrowser();
  page = await browser.context.newPage();
  await page.goto(app.url);
  await waitForQueueReady(page);
  await waitForText(page, '#printer-status', /^Could not read installed printers: /);
});
after(async () => {
  await browser?.close();
  await app?.stop();
});

const focusedId = () => page.evaluate(() => document.activeElement?.id ?? null);

test('no visible sentence breaks at a word the platform supplies', async () => {
  assert.equal(await page.isVisible('#getting-started'), true, 'shown on a first start');
  // innerText has a line break wherever the layout breaks a block.
  const lines = (await page.evaluate(() => document.body.innerText)).split('\n').map((line) => line.trim());
  const broken = lines.filter((line) => /^[,.;:!?)]/.test(line));
  assert.deepEqual(broken, [], 'no line starts with the punctuation of the line before');
  assert.ok(
    lines.some((line) =>
      line.includes(
        'In Parcelo on this computer, go to Whatnot → Chrome extension pairing → Show desktop pairing key.',
      ),
    ),
    'the pairing step reads as one sentence',
  );
});

test('every strip text and every packing list header fits whole', async () => {
  await waitForText(page, '#strip-connection .strip-value', /^Not paired · Whatnot /);
  const clipped = await page.$$eval('#status-strip .strip-value', (values) =>
    values.filter((value) => value.scrollHeight > value.clientHeight + 1).map((value) => value.textContent),
  );
  assert.deepEqual(clipped, [], 'no strip text is cut off');

  await page.click('#packing-list-toggle');
  await page.waitForSelector('.packing-row');
  const headers = await page.$$eval('.packing-table th', (cells) =>
    cells.map((cell) => {
      const range = document.createRange();
      range.selectNodeContents(cell);
      return [cell.textContent, range.getClientRects().length];
    }),
  );
  assert.deepEqual(headers, [
    ['#', 1],
    ['Buyer', 1],
    ['Items', 1],
    ['Printed', 1],
    ['Item names', 1],
  ]);
  await page.click('#packing-list-toggle');
});

test('"+2 more" shows each stacked alert in turn, and Dismiss takes the one shown', async () => {
  const question = (buyer, id) => `Check the printer: did the label for ${buyer} (order ${id}) print?`;
  assert.equal((await stripView(page)).alert, question('Cy', '70000003'));
  assert.equal(await page.textContent('#strip-alert-more'), '+2 more');
  await page.click('#strip-alert-more');
  assert.equal((await stripView(page)).alert, question('Ben', '70000002'));
  await page.click('#strip-alert-more');
  assert.equal((await stripView(page)).alert, question('Ann', '70000001'));
  await page.click('#strip-alert-more');
  assert.equal((await stripView(page)).alert, question('Cy', '70000003'));

  await page.click('#strip-alert-more');
  await page.click('#strip-alert-dismiss');
  assert.equal((await stripView(page)).alert, question('Cy', '70000003'));
  assert.equal(await page.textContent('#strip-alert-more'), '+1 more');
  await page.click('#strip-alert-more');
  assert.equal((await stripView(page)).alert, question('Ann', '70000001'));
});

test('Tab goes round the Auto Print question instead of leaving it', async () => {
  await page.click('label.switch');
  await page.waitForSelector('.modal-overlay');
  assert.equal(await focusedId(), 'auto-print-cancel');
  await page.keyboard.press('Tab');
  assert.equal(await focusedId(), 'auto-print-enable');
  await page.keyboard.press('Tab');
  assert.equal(await focusedId(), 'auto-print-cancel');
  await page.keyboard.press('Shift+Tab');
  assert.equal(await focusedId(), 'auto-print-enable');
  await page.keyboard.press('Shift+Tab');
  assert.equal(await focusedId(), 'auto-print-cancel');
  await page.keyboard.press('Enter');
  await page.waitForSelector('.modal-overlay', { state: 'detached' });
  assert.equal(await focusedId(), 'real-auto-print');
  assert.equal((await stripView(page)).autoPrint, 'Off');
});
