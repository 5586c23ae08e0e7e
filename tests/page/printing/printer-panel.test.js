// "Printer & Auto Print", the test label and the first-run checklist against
// the real application and the CUPS test queues.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';

import { eventually, startParcelo, openBrowser } from '../harness/harness.js';
import { savedJob, storedQueue } from '../harness/order-bridge.js';
import {
  clickRowAction,
  rowView,
  stripView,
  waitForQueueReady,
  waitForRowState,
  waitForText,
} from '../harness/page-watch.js';
import { queueControl, receivedDocument, receivedOptions, resetTestQueues } from './cups-queues.js';

let app;
let browser;
let page;
// The first test label's document: the sample sale.
let sampleLabel = null;
before(async () => {
  await resetTestQueues();
  app = await startParcelo();
  browser = await openBrowser();
  page = await browser.context.newPage();
  await openQueuePage();
});
after(async () => {
  await browser?.close();
  await app?.stop();
});

async function openQueuePage() {
  await page.goto(app.url);
  await waitForQueueReady(page);
  await waitForText(page, '#printer-status', '2 installed printer(s) detected. No print job sent.');
}

const printerChoice = () =>
  page.$eval('#printer-select', (select) => ({
    value: select.value,
    disabled: select.disabled,
    options: [...select.options].map((option) => [option.value, option.textContent]),
  }));
const stored = (key) => page.evaluate((name) => localStorage.getItem(name), key);

test("the printers are listed by readable name; the operator's choice is remembered, the automatic one is not", async () => {
  const options = [
    ['Label_Printer_2', 'Label Printer 2'],
    ['Rollo_X1040', 'Rollo X1040'],
  ];
  assert.deepEqual(await printerChoice(), { value: 'Rollo_X1040', disabled: false, options });
  assert.equal(await stored('tvn-printer-preference-v1'), null);

  await page.selectOption('#printer-select', 'Label_Printer_2');
  assert.equal(await stored('tvn-printer-preference-v1'), 'Label_Printer_2');
  await openQueuePage();
  assert.equal((await printerChoice()).value, 'Label_Printer_2');

  // A remembered printer that is gone gives way to the Rollo.
  await page.evaluate(() => localStorage.setItem('tvn-printer-preference-v1', 'Gone_Printer'));
  await page.click('#refresh-printers');
  await waitForText(page, '#printer-status', '2 installed printer(s) detected. No print job sent.');
  assert.equal((await printerChoice()).value, 'Rollo_X1040');
  assert.equal(await stored('tvn-printer-preference-v1'), 'Gone_Printer');
  await page.selectOption('#printer-select', 'Label_Printer_2');
});

test('a test label goes to the chosen printer without touching the queue, and unlocks Finish setup', async () => {
  assert.equal(await page.isVisible('#getting-started'), true);
  assert.equal(await page.isDisabled('#finish-setup'), true);
  const queueBefore = await storedQueue(app.files);

  await page.click('#print-test');
  await waitForText(page, '#pdf-status', /^✓ Label sent to Label_Printer_2: /);
  const answer = await page.textContent('#pdf-status');
  const match =
    /^✓ Label sent to Label_Printer_2: request id is (Label_Printer_2-\d+) \(1 file\(s\)\)\. Check the physical label\.$/.exec(
      answer,
    );
  assert.ok(match, answer);
  const document = await eventually(() => receivedDocument(match[1]), 'the test label at the printer');
  assert.equal(document.subarray(0, 8).toString('latin1'), '%PDF-1.4');
  sampleLabel = document;

  assert.deepEqual(await storedQueue(app.files), queueBefore);
  assert.equal(await stored('tvn-usage-events-v1'), null);
  assert.equal(await stored('parcelo-onboarding-v1:test-print:unsigned'), 'submitted');
  assert.equal(await page.isEnabled('#print-test'), true);

  await page.click('#finish-setup');
  assert.equal(await page.isHidden('#getting-started'), true);
  assert.equal(
    await page.evaluate(() => document.activeElement?.id),
    'setup-toggle',
    'the keyboard goes on from the toggle',
  );
  assert.equal(await page.getAttribute('#setup-toggle', 'aria-expanded'), 'false');
  await openQueuePage();
  assert.equal(await page.isHidden('#getting-started'), true);
  await page.click('#setup-toggle');
  assert.equal(await page.isVisible('#getting-started'), true);
  assert.equal(await page.isEnabled('#finish-setup'), true);
});

test('a test label after previewing a queued order is still the sample, byte for byte', async () => {
  await clickRowAction(page, '1735732800000', 'Preview');
  assert.notEqual(await page.textContent('#buyer-preview'), 'Waiting for sale');
  await page.click('#print-test');
  await waitForText(page, '#pdf-status', /^✓ Label sent to Label_Printer_2: /);
  const [, cupsJobId] = /request id is (Label_Printer_2-\d+)/.exec(await page.textContent('#pdf-status'));
  const document = await eventually(() => receivedDocument(cupsJobId), 'the second test label at the printer');
  assert.ok(sampleLabel, 'the first test label was kept');
  assert.ok(document.equals(sampleLabel), 'the same sample label, not the previewed buyer');
  await page.click('#preview-sample');
});

test('other label sizes print too: the test label and a queued job on 3 × 2 in ask for a 3 × 2 in medium', async () => {
  await page.selectOption('#size', '3x2');
  // The test queues have no driver, so CUPS lists no sizes to check.
  await waitForText(
    page,
    '#printer-label-size',
    'CUPS lists no page sizes for printer Label_Printer_2, so it cannot be checked for 3 × 2 in labels.',
  );
  const atPrinter = async (cupsJobId) => {
    const document = await eventually(() => receivedDocument(cupsJobId), `${cupsJobId} at the printer`);
    assert.match(document.toString('latin1'), /\/MediaBox \[0 0 216 144\]/);
    assert.match(await receivedOptions(cupsJobId), /(^| )media=Custom\.3x2in( |$)/);
  };

  await page.click('#print-test');
  await waitForText(page, '#pdf-status', /^✓ Label sent to Label_Printer_2: /);
  await atPrinter(/request id is (Label_Printer_2-\d+)/.exec(await page.textContent('#pdf-status'))[1]);

  await clickRowAction(page, 'REPRINT-1735733100000-k7q2xm', 'Print label');
  await waitForText(page, '#queue-status', /^Job REPRINT-1735733100000-k7q2xm submitted: /);
  // The status line shows the answer before the save that records it has landed.
  const job = await savedJob(
    app.files,
    'REPRINT-1735733100000-k7q2xm',
    (saved) => saved.status === 'submitted',
    'the submitted job saved',
  );
  await atPrinter(job.cupsJobId);
  await page.selectOption('#size', '2x1');
});

test('a printer that CUPS has stopped reads stopped before any print fails; Auto Print warns and stays Off until confirmed', async () => {
  await page.selectOption('#printer-select', 'Rollo_X1040');
  await waitForText(page, '#printer-state', 'CUPS reports Rollo X1040 ready.');
  await queueControl('disable', 'Rollo_X1040');
  try {
    await waitForText(
      page,
      '#printer-state',
      'CUPS has stopped Rollo X1040 (Paused). Labels will not print until it is resumed.',
    );
    const stopped = await stripView(page);
    assert.equal(stopped.printer, 'Rollo X1040 · stopped');
    assert.equal(stopped.alert, 'Printer Rollo X1040 is stopped: labels will not print until it is resumed.');

    await page.click('label.switch');
    await page.waitForSelector('.modal-overlay');
    assert.deepEqual(await page.$$eval('.modal-warning', (lines) => lines.map((line) => line.textContent)), [
      'CUPS has stopped Rollo X1040 (Paused): Auto Print pauses at the first new order unless it prints again.',
    ]);
    assert.equal((await stripView(page)).autoPrint, 'Off', 'not on while the question is open');
    await page.click('#auto-print-cancel');
    assert.equal((await stripView(page)).autoPrint, 'Off');
  } finally {
    await queueControl('reset', 'Rollo_X1040');
  }
  await waitForText(page, '#printer-state', 'CUPS reports Rollo X1040 ready.');
  assert.equal((await stripView(page)).printer, 'Rollo X1040 · ready');
});

test('a job cancelled in CUPS is not "Completed": it waits for the seller to check the printer, with an alert', async () => {
  await page.selectOption('#printer-select', 'Rollo_X1040');
  await queueControl('mode', 'Rollo_X1040', 'looking');
  try {
    await clickRowAction(page, '1735732800000', 'Print label');
    await waitForRowState(page, '1735732800000', 'Printer offline — job retained');
    await queueControl('cancel', 'Rollo_X1040');
    await waitForRowState(page, '1735732800000', 'Cancelled in CUPS — check printer');
  } finally {
    await queueControl('reset', 'Rollo_X1040');
  }
  const job = await savedJob(
    app.files,
    '1735732800000',
    (saved) => saved.cupsStatus === 'canceled',
    'the cancellation saved',
  );
  assert.equal(job.status, 'uncertain');
  assert.deepEqual((await rowView(page, '1735732800000')).actions, ['Preview', 'Printed OK', 'Not printed', 'Reprint']);
  await page.waitForFunction(() =>
    document.getElementById('strip-alert-text').textContent.startsWith('The print job was cancelled: '),
  );
});
