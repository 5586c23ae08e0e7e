// The page's view of the injected native bridge: whichever command finds
// CUPS silent tells the printer panel, and its caller still gets the failure.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import { nativeBridge, nativeInvoke, onCupsNotAnswering } from '../../../assets/panels/native.js';

const SILENT = 'CUPS did not answer within 15 s (lpoptions). Printing waits until it answers again.';

test('any command that finds CUPS silent tells the listeners, and its caller still gets the failure', async () => {
  const answers = {
    check_printer_label_size: () => Promise.reject(SILENT),
    submit_label_pdf: () => Promise.reject(`CUPS_NOT_ANSWERING: ${SILENT}`),
    list_printers: () => Promise.reject('lpstat: No destinations added.'),
    get_printer_state: () => Promise.resolve({ state: 'ready', message: '' }),
  };
  const listened = [];
  globalThis.parcelo = Object.freeze({
    invoke: (name) => answers[name](),
    listen: (event) => Promise.resolve(() => listened.push(event)),
  });
  const told = [];
  onCupsNotAnswering((message) => told.push(message));
  const invoke = nativeInvoke();

  await assert.rejects(invoke('check_printer_label_size', {}), (error) => error === SILENT);
  await assert.rejects(invoke('submit_label_pdf', {}), (error) => error === `CUPS_NOT_ANSWERING: ${SILENT}`);
  await assert.rejects(invoke('list_printers', {}), (error) => error === 'lpstat: No destinations added.');
  assert.deepEqual(await invoke('get_printer_state', {}), { state: 'ready', message: '' });
  assert.deepEqual(told, [SILENT, `CUPS_NOT_ANSWERING: ${SILENT}`]);

  // The rest of the bridge is the injected one's, and the view is made once.
  assert.equal(nativeBridge(), nativeBridge());
  (await nativeBridge().listen('queue-changed', () => {}))();
  assert.deepEqual(listened, ['queue-changed']);
  delete globalThis.parcelo;
  assert.equal(nativeBridge(), null);
});
