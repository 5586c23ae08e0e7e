// The status strip's texts, the alerts that outlast the queue status line,
// the printer's offline state, and the reason Auto Print keeps for a pause.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import { stripParts, agoText } from '../../../assets/workflow/status-strip.js';
import { activityFigures } from '../../../assets/workflow/queue-model.js';
import { printerStateText, readPrinterState } from '../../../assets/workflow/printer-state.js';
import { SEED_RECORDS } from '../../../assets/workflow/queue-startup.js';
import {
  alertCauses,
  createAlerts,
  readAlertTone,
  rememberAlertTone,
  ALERT_TONE_KEY,
} from '../../../assets/workflow/alerts.js';
import { createPrinterHealth } from '../../../assets/workflow/printer-health.js';
import { AUTO_PRINT_KEY, createAutoPrint } from '../../../assets/workflow/auto-print.js';
import { resolveUncertainJob } from '../../../assets/workflow/queue-actions.js';
import { createLabelPrinter } from '../../../assets/workflow/label-printing.js';
import { MemoryStorage, recordingUi } from './fake-native.js';

const NOW = 1760000000000;
const MINUTE = 60 * 1000;

function state({ autoPrint = {}, printer = {}, queue = {}, connection = {} } = {}) {
  return {
    autoPrint: { mode: 'off', paused: null, ...autoPrint },
    printer: { ready: true, name: 'Rollo_X1040', offline: false, ...printer },
    queue: { ready: true, healthy: true, jobs: [], ...queue },
    connection: { paired: true, brief: 'connected', colour: '#16803c', ...connection },
  };
}

const shown = (s) => stripParts(s, NOW).map(({ key, text, tone }) => [key, text, tone]);

test('the strip reads Auto Print, the printer, the orders and the connections left to right', () => {
  const verified = (id, status, receivedAt) => ({ id, buyer: 'B', status, receivedAt, source: 'whatnot-verified-api' });
  const jobs = [
    verified('1', 'pending', NOW - 3 * MINUTE),
    verified('2', 'pending', NOW - 9 * MINUTE),
    verified('3', 'printing', NOW - 20 * MINUTE),
    verified('4', 'failed', NOW - 30 * MINUTE),
    verified('5', 'uncertain', NOW - 40 * MINUTE),
    // A copy and a test order do not tell when the last real order came.
    { id: 'REPRINT-1', status: 'submitted', reprint: true, source: 'whatnot-verified-api', receivedAt: NOW },
    { id: 'SIM-1', status: 'tested', simulated: true, receivedAt: NOW },
  ];
  assert.deepEqual(shown(state({ autoPrint: { mode: 'on' }, queue: { jobs } })), [
    ['auto-print', 'On', 'ok'],
    ['printer', 'Rollo X1040 · ready', 'ok'],
    ['orders', '2 pending · 2 in the printer · 1 error · 1 uncertain · last order 3 min ago', 'error'],
    ['connection', 'Paired · Whatnot connected', 'ok'],
  ]);

  const cases = [
    [
      { autoPrint: { mode: 'off', paused: { reason: 'Select an installed printer first.', count: 1 } } },
      0,
      ['auto-print', 'Paused — Select an installed printer first.', 'error'],
    ],
    // On only once the seller has confirmed.
    [{ autoPrint: { mode: 'confirming' } }, 0, ['auto-print', 'Off', 'muted']],
    [
      { autoPrint: { mode: 'confirming', paused: { reason: 'Printer is busy.', count: 1 } } },
      0,
      ['auto-print', 'Paused — Printer is busy.', 'error'],
    ],
    [{ printer: { stopped: true } }, 1, ['printer', 'Rollo X1040 · stopped', 'error']],
    [{ printer: { stopped: true, offline: true } }, 1, ['printer', 'Rollo X1040 · stopped', 'error']],
    [{}, 0, ['auto-print', 'Off', 'muted']],
    [{ printer: { offline: true } }, 1, ['printer', 'Rollo X1040 · offline', 'error']],
    [{ printer: { notAnswering: true, offline: true } }, 1, ['printer', 'CUPS is not answering', 'error']],
    [{ printer: { ready: false, name: '' } }, 1, ['printer', 'Not chosen', 'warn']],
    [{ queue: { ready: false } }, 2, ['orders', 'Loading the queue…', 'muted']],
    [
      { queue: { healthy: false } },
      2,
      [
        'orders',
        'Queue save failed · 0 pending · 0 in the printer · 0 errors · 0 uncertain · no real orders yet',
        'error',
      ],
    ],
    [
      { connection: { paired: false, brief: 'checking', colour: '#955700' } },
      3,
      ['connection', 'Not paired · Whatnot checking', 'warn'],
    ],
    [{ connection: { paired: false } }, 3, ['connection', 'Not paired · Whatnot connected', 'warn']],
  ];
  for (const [given, index, expected] of cases)
    assert.deepEqual(shown(state(given))[index], expected, JSON.stringify(given));

  assert.equal(agoText(NOW - 59 * 1000, NOW), 'last order just now');
  assert.equal(agoText(NOW - 61 * MINUTE, NOW), 'last order 1 h ago');
  assert.equal(agoText(NOW + 5000, NOW), 'last order just now', 'a clock step back is not a negative age');
});

test('the strip and the "Waiting to Print" tile count the same orders as waiting', () => {
  const verified = (id, fields) => ({ id, buyer: 'B', status: 'pending', source: 'whatnot-verified-api', ...fields });
  const cases = [
    // A fresh start: the sample records are not orders.
    [structuredClone(SEED_RECORDS), 0],
    [[verified('1'), verified('2', { status: 'failed' })], 1],
    // A copy waits to print, but it is not another order; nor is a test order.
    [[verified('1'), verified('REPRINT-1', { reprint: true }), { id: 'SIM-1', status: 'pending', simulated: true }], 1],
  ];
  for (const [jobs, waiting] of cases) {
    assert.equal(activityFigures(jobs, 0).waitingToPrint, waiting, JSON.stringify(jobs));
    assert.match(shown(state({ queue: { jobs } }))[2][1], new RegExp(`^${waiting} pending · `), JSON.stringify(jobs));
  }
});

test('an alert stays until its cause is gone or it is dismissed; a cause that comes back alerts again', () => {
  const alerts = createAlerts();
  const paused = { mode: 'off', paused: { reason: 'Printer is busy.', count: 1 } };
  const uncertain = { id: '41', buyer: 'Ann', status: 'uncertain' };

  // What was wrong when the queue loaded shows, without a tone.
  assert.deepEqual(alerts.update(alertCauses(state({ queue: { jobs: [uncertain] } })), { quiet: true }), []);
  assert.deepEqual(
    alerts.active.map((a) => a.text),
    ['Check the printer: did the label for Ann (order 41) print?'],
  );

  const raised = alerts.update(alertCauses(state({ autoPrint: paused, queue: { jobs: [uncertain] } })));
  assert.deepEqual(
    raised.map((a) => a.text),
    ['Auto Print paused: Printer is busy.'],
  );
  // The same causes on the next look raise nothing new.
  assert.deepEqual(alerts.update(alertCauses(state({ autoPrint: paused, queue: { jobs: [uncertain] } }))), []);

  alerts.dismiss('auto-print-paused:1');
  assert.deepEqual(alerts.update(alertCauses(state({ autoPrint: paused, queue: { jobs: [uncertain] } }))), []);
  assert.deepEqual(
    alerts.active.map((a) => a.key),
    ['uncertain:41'],
  );

  // The job is settled: its alert goes. A second pause is a new alert.
  const secondPause = { mode: 'off', paused: { reason: 'Print not submitted: PDF preparation failed', count: 2 } };
  const failed = { ...uncertain, status: 'failed' };
  const again = alerts.update(
    alertCauses(state({ autoPrint: secondPause, queue: { jobs: [failed] }, printer: { offline: true } })),
  );
  assert.deepEqual(
    again.map((a) => a.key),
    ['auto-print-paused:2', 'printer-offline:Rollo_X1040', 'failed:41'],
  );
  assert.equal(alerts.active[1].text, 'Printer Rollo X1040 is offline.');

  const unhealthy = alertCauses(state({ queue: { healthy: false, jobs: [] } }));
  assert.deepEqual(
    alerts.update(unhealthy).map((a) => a.key),
    ['queue-failed'],
  );
  assert.deepEqual(
    alerts.active.map((a) => a.key),
    ['queue-failed'],
  );
});

test('a queue that could not be loaded alerts with its fix; a failed save with a reopen', () => {
  const causes = (queue) => alertCauses(state({ queue: { ready: false, healthy: false, ...queue } }));
  assert.deepEqual(
    causes({ needsBackupRestore: true }).map((cause) => cause.text),
    ['Queue not loaded: only its backup is left, so printing and order intake are stopped. Restore from backup.'],
  );
  assert.deepEqual(
    causes({ ready: true }).map((cause) => cause.text),
    ['Queue save failed: printing and order intake are stopped. Reopen Parcelo.'],
  );
});

test('a failure the seller reported with "Not printed" raises no alert; a later failed print does', async () => {
  const job = { id: '41', buyer: 'Ann', status: 'uncertain', cupsJobId: 'Rollo_X1040-3', cupsStatus: 'queued' };
  const queue = {
    jobs: [job],
    canAct: () => true,
    persist: async () => true,
  };
  await resolveUncertainJob(queue, job, 'notPrinted', { confirm: () => true, now: () => NOW });
  assert.equal(job.status, 'failed');
  assert.deepEqual(alertCauses(state({ queue: { jobs: [job] } })), []);

  // Printed again and refused before anything was submitted: that failure alerts.
  const printer = createLabelPrinter({
    queue: Object.assign(queue, { ready: true, healthy: true, printBusy: false }),
    ui: recordingUi(),
    printer: () => ({ ready: true, name: 'Rollo_X1040' }),
    captureLabel: () => ({}),
    renderPdf: async () => [],
  });
  assert.equal(await printer.printQueuedJob(job), false);
  assert.equal(job.status, 'failed');
  assert.deepEqual(
    alertCauses(state({ queue: { jobs: [job] } })).map((cause) => cause.key),
    ['failed:41'],
  );
});

test('the alert tone is on unless the seller turned it off, and the setting is kept', () => {
  const storage = new MemoryStorage();
  assert.equal(readAlertTone(storage), true);
  rememberAlertTone(storage, false);
  assert.equal(storage.getItem(ALERT_TONE_KEY), 'false');
  assert.equal(readAlertTone(storage), false);
  storage.failWrites = true;
  rememberAlertTone(storage, true);
  assert.equal(readAlertTone(storage), false);
});

test('a printer is offline after an offline refusal or while CUPS holds its job offline, until it accepts a label', () => {
  const health = createPrinterHealth();
  const held = { printer: 'Rollo_X1040', status: 'submitted', cupsStatus: 'offline' };
  assert.equal(health.isOffline('Rollo_X1040', []), false);
  health.noteSubmission('Rollo_X1040', 'Printer submission was not confirmed: lp: Unsupported document-format');
  assert.equal(health.isOffline('Rollo_X1040', []), false, 'only the printer-state prefix tells offline');
  health.noteSubmission('Rollo_X1040', 'PRINTER_OFFLINE: CUPS reports the printer unavailable.');
  assert.equal(health.isOffline('Rollo_X1040', []), true);
  assert.equal(health.isOffline('Label_Printer_2', []), false);
  health.noteSubmission('Rollo_X1040');
  assert.equal(health.isOffline('Rollo_X1040', []), false);
  assert.equal(health.isOffline('Rollo_X1040', [held]), true);
  assert.equal(health.isOffline('Rollo_X1040', [{ ...held, cupsStatus: 'printing' }]), false);
});

test('a printer that refused a label for its state is online again once the printer check finds it ready', async () => {
  const health = createPrinterHealth();
  const answers = [];
  const asked = [];
  const invoke = async (name, args) => {
    asked.push([name, args]);
    const answer = answers.shift();
    if (answer instanceof Error) throw answer.message;
    return answer;
  };
  assert.equal(await health.recheck('Rollo_X1040', invoke), false);
  assert.deepEqual(asked, [], 'a printer that is not offline is not asked about');

  health.noteSubmission('Rollo_X1040', 'PRINTER_OFFLINE: CUPS reports the printer unavailable.');
  answers.push(new Error('PRINTER_OFFLINE: Printer connection not found.'), new Error('lpstat failed'), 'ready');
  assert.equal(await health.recheck('Rollo_X1040', invoke), false);
  assert.equal(await health.recheck('Rollo_X1040', invoke), false);
  assert.equal(health.isOffline('Rollo_X1040', []), true, 'still offline while CUPS says so, or cannot say');
  assert.equal(await health.recheck('Rollo_X1040', invoke), true);
  assert.equal(health.isOffline('Rollo_X1040', []), false);
  assert.deepEqual(asked.at(-1), ['check_printer', { printer: 'Rollo_X1040' }]);
  assert.deepEqual(alertCauses(state({ printer: { offline: health.isOffline('Rollo_X1040', []) } })), []);
});

test("a pause keeps the print's reason until Auto Print is turned on again", async () => {
  const ui = recordingUi();
  const changes = [];
  let answer = false;
  const autoPrint = createAutoPrint({
    storage: new MemoryStorage({ [AUTO_PRINT_KEY]: 'true' }),
    ui,
    printJob: async () => {
      ui.setQueueStatus('Select an installed printer first.');
      return { printed: answer, message: 'Select an installed printer first.', transient: false };
    },
    confirm: async () => true,
    showSwitch: () => {},
    queueHealthy: () => true,
    printSetup: async () => ({ printerReady: true, labelSize: null }),
    onChange: () => changes.push(autoPrint.mode),
  });
  autoPrint.initFromStorage();
  await autoPrint.enqueue([{ id: '1', status: 'pending', source: 'whatnot-verified-api' }]);
  assert.deepEqual(autoPrint.paused, { reason: 'Select an installed printer first.', count: 1, acknowledged: false });
  assert.equal(autoPrint.mode, 'off');
  ui.setQueueStatus('Native queue ready: 1 saved order(s).');
  assert.equal(autoPrint.paused.reason, 'Select an installed printer first.', 'a later message does not replace it');
  answer = true;
  await autoPrint.turnOn();
  assert.equal(autoPrint.paused, null);
  assert.deepEqual(changes, ['off', 'confirming', 'on']);
  autoPrint.stopForQueueFailure();
  assert.equal(autoPrint.paused.reason, 'the queue could not be saved.');
});

test('what CUPS reports of the chosen printer: the line under the choice, the strip and an alert', async () => {
  const texts = [
    [{ state: 'ready', message: '' }, 'CUPS reports Rollo X1040 ready.'],
    [
      { state: 'stopped', message: 'Paused' },
      'CUPS has stopped Rollo X1040 (Paused). Labels will not print until it is resumed.',
    ],
    [
      { state: 'offline', message: 'Looking for printer' },
      'CUPS reports Rollo X1040 offline (Looking for printer). Labels wait until it is back.',
    ],
    [{ state: 'unknown', message: 'lpstat: Bad' }, 'Could not read the state of Rollo X1040: lpstat: Bad'],
    [{ state: 'not-answering', message: '' }, 'CUPS is not answering. Printing waits until it answers again.'],
  ];
  for (const [state, text] of texts) assert.equal(printerStateText({ name: 'Rollo_X1040', ...state }), text);

  const answers = {
    Rollo_X1040: { state: 'stopped', message: 'Paused' },
    Odd: { state: 'sleeping' },
  };
  let installed = ['Rollo_X1040', 'Odd', 'Gone'];
  const silent = 'CUPS did not answer within 15 s (lpstat). Printing waits until it answers again.';
  const invoke = async (name, args) => {
    if (name === 'list_printers') return installed;
    assert.equal(name, 'get_printer_state');
    if (args.printer === 'Silent') throw new Error(silent);
    if (!answers[args.printer]) throw 'lpstat: Invalid destination name in list "Gone".';
    return answers[args.printer];
  };
  assert.deepEqual(await readPrinterState(invoke, 'Rollo_X1040'), {
    name: 'Rollo_X1040',
    state: 'stopped',
    message: 'Paused',
  });
  assert.equal((await readPrinterState(invoke, 'Odd')).state, 'unknown');
  assert.deepEqual(await readPrinterState(invoke, 'Gone'), {
    name: 'Gone',
    state: 'unknown',
    message: 'lpstat: Invalid destination name in list "Gone".',
  });
  assert.deepEqual(await readPrinterState(invoke, 'Silent'), {
    name: 'Silent',
    state: 'not-answering',
    message: silent,
  });
  // Removed from CUPS since it was chosen: gone, not merely unreadable.
  installed = ['Rollo_X1040', 'Odd'];
  assert.deepEqual(await readPrinterState(invoke, 'Gone'), {
    name: 'Gone',
    state: 'gone',
    message: 'lpstat: Invalid destination name in list "Gone".',
  });
  assert.equal(await readPrinterState(invoke, ''), null);
  assert.equal((await readPrinterState(undefined, 'Rollo_X1040')).state, 'unknown');

  const stopped = alertCauses(state({ printer: { stopped: true, offline: true } }));
  assert.deepEqual(stopped, [
    {
      key: 'printer-stopped:Rollo_X1040',
      text: 'Printer Rollo X1040 is stopped: labels will not print until it is resumed.',
    },
  ]);
});

test('a printer that CUPS no longer has says so everywhere, and nothing is sent to it', async () => {
  const gone = { name: 'Rollo_X1040', state: 'gone', message: 'lpstat: Invalid destination name' };
  const goneText =
    'Rollo X1040 is no longer installed in CUPS. Nothing is sent to it: ' +
    'choose another printer, or add it again and press Refresh Printers.';
  assert.equal(printerStateText(gone), goneText);
  assert.deepEqual(
    shown(state({ printer: { gone: true } })).find(([key]) => key === 'printer'),
    ['printer', 'Rollo X1040 · not installed', 'error'],
  );
  assert.deepEqual(alertCauses(state({ printer: { gone: true } })), [
    {
      key: 'printer-gone:Rollo_X1040',
      text: 'Printer Rollo X1040 is no longer installed: choose another printer.',
    },
  ]);

  // Auto Print pauses before anything goes to it; the order stays pending.
  const submitted = [];
  const queue = {
    jobs: [],
    ready: true,
    healthy: true,
    printBusy: false,
    invoke: async (name) => submitted.push(name),
    persist: async () => true,
  };
  const ui = recordingUi();
  const printer = createLabelPrinter({
    queue,
    ui,
    printer: () => ({ ready: true, name: 'Rollo_X1040' }),
    printerGone: (name) => name === gone.name,
    captureLabel: () => ({ dims: { width: 2, height: 1 } }),
    renderPdf: async () => [1],
  });
  const autoPrint = createAutoPrint({
    storage: new MemoryStorage({ [AUTO_PRINT_KEY]: 'true' }),
    ui,
    printJob: (job, options) => printer.printJob(job, options),
    confirm: async () => true,
    showSwitch: () => {},
    queueHealthy: () => true,
    printSetup: async () => ({ printerReady: true, labelSize: null }),
  });
  autoPrint.initFromStorage();
  const order = { id: '51', buyer: 'Ann', status: 'pending', source: 'whatnot-verified-api' };
  queue.jobs.push(order);
  await autoPrint.enqueue([order]);
  assert.equal(order.status, 'pending');
  assert.deepEqual(submitted, []);
  assert.equal(autoPrint.mode, 'off');
  assert.equal(autoPrint.paused.reason, goneText);
});
