// The printer, test print, pairing, connection and setup checklist panels.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import {
  connectionView,
  isConnected,
  refreshWhatnotConnection,
  CONNECTION_UNAVAILABLE,
} from '../../../assets/workflow/connection-status.js';
import { createLossWatch, LOSS_GRACE_MS } from '../../../assets/workflow/connection-loss.js';
import { alertCauses } from '../../../assets/workflow/alerts.js';
import {
  createPairingWatcher,
  togglePairingKey,
  PAIRED,
  PAIRING_PENDING,
  PAIRING_UNAVAILABLE,
} from '../../../assets/workflow/pairing.js';
import {
  refreshPrinters,
  rememberPrinterChoice,
  isPrinterReady,
  PRINTER_PREFERENCE_KEY,
} from '../../../assets/workflow/printer-list.js';
import { createSetupChecklist, FINISHED_KEY, TEST_PRINT_KEY } from '../../../assets/workflow/setup-checklist.js';
import { printTestLabel } from '../../../assets/workflow/test-print.js';
import { MemoryStorage } from './fake-native.js';

const NOW_SECONDS = 1760000000;

test("the connection line follows the age of the monitor's last check", () => {
  const DISCONNECTED = ['✖ Disconnected — Whatnot monitor not reporting', '#c62828', 'Monitor: Not reporting'];
  const CHECKING = ['↻ Checking Whatnot connection', '#955700', 'Monitor: Check delayed'];
  const CONNECTED = ['✔ Connected to Whatnot', '#16803c', 'Monitor: Reporting normally'];
  const RECONNECTING = [
    '↻ Reconnecting — Whatnot sync failed',
    '#955700',
    'Monitor: Running, connection issue detected',
  ];
  const cases = [
    [{ lastCheck: NOW_SECONDS - 45, connected: true }, CONNECTED],
    [{ lastCheck: NOW_SECONDS - 46, connected: true }, CHECKING],
    [{ lastCheck: NOW_SECONDS - 90, connected: true }, CHECKING],
    [{ lastCheck: NOW_SECONDS - 91, connected: true }, DISCONNECTED],
    [{ lastCheck: NOW_SECONDS + 5, connected: true }, DISCONNECTED],
    [{ connected: true }, DISCONNECTED],
    [{ lastCheck: 'soon', connected: true }, DISCONNECTED],
    [null, DISCONNECTED],
    [{ lastCheck: NOW_SECONDS, connected: false }, RECONNECTING],
    [{ lastCheck: NOW_SECONDS, connected: 'true' }, RECONNECTING],
    [{ lastCheck: NOW_SECONDS - 60, connected: false }, CHECKING],
  ];
  for (const [report, [status, colour, monitor]] of cases) {
    const view = connectionView(report, NOW_SECONDS);
    assert.deepEqual([view.status, view.colour, view.monitor], [status, colour, monitor], JSON.stringify(report));
  }
  const format = (date) => date.toISOString();
  assert.equal(
    connectionView({ lastSuccess: 1700000000 }, NOW_SECONDS, format).lastSuccess,
    'Last successful check: 2023-11-14T22:13:20.000Z',
  );
  assert.equal(connectionView({ lastSuccess: 0 }, NOW_SECONDS, format).lastSuccess, 'Last successful check: Never');
  assert.equal(connectionView({}, NOW_SECONDS, format).lastSuccess, 'Last successful check: Never');
});

test('a connection status that cannot be read says so', async () => {
  const failing = async () => {
    throw 'Connection status unavailable: No such file or directory (os error 2)';
  };
  assert.deepEqual(await refreshWhatnotConnection(failing, NOW_SECONDS), CONNECTION_UNAVAILABLE);
  assert.deepEqual(await refreshWhatnotConnection(undefined, NOW_SECONDS), {
    status: '✖ Connection status unavailable',
    brief: 'status unavailable',
    colour: '#c62828',
    lastSuccess: 'Last successful check: —',
    monitor: 'Monitor: Unable to verify',
  });
  const report = async () => ({ lastCheck: NOW_SECONDS - 3, lastSuccess: NOW_SECONDS - 3, connected: true });
  assert.equal((await refreshWhatnotConnection(report, NOW_SECONDS)).status, '✔ Connected to Whatnot');
});

test('the pairing line shows the pairing as it stands, and a late answer does not overrule a newer one', async () => {
  const answers = [false, 'error', true];
  const slow = [];
  const invoke = async () => {
    const answer = answers.shift();
    if (answer === 'slow') return new Promise((resolve, reject) => slow.push({ resolve, reject }));
    if (answer === 'error') throw 'Bridge state unavailable';
    return answer;
  };
  const lines = [];
  const watcher = createPairingWatcher(invoke, (line) => lines.push(line));
  await watcher.check();
  assert.deepEqual(lines, [], 'the page already says pending');
  await watcher.check();
  assert.deepEqual(lines, [PAIRING_UNAVAILABLE]);
  answers.unshift('slow');
  const late = watcher.check();
  await watcher.check();
  assert.deepEqual(lines.at(-1), { text: '✔ Chrome extension paired', colour: '#16803c' });
  assert.equal(watcher.paired, true);
  slow[0].reject('late failure');
  await late;
  assert.deepEqual(lines, [PAIRING_UNAVAILABLE, PAIRED]);

  // Paired, then no longer: the line and the strip turn back.
  answers.push(true, false);
  await watcher.check();
  assert.deepEqual(lines, [PAIRING_UNAVAILABLE, PAIRED]);
  await watcher.check();
  assert.deepEqual(lines.at(-1), PAIRING_PENDING);
  assert.equal(PAIRING_PENDING.text, 'Chrome extension pairing pending');
  assert.equal(watcher.paired, false);
});

test('a lost Whatnot connection or pairing alerts once it has lasted past the grace; one never made does not', () => {
  const SECOND = 1000;
  const watch = createLossWatch();
  assert.equal(LOSS_GRACE_MS, 45 * SECOND);
  // Down from the start: never lost, never alerted.
  watch.note(false, 0);
  assert.equal(watch.lost(10 * 60 * SECOND), null);
  watch.note(true, 1 * SECOND);
  watch.note(false, 10 * SECOND);
  watch.note(false, 20 * SECOND);
  assert.equal(watch.lost(54 * SECOND), null, 'within the grace');
  assert.equal(watch.lost(55 * SECOND), 1);
  watch.note(true, 60 * SECOND);
  assert.equal(watch.lost(60 * SECOND), null, 'back: the alert goes');
  watch.note(false, 70 * SECOND);
  assert.equal(watch.lost(115 * SECOND), 2, 'a new loss is a new alert');

  const base = {
    autoPrint: { paused: null },
    queue: { healthy: true, jobs: [] },
    printer: { ready: true, name: 'P', offline: false },
  };
  assert.deepEqual(
    alertCauses({ ...base, connection: { whatnotLost: 2, pairingLost: 1 } }).map(({ key, text }) => [key, text]),
    [
      ['whatnot-lost:2', 'Whatnot connection lost: new orders may not reach Parcelo. Check Whatnot in Chrome.'],
      [
        'pairing-lost:1',
        'Chrome extension no longer paired: new orders cannot reach Parcelo. Pair it again in the extension.',
      ],
    ],
  );
  assert.deepEqual(alertCauses({ ...base, connection: { whatnotLost: null, pairingLost: null } }), []);
  assert.equal(isConnected(connectionView({ lastCheck: NOW_SECONDS, connected: true }, NOW_SECONDS)), true);
  assert.equal(isConnected(connectionView({ lastCheck: NOW_SECONDS - 50, connected: true }, NOW_SECONDS)), false);
});

test('the pairing key is shown whole or not at all', async () => {
  const key = 'a'.repeat(64);
  assert.deepEqual(await togglePairingKey(false, async () => key), {
    shown: true,
    key,
    buttonText: 'Hide desktop pairing key',
    status: 'Press Ctrl+C to copy, then paste into Desktop pairing in Chrome.',
  });
  assert.deepEqual(await togglePairingKey(true, async () => key), {
    shown: false,
    key: '',
    buttonText: 'Show desktop pairing key',
    status: '',
  });
  const failure = {
    shown: false,
    key: '',
    buttonText: 'Show desktop pairing key',
    status: 'Could not load the pairing key. Reopen Parcelo and try again.',
  };
  for (const invoke of [
    async () => '',
    async () => 42,
    async () => {
      throw 'Bridge state unavailable';
    },
    undefined,
  ]) {
    assert.deepEqual(await togglePairingKey(false, invoke), failure);
  }
});

test('the printer choice prefers the stored printer, then a label printer with the size, and never an office printer', async () => {
  const TWO_BY_ONE = { width: 2, height: 1 };
  // `fits` maps printer names to what the native size check answers; a
  // printer not in it has no answer (the check fails and counts as unknown).
  const list =
    (names, fits = {}) =>
    async (name, args) => {
      if (name === 'list_printers') return names;
      assert.equal(name, 'check_printer_label_size');
      assert.deepEqual([args.labelWidthInches, args.labelHeightInches], [2, 1]);
      if (!fits[args.printer]) throw `No native command ${name}`;
      return { fit: fits[args.printer], message: `${args.printer}: ${fits[args.printer]}` };
    };
  const cases = [
    [['Label_Printer_2', 'Rollo_X1040', 'Office'], 'Office', { Office: 'missing' }, 'Office'],
    [['Label_Printer_2', 'Rollo_X1040'], 'Gone_Printer', {}, 'Rollo_X1040'],
    [['Label_Printer_2', 'Office'], null, {}, 'Label_Printer_2'],
    [['Label_Printer_2', 'Rollo_X1040'], null, { Label_Printer_2: 'named' }, 'Rollo_X1040'],
    [['Office_Laser', 'Zebra', 'Dymo'], null, { Office_Laser: 'missing', Zebra: 'custom', Dymo: 'named' }, 'Dymo'],
    [['Office_Laser', 'Zebra'], null, { Office_Laser: 'missing', Zebra: 'custom' }, 'Zebra'],
    [['Office_Laser', 'Raw_Queue'], null, { Office_Laser: 'missing' }, 'Raw_Queue'],
    [['Rollo_X1040', 'Dymo'], null, { Rollo_X1040: 'missing', Dymo: 'named' }, 'Dymo'],
  ];
  for (const [names, preference, fits, selected] of cases) {
    const storage = new MemoryStorage(preference ? { [PRINTER_PREFERENCE_KEY]: preference } : {});
    const view = await refreshPrinters(list(names, fits), storage, () => TWO_BY_ONE);
    const name = JSON.stringify([names, preference, fits]);
    assert.equal(view.selected, selected, name);
    assert.equal(view.enabled, true);
    assert.deepEqual(
      view.options.map((option) => option.value),
      names,
      name,
    );
    assert.equal(storage.getItem(PRINTER_PREFERENCE_KEY), preference, 'the automatic choice is not stored');
    if (fits[selected] === 'named' || fits[selected] === 'custom') {
      assert.equal(view.sizeLine, `✓ ${selected}: ${fits[selected]}`, name);
    }
  }
  const stored = await refreshPrinters(
    list(['Office'], { Office: 'missing' }),
    new MemoryStorage({ [PRINTER_PREFERENCE_KEY]: 'Office' }),
    () => TWO_BY_ONE,
  );
  assert.equal(stored.sizeLine, '✖ Office: missing');

  // No printer has the size: none is chosen, and the page says so.
  const none = await refreshPrinters(
    list(['Office_Laser', 'Dymo'], { Office_Laser: 'missing', Dymo: 'missing' }),
    new MemoryStorage(),
    () => TWO_BY_ONE,
  );
  assert.deepEqual(none, {
    options: [
      { label: 'Choose a printer', value: '' },
      { label: 'Office Laser', value: 'Office_Laser' },
      { label: 'Dymo', value: 'Dymo' },
    ],
    selected: '',
    enabled: true,
    status: '2 installed printer(s) detected. No print job sent.',
    sizeLine: 'No installed printer offers 2 × 1 in labels. Choose the printer to use.',
  });

  const view = await refreshPrinters(list(['Label_Printer_2', '']), new MemoryStorage(), () => TWO_BY_ONE);
  assert.deepEqual(view.options, [{ label: 'Label Printer 2', value: 'Label_Printer_2' }]);
  assert.equal(view.status, '1 installed printer(s) detected. No print job sent.');
  assert.equal(
    view.sizeLine,
    'Could not read the label sizes of printer Label_Printer_2: No native command check_printer_label_size',
  );

  const failures = [
    [list([]), 'Could not read installed printers: No installed printers were returned. Printing remains disabled.'],
    [
      async () => 'Rollo_X1040',
      'Could not read installed printers: No installed printers were returned. Printing remains disabled.',
    ],
    [
      async () => {
        throw 'lpstat: No destinations added.';
      },
      'Could not read installed printers: lpstat: No destinations added.. Printing remains disabled.',
    ],
    [undefined, 'Could not read installed printers: Native bridge unavailable. Printing remains disabled.'],
  ];
  for (const [invoke, status] of failures) {
    assert.deepEqual(await refreshPrinters(invoke, new MemoryStorage(), () => TWO_BY_ONE), {
      options: [{ label: 'Printer discovery unavailable', value: '' }],
      selected: '',
      enabled: false,
      status,
      sizeLine: '',
    });
  }
  const storage = new MemoryStorage();
  rememberPrinterChoice(storage, 'Office');
  assert.equal(storage.getItem(PRINTER_PREFERENCE_KEY), 'Office');
  storage.failWrites = true;
  assert.doesNotThrow(() => rememberPrinterChoice(storage, 'Other'));
  assert.equal(isPrinterReady({ disabled: false, value: 'Office' }), true);
  assert.equal(isPrinterReady({ disabled: true, value: 'Office' }), false);
  assert.equal(isPrinterReady({ disabled: false, value: '' }), false);
});

test('a printer chosen while the size checks were under way is the one the list keeps', async () => {
  const storage = new MemoryStorage({ [PRINTER_PREFERENCE_KEY]: 'Rollo_X1040' });
  let sizeCheckAnswered;
  const slowCheck = new Promise((resolve) => (sizeCheckAnswered = resolve));
  const checked = [];
  const invoke = async (name, args) => {
    if (name === 'list_printers') return ['Label_Printer_2', 'Rollo_X1040'];
    checked.push(args.printer);
    // The first size check is slow, as a driverless printer's is.
    if (checked.length === 1) await slowCheck;
    return { fit: 'named', message: `${args.printer} offers 2 × 1 in labels.` };
  };
  const listing = refreshPrinters(invoke, storage, () => ({ width: 2, height: 1 }));
  await new Promise((resolve) => setImmediate(resolve));
  // Meanwhile the seller chooses the other printer.
  rememberPrinterChoice(storage, 'Label_Printer_2');
  sizeCheckAnswered();
  const view = await listing;
  assert.equal(view.selected, 'Label_Printer_2');
  assert.equal(view.sizeLine, '✓ Label_Printer_2 offers 2 × 1 in labels.');
  assert.deepEqual(checked, ['Rollo_X1040', 'Label_Printer_2']);
});

test('the checklist shows until setup is finished, and Finish needs a printer and a test print', () => {
  const storage = new MemoryStorage();
  const checklist = createSetupChecklist(storage);
  assert.deepEqual(checklist.view(true), { finishEnabled: false, panelShown: true });
  assert.deepEqual(checklist.finish(true), { finishEnabled: false, panelShown: true });
  assert.equal(storage.getItem(FINISHED_KEY), null);
  assert.deepEqual(checklist.testPrintSubmitted(false), { finishEnabled: false, panelShown: true });
  assert.equal(storage.getItem(TEST_PRINT_KEY), 'submitted');
  assert.deepEqual(checklist.view(true), { finishEnabled: true, panelShown: true });
  assert.deepEqual(checklist.toggle(true), { finishEnabled: true, panelShown: false });
  assert.deepEqual(checklist.toggle(true), { finishEnabled: true, panelShown: true });
  assert.deepEqual(checklist.finish(true), { finishEnabled: true, panelShown: false });
  assert.equal(storage.getItem(FINISHED_KEY), 'complete');
  // The next page start: finished, so hidden until toggled.
  const next = createSetupChecklist(storage);
  assert.deepEqual(next.view(true), { finishEnabled: true, panelShown: false });
  assert.deepEqual(next.toggle(true).panelShown, true);
  // Unreadable storage counts as not done.
  const broken = {
    getItem: () => {
      throw new Error('SecurityError');
    },
    setItem: () => {
      throw new Error('SecurityError');
    },
  };
  const fresh = createSetupChecklist(broken);
  assert.deepEqual(fresh.testPrintSubmitted(true), { finishEnabled: false, panelShown: true });
});

test('a test print sends one label with a fresh request id and reports the answer', async () => {
  const run = async (overrides = {}) => {
    const statuses = [];
    const enabled = [];
    let announced = 0;
    const calls = [];
    const rendered = [];
    const result = await printTestLabel({
      printer: () => ({ ready: true, name: 'Rollo_X1040' }),
      captureLabel: () => ({ size: '4x6', dims: { width: 4, height: 6 } }),
      renderPdf: async (label) => rendered.push(label) && [1, 2],
      invoke: async (name, args) => {
        calls.push({ name, args });
        return 'request id is Rollo_X1040-5 (1 file(s))';
      },
      randomUUID: () => '11111111-2222-4333-8444-555555555555',
      setStatus: (text) => statuses.push(text),
      setButtonEnabled: (value) => enabled.push(value),
      announceSubmitted: () => (announced += 1),
      ...overrides,
    });
    return { result, statuses, enabled, announced, calls, rendered };
  };
  const ok = await run();
  assert.equal(ok.result, true);
  assert.deepEqual(
    ok.rendered,
    [{ size: '4x6', dims: { width: 4, height: 6 } }],
    'the label taken is the one rendered',
  );
  assert.deepEqual(ok.calls, [
    {
      name: 'submit_label_pdf',
      args: {
        printer: 'Rollo_X1040',
        pdfBytes: [1, 2],
        requestId: '11111111-2222-4333-8444-555555555555',
        labelWidthInches: 4,
        labelHeightInches: 6,
      },
    },
  ]);
  assert.deepEqual(ok.statuses, [
    'Preparing one test label for Rollo_X1040…',
    'Sending label to printer Rollo_X1040…',
    '✓ Label sent to Rollo_X1040: request id is Rollo_X1040-5 (1 file(s)). Check the physical label.',
  ]);
  assert.equal(ok.announced, 1);
  assert.deepEqual(ok.enabled, [false, true]);

  const cases = [
    [{ printer: () => ({ ready: false, name: '' }) }, 'Select an installed printer first.'],
    [
      {
        invoke: async () => {
          throw 'PDF_PREPARATION_NOT_SUBMITTED: Printer Rollo_X1040 cannot print 4 × 6 in labels. It offers 2 × 1 in and no custom sizes.';
        },
      },
      'Print test failed: Printer Rollo_X1040 cannot print 4 × 6 in labels. It offers 2 × 1 in and no custom sizes.',
    ],
    [{ renderPdf: async () => null }, 'PDF preparation failed; nothing printed.'],
    [{ invoke: undefined }, 'Print test failed: Native printing is unavailable'],
    [
      {
        invoke: async () => {
          throw 'PRINTER_OFFLINE: Printer connection not found.';
        },
      },
      'Print test failed: PRINTER_OFFLINE: Printer connection not found.',
    ],
  ];
  for (const [overrides, status] of cases) {
    const failed = await run(overrides);
    assert.equal(failed.result, false, status);
    assert.equal(failed.statuses.at(-1), status);
    assert.equal(failed.announced, 0, status);
    assert.notEqual(failed.enabled.at(-1), false, 'the button is enabled again');
  }
});

test("texts that name the operating system come from the platform's row and say this computer on Linux", async () => {
  const { PLATFORM_WORDING, platformOf } = await import('../../../assets/workflow/platform-wording.js');
  assert.equal(platformOf('Mozilla/5.0 (Macintosh; Intel Mac OS X 14_5) AppleWebKit/605.1.15'), 'mac');
  assert.equal(platformOf('Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15'), 'linux');
  assert.equal(platformOf(undefined), 'linux');
  assert.deepEqual(Object.keys(PLATFORM_WORDING.linux), Object.keys(PLATFORM_WORDING.mac));
  for (const text of Object.values(PLATFORM_WORDING.linux)) assert.doesNotMatch(text, /Mac|⌘/);
  assert.equal(PLATFORM_WORDING.linux.savedOn, 'Saved on this computer.');
  assert.equal(PLATFORM_WORDING.linux.checkingPrinters, 'Checking system printers…');
  assert.equal(PLATFORM_WORDING.linux.queuedInSystem, 'Queued in CUPS');
});
