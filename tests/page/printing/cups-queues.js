// The CUPS test queues Rollo_X1040 and Label_Printer_2 (tests/cups/): their
// backend keeps each job's document under /var/spool/parcelo-test/<queue>/
// and can be told to behave like a printer that is away.
import { execFile } from 'node:child_process';
import { access, readFile } from 'node:fs/promises';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';

const run = promisify(execFile);
const scripts = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../cups');
const spool = '/var/spool/parcelo-test';

export const TEST_QUEUES = ['Rollo_X1040', 'Label_Printer_2'];

export async function queueControl(...args) {
  await run(path.join(scripts, 'queue-control'), args);
}

export async function resetTestQueues() {
  for (const queue of TEST_QUEUES) await queueControl('reset', queue);
}

// A queue beside the two standing ones, on the same backend, with a driver
// (tests/cups/extra-queue): `model` is ['ppd', file] or ['driver', uri].
export async function addExtraQueue(queue, ...model) {
  await run(path.join(scripts, 'extra-queue'), ['add', queue, ...model]);
}

export async function removeExtraQueue(queue) {
  await run(path.join(scripts, 'extra-queue'), ['remove', queue]);
}

export const FIXED_SIZE_PPD = path.join(scripts, 'fixed-size-label-printer.ppd');

// Every job CUPS holds or has held for a queue, one line each.
export async function cupsJobsOf(queue) {
  const { stdout } = await run('/usr/bin/lpstat', ['-W', 'all', '-o', queue]);
  return stdout;
}

async function receivedFile(cupsJobId, extension) {
  const match = /^(.+)-(\d+)$/.exec(cupsJobId);
  const file = path.join(spool, match[1], `${match[2]}.${extension}`);
  try {
    await access(file);
  } catch {
    return null;
  }
  return readFile(file);
}

// The document the backend received for a CUPS job id such as
// Rollo_X1040-12, once it is there (null until then).
export function receivedDocument(cupsJobId) {
  return receivedFile(cupsJobId, 'pdf');
}

// The job's options as the backend received them ("media=Custom.2x1in …"),
// once its document is there (null until then).
export async function receivedOptions(cupsJobId) {
  if (!(await receivedDocument(cupsJobId))) return null;
  return (await receivedFile(cupsJobId, 'options')).toString('utf8');
}
