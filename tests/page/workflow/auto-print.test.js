// Automatic printing of new verified orders: the confirmed switch, which jobs
// it prints, holding orders back while the confirmation is open, and pausing
// on any unsuccessful print.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import { createNativeQueue } from '../../../assets/workflow/native-queue.js';
import { initNativeQueue } from '../../../assets/workflow/queue-startup.js';
import { createRealInboxDrainer } from '../../../assets/workflow/inbox-intake.js';
import { createLabelPrinter } from '../../../assets/workflow/label-printing.js';
import {
  AUTO_PRINT_KEY,
  NO_PRINTER_WARNING,
  WAIT_LIMIT_MS,
  createAutoPrint,
  simulatedAutoPrintText,
} from '../../../assets/workflow/auto-print.js';
import { createFakeNative, MemoryStorage, readyQueue, realOrder, recordingUi } from './fake-native.js';

const PAUSED = ' Auto Print paused; check printer and this order before turning it on again.';
// What the native side answers for a printer without the label's size.
const LACKS_SIZE = {
  fit: 'missing',
  message: 'Printer Rollo_X1040 cannot print 2 × 1 in labels. It offers 1.125 × 3.5 in and no custom sizes.',
};
const HAS_SIZE = { fit: 'named', message: 'Printer Rollo_X1040 offers 2 × 1 in labels.' };

function deferred() {
  let resolve;
  const promise = new Promise((done) => (resolve = done));
  return { promise, resolve };
}

// The real inbox, the real printer logic and Auto Print together, on the fake
// native side. `answerConfirmation` decides each confirmation (it may return a
// promise).
async function autoPrintSetup({
  stored = [],
  storage = new MemoryStorage(),
  printerHasSize = true,
  printerReady = true,
  printerState = null,
  answerConfirmation = () => true,
  printerChoice = () => ({ ready: true, name: 'Rollo_X1040' }),
  sleep = () => new Promise((resolve) => setImmediate(resolve)),
  now = () => 1760000000000,
} = {}) {
  const native = createFakeNative({ storedJobs: stored });
  native.handlers.submit_label_pdf = ({ printer }) => {
    if (!printerHasSize) throw `PDF_PREPARATION_NOT_SUBMITTED: ${LACKS_SIZE.message}`;
    return `request id is ${printer}-${native.callsOf('submit_label_pdf').length} (1 file(s))`;
  };
  const queue = await readyQueue(native, createNativeQueue, initNativeQueue);
  const ui = recordingUi();
  const switchShown = [];
  const printer = createLabelPrinter({
    queue,
    ui,
    printer: printerChoice,
    captureLabel: () => ({ dims: { width: 2, height: 1 } }),
    renderPdf: async () => [1, 2, 3],
    randomUUID: () => crypto.randomUUID(),
    now: () => 1760000000000,
    recordSubmission: () => {},
  });
  const autoPrint = createAutoPrint({
    storage,
    ui,
    printJob: printer.printJob,
    confirm: answerConfirmation,
    showSwitch: (on) => switchShown.push(on),
    queueHealthy: () => queue.healthy,
    // As the page does: CUPS is asked about the printer before the question.
    printSetup: async () => ({ printerReady, labelSize: printerHasSize ? HAS_SIZE : LACKS_SIZE, printerState }),
    sleep,
    waitingOrders: () => queue.jobs,
    now,
  });
  queue.addFailureListener(() => autoPrint.stopForQueueFailure());
  const drainer = createRealInboxDrainer({ queue, ui, now, autoPrint });
  // Delivers orders and waits until the drain and the prints it started are done.
  async function deliver(...orders) {
    native.realInbox.push(...orders);
    let printing;
    const enqueue = autoPrint.enqueue;
    autoPrint.enqueue = (jobs) => (printing = enqueue(jobs));
    await drainer.request();
    autoPrint.enqueue = enqueue;
    await printing;
  }
  return { native, queue, ui, storage, autoPrint, deliver, switchShown };
}

function printedOrderIds(native, queue) {
  const byRequest = new Map(queue.jobs.map((job) => [job.printRequestId, job.id]));
  return native.callsOf('submit_label_pdf').map((call) => byRequest.get(call.args.requestId));
}

test('only orders that arrive after the switch is confirmed print automatically', async () => {
  const earlier = {
    ...realOrder('10000000'),
    id: '10000000',
    status: 'pending',
    source: 'whatnot-verified-api',
    createdAt: 1,
  };
  const { native, queue, ui, storage, autoPrint, deliver } = await autoPrintSetup({ stored: [earlier] });
  await deliver(realOrder('20000000'));
  assert.deepEqual(printedOrderIds(native, queue), []);
  assert.equal(await autoPrint.turnOn(), true);
  assert.equal(storage.getItem(AUTO_PRINT_KEY), 'true');
  assert.equal(ui.status, 'Auto Print ON. New verified orders will print.');
  assert.deepEqual(printedOrderIds(native, queue), []);
  await deliver(realOrder('30000000'), realOrder('40000000'));
  assert.deepEqual(printedOrderIds(native, queue), ['30000000', '40000000']);
  const statuses = Object.fromEntries(queue.jobs.map((job) => [job.id, job.status]));
  assert.deepEqual(statuses, {
    10000000: 'pending',
    20000000: 'pending',
    30000000: 'submitted',
    40000000: 'submitted',
  });
  autoPrint.turnOff();
  assert.equal(storage.getItem(AUTO_PRINT_KEY), 'false');
  assert.equal(ui.status, 'Auto Print OFF.');
  await deliver(realOrder('50000000'));
  assert.equal(printedOrderIds(native, queue).length, 2);
});

test('orders that arrive while the confirmation is open wait for "Enable Auto Print"', async () => {
  const answer = deferred();
  const { native, queue, ui, autoPrint, deliver } = await autoPrintSetup({ answerConfirmation: () => answer.promise });
  const turningOn = autoPrint.turnOn();
  assert.equal(autoPrint.isOn(), true);
  await deliver(realOrder('11111111'));
  assert.equal(ui.status, 'Received 1 NEW verified Whatnot order(s). Auto Print is on.');
  assert.deepEqual(printedOrderIds(native, queue), []);
  assert.equal(queue.jobs[0].status, 'pending');
  answer.resolve(true);
  assert.equal(await turningOn, true);
  while (autoPrint.running) await new Promise((resolve) => setImmediate(resolve));
  assert.deepEqual(printedOrderIds(native, queue), ['11111111']);
});

test('"Cancel" drops the held orders from automatic printing; they stay pending', async () => {
  const answer = deferred();
  const { native, queue, storage, autoPrint, deliver, switchShown } = await autoPrintSetup({
    answerConfirmation: () => answer.promise,
  });
  const turningOn = autoPrint.turnOn();
  await deliver(realOrder('11111111'));
  answer.resolve(false);
  assert.equal(await turningOn, false);
  assert.equal(autoPrint.isOn(), false);
  assert.deepEqual(switchShown, [false]);
  assert.equal(storage.getItem(AUTO_PRINT_KEY), 'false');
  assert.deepEqual(autoPrint.waiting, []);
  // Turning it on later still leaves the held order to the operator.
  const later = createAutoPrint({
    storage,
    ui: recordingUi(),
    printJob: async () => true,
    confirm: () => true,
    showSwitch: () => {},
    queueHealthy: () => true,
    printSetup: async () => ({ printerReady: true, labelSize: HAS_SIZE }),
  });
  assert.equal(await later.turnOn(), true);
  assert.deepEqual(printedOrderIds(native, queue), []);
  assert.equal(queue.jobs[0].status, 'pending');
});

test('any unsuccessful automatic print pauses Auto Print; nothing is retried', async () => {
  // A printer without the label's size gets no job: it fails as not submitted.
  const wrongSize = await autoPrintSetup({
    printerHasSize: false,
    storage: new MemoryStorage({ [AUTO_PRINT_KEY]: 'true' }),
  });
  assert.equal(wrongSize.autoPrint.initFromStorage(), true);
  await wrongSize.deliver(realOrder('11111111'), realOrder('22222222'));
  assert.equal(wrongSize.ui.status, `Print not submitted: ${LACKS_SIZE.message}${PAUSED}`);
  assert.equal(wrongSize.autoPrint.paused.reason, `Print not submitted: ${LACKS_SIZE.message}`);
  assert.equal(wrongSize.autoPrint.isOn(), false);
  assert.deepEqual(wrongSize.switchShown, [false]);
  assert.equal(wrongSize.storage.getItem(AUTO_PRINT_KEY), 'false');
  assert.deepEqual(wrongSize.autoPrint.waiting, []);
  assert.deepEqual(
    wrongSize.queue.jobs.map((job) => job.status),
    ['pending', 'failed'],
  );

  // A printer that may have printed: the job is uncertain and Auto Print stops.
  const offline = await autoPrintSetup({ storage: new MemoryStorage({ [AUTO_PRINT_KEY]: 'true' }) });
  offline.autoPrint.initFromStorage();
  offline.native.handlers.submit_label_pdf = () => {
    throw 'PRINTER_OFFLINE: Printer connection not found.';
  };
  await offline.deliver(realOrder('44444444'), realOrder('55555555'));
  assert.deepEqual(
    offline.queue.jobs.map((job) => [job.id, job.status]),
    [
      ['55555555', 'pending'],
      ['44444444', 'uncertain'],
    ],
  );
  assert.equal(offline.native.callsOf('submit_label_pdf').length, 1);
  assert.equal(offline.autoPrint.isOn(), false);
});

test('a print that must wait for a moment prints once it has passed, in arrival order', async () => {
  // A row printed by hand, then the printer list read again, while orders arrive.
  let listing = false;
  let sleeps = 0;
  const setup = await autoPrintSetup({
    storage: new MemoryStorage({ [AUTO_PRINT_KEY]: 'true' }),
    printerChoice: () => (listing ? { ready: false, name: '', listing: true } : { ready: true, name: 'Rollo_X1040' }),
    sleep: async () => {
      sleeps += 1;
      if (sleeps === 3) {
        setup.queue.printBusy = false;
        listing = true;
      }
      if (sleeps === 6) listing = false;
      await new Promise((resolve) => setImmediate(resolve));
    },
  });
  setup.autoPrint.initFromStorage();
  setup.queue.printBusy = true;
  setup.ui.setQueueStatus('Sending label to printer…');
  await setup.deliver(realOrder('33333333'), realOrder('11111111'));
  assert.equal(sleeps, 6);
  assert.deepEqual(printedOrderIds(setup.native, setup.queue), ['33333333', '11111111']);
  assert.equal(setup.autoPrint.isOn(), true);
  assert.equal(setup.autoPrint.paused, null);
  // Waiting put nothing on the status line that needs the seller.
  assert.ok(!setup.ui.statuses.some((text) => /busy|Select an installed printer/.test(text)));

  // A waiting order that the seller prints by hand meanwhile is left to them.
  const byHand = await autoPrintSetup({
    storage: new MemoryStorage({ [AUTO_PRINT_KEY]: 'true' }),
    sleep: async () => {
      const job = byHand.queue.jobs.find((each) => each.id === '55555555');
      if (job) job.status = 'submitted';
      byHand.queue.printBusy = false;
    },
  });
  byHand.autoPrint.initFromStorage();
  byHand.queue.printBusy = true;
  await byHand.deliver(realOrder('55555555'), realOrder('66666666'));
  assert.deepEqual(printedOrderIds(byHand.native, byHand.queue), ['66666666']);
  assert.equal(byHand.autoPrint.isOn(), true);

  // A moment that does not pass pauses after the bounded wait, with its reason.
  let waited = 0;
  const stuck = await autoPrintSetup({
    storage: new MemoryStorage({ [AUTO_PRINT_KEY]: 'true' }),
    sleep: async (ms) => {
      waited += ms;
    },
  });
  stuck.autoPrint.initFromStorage();
  stuck.queue.printBusy = true;
  await stuck.deliver(realOrder('22222222'));
  assert.equal(waited, WAIT_LIMIT_MS);
  const busy = 'Printer is busy. Job remains pending; print it manually after the current job.';
  assert.equal(stuck.ui.status, `${busy}${PAUSED}`);
  assert.equal(stuck.autoPrint.paused.reason, busy);
  assert.equal(stuck.autoPrint.isOn(), false);
});

test('a pause carries its own reason and is kept across a reload until the seller acts on it', async () => {
  const storage = new MemoryStorage({ [AUTO_PRINT_KEY]: 'true' });
  const first = await autoPrintSetup({ storage });
  first.autoPrint.initFromStorage();
  first.native.handlers.submit_label_pdf = () => {
    throw 'PRINTER_OFFLINE: Printer connection not found.';
  };
  // A drain writes the shared status line while the failed print is saved.
  const persist = first.queue.persist;
  first.queue.persist = async () => {
    const saved = await persist();
    first.ui.setQueueStatus('Received 1 NEW verified Whatnot order(s). Auto Print is on.');
    return saved;
  };
  await first.deliver(realOrder('44444444'));
  const reason =
    'Print outcome uncertain. Check for a physical label before reprinting. PRINTER_OFFLINE: Printer connection not found.';
  assert.equal(first.autoPrint.paused.reason, reason);

  // Auto Print as a reloaded page makes it again from the same storage.
  const reopen = (stored) => {
    const autoPrint = createAutoPrint({
      storage: stored,
      ui: recordingUi(),
      printJob: async () => true,
      confirm: () => true,
      showSwitch: () => {},
      queueHealthy: () => true,
      printSetup: async () => ({ printerReady: true, labelSize: HAS_SIZE }),
    });
    autoPrint.initFromStorage();
    return autoPrint;
  };
  const reloaded = reopen(storage);
  assert.equal(reloaded.isOn(), false);
  assert.equal(reloaded.paused.reason, reason);
  // Turning Auto Print on again settles the pause, for good.
  assert.equal(await reloaded.turnOn(), true);
  assert.equal(reloaded.paused, null);
  reloaded.turnOff();
  assert.equal(reopen(storage).paused, null);

  // A dismissed alert stays dismissed; the pause itself stays.
  const queueFailed = await autoPrintSetup({ storage: new MemoryStorage({ [AUTO_PRINT_KEY]: 'true' }) });
  queueFailed.autoPrint.initFromStorage();
  queueFailed.queue.fail('Cannot replace queue file');
  const afterFailure = reopen(queueFailed.storage);
  assert.deepEqual(afterFailure.paused, { reason: 'the queue could not be saved.', count: 1, acknowledged: false });
  afterFailure.acknowledgePause();
  assert.deepEqual(reopen(queueFailed.storage).paused, {
    reason: 'the queue could not be saved.',
    count: 1,
    acknowledged: true,
  });
});

test('a queue failure turns Auto Print off, even with the confirmation still open', async () => {
  const answer = deferred();
  const { queue, storage, autoPrint, switchShown } = await autoPrintSetup({ answerConfirmation: () => answer.promise });
  const turningOn = autoPrint.turnOn();
  queue.fail('Queue changed since it was read: expected revision 1, actual 2. Nothing overwritten.');
  assert.equal(autoPrint.isOn(), false);
  answer.resolve(true);
  assert.equal(await turningOn, false);
  assert.equal(autoPrint.isOn(), false);
  assert.equal(storage.getItem(AUTO_PRINT_KEY), 'false');
  assert.deepEqual(switchShown, [false]);
});

test('Auto Print cannot be turned on over a failed queue; the confirmation warns of what would pause it', async () => {
  const failed = 'QUEUE SAVE FAILED — printing and inbox acknowledgements blocked: Cannot replace queue file';
  let asked = 0;
  const broken = await autoPrintSetup({ answerConfirmation: () => (asked += 1) > 0 });
  broken.queue.fail('Cannot replace queue file');
  broken.ui.setQueueStatus(failed);
  assert.equal(await broken.autoPrint.turnOn(), false);
  assert.equal(asked, 0);
  assert.equal(broken.autoPrint.isOn(), false);
  assert.equal(broken.storage.getItem(AUTO_PRINT_KEY), 'false');
  // Once when the queue failed, once when the switch was refused.
  assert.deepEqual(broken.switchShown, [false, false]);
  assert.equal(broken.ui.status, failed);

  const SIZE_WARNING =
    'Printer Rollo_X1040 cannot print 2 × 1 in labels. It offers 1.125 × 3.5 in and no custom sizes. ' +
    'Choose a printer or a label size that match, or Auto Print pauses at the first new order.';
  const cases = [
    [{}, []],
    [{ printerReady: false }, [NO_PRINTER_WARNING]],
    [{ printerHasSize: false }, [SIZE_WARNING]],
    [{ printerReady: false, printerHasSize: false }, [NO_PRINTER_WARNING, SIZE_WARNING]],
    [{ printerState: { name: 'Rollo_X1040', state: 'ready', message: '' } }, []],
    [
      { printerState: { name: 'Rollo_X1040', state: 'stopped', message: 'Paused' } },
      ['CUPS has stopped Rollo X1040 (Paused): Auto Print pauses at the first new order unless it prints again.'],
    ],
    [
      { printerState: { name: 'Rollo_X1040', state: 'offline', message: '' }, printerHasSize: false },
      [
        'CUPS reports Rollo X1040 offline: Auto Print pauses at the first new order unless it prints again.',
        SIZE_WARNING,
      ],
    ],
  ];
  for (const [setup, expected] of cases) {
    const shown = [];
    const { autoPrint } = await autoPrintSetup({
      ...setup,
      answerConfirmation: (warnings) => shown.push(warnings) > 0,
    });
    assert.equal(await autoPrint.turnOn(), true);
    assert.deepEqual(shown, [expected], JSON.stringify(setup));
  }
  assert.equal(
    NO_PRINTER_WARNING,
    'No printer is ready: select an installed printer, or Auto Print pauses at the first new order.',
  );
});

test('the runner skips copies and jobs no longer pending, and takes only verified pending jobs', async () => {
  const printed = [];
  const storage = new MemoryStorage({ [AUTO_PRINT_KEY]: 'true' });
  const autoPrint = createAutoPrint({
    storage,
    ui: recordingUi(),
    printJob: async (job) => {
      printed.push(job.id);
      return true;
    },
    confirm: () => true,
    showSwitch: () => {},
  });
  autoPrint.initFromStorage();
  const verified = (id, fields = {}) => ({ id, status: 'pending', source: 'whatnot-verified-api', ...fields });
  const copy = verified('copy', { reprint: true });
  const taken = verified('taken');
  const running = autoPrint.enqueue([
    verified('a'),
    copy,
    taken,
    verified('sim', { source: undefined, simulated: true }),
    verified('done', { status: 'submitted' }),
  ]);
  taken.status = 'submitted';
  await running;
  assert.deepEqual(printed, ['a']);
  assert.equal(
    simulatedAutoPrintText(true),
    'Simulation auto-print enabled for NEW simulated wins only. Existing jobs will not print.',
  );
  assert.equal(simulatedAutoPrintText(false), 'Simulation auto-print disabled.');
});

test('turned on again after a pause, Auto Print prints the orders that came in meanwhile, in order', async () => {
  let clock = 1000;
  let printerChosen = true;
  const asked = [];
  const before = { ...realOrder('10000000'), id: '10000000', status: 'pending', source: 'whatnot-verified-api' };
  const { native, queue, ui, autoPrint, deliver } = await autoPrintSetup({
    stored: [{ ...before, receivedAt: 500, createdAt: 500 }],
    storage: new MemoryStorage({ [AUTO_PRINT_KEY]: 'true' }),
    printerChoice: () => ({ ready: printerChosen, name: printerChosen ? 'Rollo_X1040' : '' }),
    now: () => clock,
    answerConfirmation: (warnings) => asked.push(warnings) > 0,
  });
  autoPrint.initFromStorage();
  printerChosen = false;
  await deliver(realOrder('20000000'));
  assert.equal(autoPrint.paused.reason, 'Select an installed printer first.');
  clock = 2000;
  await deliver(realOrder('30000000'));
  clock = 3000;
  await deliver(realOrder('40000000'));
  assert.deepEqual(printedOrderIds(native, queue), [], 'paused: they wait');

  printerChosen = true;
  assert.equal(await autoPrint.turnOn(), true);
  assert.deepEqual(asked.at(-1), [
    '3 order(s) that came in while Auto Print was paused will print first, oldest first.',
  ]);
  assert.equal(
    ui.status,
    'Auto Print ON. 3 order(s) that came in while it was paused will print, then new verified orders.',
  );
  while (autoPrint.running) await new Promise((resolve) => setImmediate(resolve));
  // The order from before Auto Print was on stays manual.
  assert.deepEqual(printedOrderIds(native, queue), ['20000000', '30000000', '40000000']);
  assert.equal(queue.jobs.find((job) => job.id === '10000000').status, 'pending');
  assert.equal(autoPrint.paused, null);
});

test('"Print all waiting" prints every waiting order once, oldest first, and pauses on the first failure', async () => {
  const waiting = (id, receivedAt, fields = {}) => ({
    ...realOrder(id),
    id,
    status: 'pending',
    source: 'whatnot-verified-api',
    createdAt: receivedAt,
    receivedAt,
    ...fields,
  });
  const stored = [
    waiting('30000000', 3000),
    waiting('10000000', 1000),
    waiting('20000000', 2000),
    waiting('REPRINT-1-abcdef', 4000, { reprint: true, originalOrderId: '10000000' }),
    { id: 'example', buyer: 'SilverStacker77', item: 'Coin', status: 'pending', createdAt: 5000, example: true },
    waiting('40000000', 500, { status: 'uncertain', printRequestId: 'req' }),
  ];
  const { native, queue, ui, autoPrint } = await autoPrintSetup({ stored });
  native.handlers.submit_label_pdf = ({ requestId }) => {
    const job = queue.jobs.find((each) => each.printRequestId === requestId);
    if (job.id === '20000000') throw 'PDF_PREPARATION_NOT_SUBMITTED: out of labels';
    return `request id is Rollo_X1040-${native.callsOf('submit_label_pdf').length} (1 file(s))`;
  };
  assert.equal(autoPrint.mode, 'off');
  // Pressed twice: nothing prints twice.
  await Promise.all([autoPrint.printWaiting(), autoPrint.printWaiting()]);
  assert.deepEqual(printedOrderIds(native, queue), ['10000000', '20000000']);
  assert.equal(autoPrint.paused.reason, 'Print not submitted: out of labels');
  assert.match(ui.status, /Auto Print paused; check printer and this order before turning it on again\.$/);
  const status = (id) => queue.jobs.find((job) => job.id === id).status;
  assert.deepEqual(['10000000', '20000000', '30000000', 'REPRINT-1-abcdef', 'example', '40000000'].map(status), [
    'submitted',
    'failed',
    'pending',
    'pending',
    'pending',
    'uncertain',
  ]);

  // Once everything waiting has printed, nothing is paused any longer.
  native.handlers.submit_label_pdf = () => 'request id is Rollo_X1040-99 (1 file(s))';
  await autoPrint.printWaiting();
  assert.equal(status('30000000'), 'submitted');
  assert.equal(autoPrint.paused, null);
  assert.equal(autoPrint.mode, 'off', 'the switch stays as the seller left it');
});
