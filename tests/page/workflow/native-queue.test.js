// The queue's ordered save chain, its failed state, start-up with the first
// migration and the recovery of cut-off prints, the backup restore and the
// diagnostic line.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import { createNativeQueue } from '../../../assets/workflow/native-queue.js';
import {
  BACKUP_ONLY_TEXT,
  initNativeQueue,
  LEGACY_QUEUE_KEY,
  SEED_RECORDS,
} from '../../../assets/workflow/queue-startup.js';
import {
  publishedQueueHandle,
  restoreFromBackupFile,
  restoreMissingQueue,
} from '../../../assets/workflow/queue-restore.js';
import { diagnosticLine, pageErrorText } from '../../../assets/workflow/queue-diagnostic.js';
import { createFakeNative, MemoryStorage, pendingJobs, readyQueue } from './fake-native.js';

const FAILED = 'QUEUE SAVE FAILED — printing and inbox acknowledgements blocked: ';

test('saves reach the store in call order, each with the revision of the one before and the list as it was', async () => {
  const native = createFakeNative({ storedJobs: pendingJobs(1), revision: 7 });
  const queue = await readyQueue(native, createNativeQueue, initNativeQueue);
  queue.jobs[0].status = 'tested';
  const first = queue.persist();
  queue.jobs[0].status = 'failed';
  const second = queue.persist();
  assert.deepEqual(await Promise.all([first, second]), [true, true]);
  const saves = native.callsOf('native_queue_save');
  assert.deepEqual(
    saves.map((call) => [call.args.expectedRevision, call.args.jobs[0].status]),
    [
      [7, 'tested'],
      [8, 'failed'],
    ],
  );
  assert.equal(queue.revision, 9);
});

test('a refused save fails the queue: Auto Print is told, later saves write nothing', async () => {
  const native = createFakeNative({ storedJobs: pendingJobs(2) });
  const queue = await readyQueue(native, createNativeQueue, initNativeQueue);
  const failures = [];
  queue.addFailureListener((text) => failures.push(text));
  native.queueFile.revision = 5; // another writer got in first
  const [first, second] = await Promise.all([queue.persist(), queue.persist()]);
  assert.deepEqual([first, second], [false, false]);
  assert.equal(native.callsOf('native_queue_save').length, 1);
  assert.equal(queue.healthy, false);
  assert.deepEqual(failures, [
    `${FAILED}Queue changed since it was read: expected revision 1, actual 5. Nothing overwritten.`,
  ]);
  assert.equal(await queue.persist(), false);
  assert.equal(native.callsOf('native_queue_save').length, 1);
  assert.equal(queue.canAct(), false);
});

test('a first start saves the four seed records with expected revision 0', async () => {
  const native = createFakeNative();
  const queue = createNativeQueue({ invoke: native.invoke });
  const started = await initNativeQueue(queue, { storage: new MemoryStorage() });
  assert.deepEqual(started, { ok: true, status: 'Native queue ready: 4 saved order(s).' });
  const saves = native.callsOf('native_queue_save');
  assert.equal(saves.length, 1);
  assert.equal(saves[0].args.expectedRevision, 0);
  assert.deepEqual(native.storedIds().sort(), SEED_RECORDS.map((record) => record.id).sort());
  const seeds = native.queueFile.jobs;
  const [order] = seeds.filter((job) => /^[0-9]{13}$/.test(job.id));
  assert.equal(order.status, 'pending');
  assert.equal(order.source, undefined);
  const [copy] = seeds.filter((job) => job.reprint);
  assert.equal(copy.item, 'TEST ONLY - Do Not Ship');
  assert.equal(copy.status, 'pending');
  const submitted = seeds.filter((job) => job.status === 'submitted');
  assert.equal(submitted.length, 2);
  for (const job of submitted) {
    assert.equal(job.simulated, true);
    assert.equal(job.printer, 'Rollo_X1040');
    assert.match(job.cupsJobId, /^Rollo_X1040-[0-9]+$/);
    assert.equal(job.cupsStatus, 'completed');
    assert.equal(typeof job.printRequestId, 'string');
    assert.equal(typeof job.printedAt, 'number');
  }
  assert.deepEqual(queue.snapshot(), { ready: true, healthy: true, count: 4, revision: 1 });
});

test('the first migration merges legacy jobs after the seeds, first of each id kept', async () => {
  const legacy = [
    { id: 'SIM-0002', buyer: 'Shadowed by the seed', status: 'pending' },
    { id: 'old-1', buyer: 'Ann', item: 'Coin', status: 'printing', createdAt: 1650000000000 },
    { id: 'old-1', buyer: 'Second of the id', status: 'pending' },
  ];
  const storage = new MemoryStorage({ [LEGACY_QUEUE_KEY]: JSON.stringify(legacy) });
  const native = createFakeNative();
  const queue = createNativeQueue({ invoke: native.invoke });
  assert.equal((await initNativeQueue(queue, { storage })).ok, true);
  assert.equal(queue.jobs.length, 5);
  assert.notEqual(queue.jobs.find((job) => job.id === 'SIM-0002').buyer, 'Shadowed by the seed');
  // A legacy job caught mid-print comes back uncertain, saved once more.
  assert.equal(queue.jobs.find((job) => job.id === 'old-1').status, 'uncertain');
  const saves = native.callsOf('native_queue_save');
  assert.deepEqual(
    saves.map((call) => call.args.expectedRevision),
    [0, 1],
  );
  assert.equal(native.queueFile.jobs.find((job) => job.id === 'old-1').status, 'uncertain');
  assert.equal(storage.getItem(LEGACY_QUEUE_KEY), JSON.stringify(legacy));
});

test('start-up failures leave the queue failed, with the reason on the diagnostic line', async () => {
  const big = JSON.stringify(pendingJobs(997, 'L'));
  const cases = [
    [
      'legacy text that is not JSON',
      { [LEGACY_QUEUE_KEY]: '{oops' },
      null,
      /^Legacy queue is invalid; migration stopped without changes: /,
    ],
    [
      'a legacy job without buyer',
      { [LEGACY_QUEUE_KEY]: '[{"id":"x","status":"pending"}]' },
      null,
      /^Invalid legacy order; migration stopped$/,
    ],
    [
      'a legacy job with an unknown status',
      { [LEGACY_QUEUE_KEY]: '[{"id":"x","buyer":"b","status":"done"}]' },
      null,
      /^Invalid legacy order; migration stopped$/,
    ],
    ['more than 1000 records', { [LEGACY_QUEUE_KEY]: big }, null, /^Migration exceeds 1000 orders$/],
    [
      'a load the store refuses',
      {},
      () => {
        throw 'Queue data is invalid; it was NOT replaced: bad';
      },
      /^Queue data is invalid; it was NOT replaced: bad$/,
    ],
  ];
  for (const [name, entries, loadHandler, reason] of cases) {
    const native = createFakeNative();
    if (loadHandler) native.handlers.native_queue_load = loadHandler;
    const queue = createNativeQueue({ invoke: native.invoke });
    const statuses = [];
    queue.addFailureListener((text) => statuses.push(text));
    const started = await initNativeQueue(queue, { storage: new MemoryStorage(entries) });
    assert.equal(started.ok, false, name);
    assert.ok(started.diagnostic.startsWith('Native queue startup failed. Printing disabled. '), name);
    assert.match(started.diagnostic.slice('Native queue startup failed. Printing disabled. '.length), reason, name);
    assert.equal(native.callsOf('native_queue_save').length, 0, name);
    assert.equal(queue.healthy, false, name);
    assert.equal(statuses.length, 1, name);
    assert.equal(await queue.persist(), false, name);
  }
  // Exactly 1000 records migrate: 4 seeds and 996 legacy jobs.
  const native = createFakeNative();
  const queue = createNativeQueue({ invoke: native.invoke });
  const storage = new MemoryStorage({ [LEGACY_QUEUE_KEY]: JSON.stringify(pendingJobs(996, 'L')) });
  assert.equal((await initNativeQueue(queue, { storage })).ok, true);
  assert.equal(native.queueFile.jobs.length, 1000);
});

test('without native commands start-up fails with "Native queue bridge unavailable"', async () => {
  const queue = createNativeQueue({ invoke: undefined });
  const started = await initNativeQueue(queue, { storage: new MemoryStorage() });
  assert.deepEqual(started, {
    ok: false,
    diagnostic: 'Native queue startup failed. Printing disabled. Native queue bridge unavailable',
    backupOnly: false,
  });
});

test('a lone backup stops start-up untouched, until the operator restores it into a new queue file', async () => {
  const native = createFakeNative();
  native.backupExists = true;
  const queue = createNativeQueue({ invoke: native.invoke });
  const statuses = [];
  queue.addFailureListener((text) => statuses.push(text));
  const started = await initNativeQueue(queue, { storage: new MemoryStorage() });
  assert.deepEqual(started, {
    ok: false,
    diagnostic: `Native queue startup failed. Printing disabled. ${BACKUP_ONLY_TEXT}`,
    backupOnly: true,
  });
  assert.equal(
    BACKUP_ONLY_TEXT,
    'The saved print queue is missing, but its backup print-queue-v1.json.bak exists. ' +
      'Start-up stopped so that the backup is not replaced by a new queue. ' +
      "Use Restore from backup and choose print-queue-v1.json.bak in Parcelo's data folder.",
  );
  assert.deepEqual(statuses, [FAILED + BACKUP_ONLY_TEXT]);
  assert.equal(native.callsOf('native_queue_save').length, 0);
  assert.equal(queue.ready, false);

  // The backup file as the store writes it, with a job cut off mid-print.
  const backup = JSON.stringify({
    schema_version: 1,
    revision: 41,
    jobs: [
      { id: '41414141', buyer: 'Ann', item: 'Coin', status: 'printing', source: 'whatnot-verified-api', createdAt: 2 },
      { id: '42424242', buyer: 'Bob', item: 'Note', status: 'pending', source: 'whatnot-verified-api', createdAt: 1 },
    ],
  });
  const questions = [];
  const handle = {
    restore: (entries) => restoreMissingQueue(queue, entries, { confirm: (question) => questions.push(question) > 0 }),
  };
  assert.equal(await restoreFromBackupFile(backup, handle), 'Restored 2 order(s) into native queue. No printing.');
  assert.deepEqual(questions, ['Restore 2 orders to native storage? Nothing prints automatically.']);
  assert.deepEqual(native.callsOf('native_queue_save')[0].args.expectedRevision, 0);
  assert.deepEqual(
    native.queueFile.jobs.map((job) => [job.id, job.status]),
    [
      ['41414141', 'uncertain'],
      ['42424242', 'pending'],
    ],
  );
  // Start-up runs again and finds the restored queue.
  assert.deepEqual(await initNativeQueue(queue, { storage: new MemoryStorage() }), {
    ok: true,
    status: 'Native queue ready: 2 saved order(s).',
  });
  assert.deepEqual(queue.snapshot(), { ready: true, healthy: true, count: 2, revision: 1 });
});

test('a stored queue is used as it is; only jobs cut off mid-print change, saved with the current revision', async () => {
  const stored = pendingJobs(3);
  stored[1].status = 'printing';
  const native = createFakeNative({ storedJobs: stored, revision: 12 });
  const storage = new MemoryStorage({ [LEGACY_QUEUE_KEY]: '[]' });
  const queue = await readyQueue(native, createNativeQueue, initNativeQueue, storage);
  const saves = native.callsOf('native_queue_save');
  assert.equal(saves.length, 1);
  assert.equal(saves[0].args.expectedRevision, 12);
  assert.deepEqual(
    native.queueFile.jobs.map((job) => job.status),
    ['pending', 'uncertain', 'pending'],
  );
  assert.equal(queue.revision, 13);
  // Nothing to recover: nothing is written.
  const quiet = createFakeNative({ storedJobs: pendingJobs(2), revision: 3 });
  await readyQueue(quiet, createNativeQueue, initNativeQueue);
  assert.equal(quiet.callsOf('native_queue_save').length, 0);
});

test('a backup restores only new jobs, mid-print ones as uncertain, after the operator agrees', async () => {
  const native = createFakeNative({ storedJobs: pendingJobs(2) });
  const queue = await readyQueue(native, createNativeQueue, initNativeQueue);
  const questions = [];
  let redrawn = 0;
  const handle = publishedQueueHandle(queue, {
    confirm: (question) => {
      questions.push(question);
      return true;
    },
    afterRestore: () => (redrawn += 1),
  });
  assert.ok(Object.isFrozen(handle));
  const backup = [
    { id: 'J0', buyer: 'Already here', item: 'x', status: 'pending' },
    { id: 'B1', buyer: 'Ann', item: 'Coin', status: 'printing' },
    { id: 'B2', buyer: 'Bob', item: 'Note', status: 'submitted', cupsJobId: 'P-3', cupsStatus: 'completed' },
  ];
  assert.equal(
    await restoreFromBackupFile(JSON.stringify(backup), handle),
    'Restored 2 order(s) into native queue. No printing.',
  );
  assert.deepEqual(questions, ['Restore 2 orders to native storage? Nothing prints automatically.']);
  assert.equal(redrawn, 1);
  const stored = Object.fromEntries(native.queueFile.jobs.map((job) => [job.id, job]));
  assert.equal(stored.B1.status, 'uncertain');
  assert.equal(stored.B1.buyer, 'Ann');
  assert.equal(stored.B2.cupsStatus, 'completed');
  assert.equal(native.queueFile.jobs.length, 4);
  // The same backup again adds nothing and asks nothing.
  assert.equal(await restoreFromBackupFile(JSON.stringify(backup), handle), 'No new orders restored.');
  assert.equal(questions.length, 1);
  assert.deepEqual(handle.snapshot(), { ready: true, healthy: true, count: 4, revision: 2 });
});

test('a restore that cannot be done adds nothing and says why', async () => {
  const native = createFakeNative({ storedJobs: pendingJobs(998) });
  const queue = await readyQueue(native, createNativeQueue, initNativeQueue);
  const handle = publishedQueueHandle(queue, { confirm: () => true, afterRestore: () => {} });
  const valid = (id) => ({ id, buyer: 'b', item: 'i', status: 'pending' });
  const cases = [
    [null, 'Restore failed: Select a JSON backup first'],
    ['not json', /^Restore failed: /],
    ['{"jobs":[]}', 'Restore failed: Backup is not an order list'],
    ['[]', 'Restore failed: Backup is not an order list'],
    [
      JSON.stringify([valid('N1'), { id: 'N2', buyer: 'b', status: 'pending' }]),
      'Restore failed: Invalid backup order',
    ],
    [JSON.stringify([valid('N1'), { ...valid('N2'), status: 'Pending' }]), 'Restore failed: Invalid backup order'],
    [JSON.stringify([valid('N1'), valid('N2'), valid('N3')]), 'Restore failed: Queue capacity is 1000'],
    // What the store would refuse is refused here, before the queue can fail.
    ...['', '   ', '\u2003\u0085', 'N1'].map((id) => [
      JSON.stringify([valid('N1'), { ...valid('N2'), id }]),
      'Restore failed: Invalid backup order',
    ]),
    ['[{"id":"N1","buyer":"\\ud800","item":"i","status":"pending"}]', 'Restore failed: Invalid backup order'],
  ];
  for (const [text, expected] of cases) {
    const status = await restoreFromBackupFile(text, handle);
    if (expected instanceof RegExp) assert.match(status, expected);
    else assert.equal(status, expected, String(text));
  }
  assert.equal(await restoreFromBackupFile('[]', undefined), 'Restore failed: Native queue is not ready');
  const declined = publishedQueueHandle(queue, { confirm: () => false, afterRestore: () => {} });
  assert.equal(await restoreFromBackupFile(JSON.stringify([valid('N1')]), declined), 'No new orders restored.');
  assert.equal(native.callsOf('native_queue_save').length, 0);
  assert.equal(queue.jobs.length, 998);
  assert.equal(queue.healthy, true);

  native.handlers.native_queue_save = () => {
    throw 'Cannot create temporary queue file: No space left on device (os error 28)';
  };
  assert.equal(
    await restoreFromBackupFile(JSON.stringify([valid('N1')]), handle),
    'Restore failed: Native restore failed; do not reload',
  );
  assert.equal(
    await restoreFromBackupFile(JSON.stringify([valid('N2')]), handle),
    'Restore failed: Native queue unavailable',
  );
});

test('the diagnostic line tells the saved count, the rows shown, the revision and health', () => {
  const snapshot = { ready: true, healthy: true, count: 12, revision: 40 };
  assert.equal(diagnosticLine({ snapshot, displayed: 9 }), 'NATIVE QUEUE: 12 saved; 9 displayed; revision 40 · ready');
  assert.equal(
    diagnosticLine({ snapshot: { ...snapshot, healthy: false }, displayed: 9, startupError: 'boom' }),
    'NATIVE QUEUE: 12 saved; 9 displayed; revision 40 · SAVE ERROR · Startup error: boom',
  );
  assert.equal(diagnosticLine({ snapshot: null, displayed: 0 }), 'Native queue initializing or unavailable');
  assert.equal(
    diagnosticLine({
      snapshot: null,
      displayed: 0,
      startupFailure: 'Native queue startup failed. Printing disabled. x',
    }),
    'Native queue startup failed. Printing disabled. x',
  );
  assert.equal(pageErrorText(new Error('bad')), 'bad');
  assert.equal(pageErrorText('text reason'), 'text reason');
  assert.equal(pageErrorText(undefined), 'unknown');
});
