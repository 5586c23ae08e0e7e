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

// The document the backend received for a CUPS job id such as
// Rollo_X1040-12, once it is there (null until then).
export async function receivedDocument(cupsJobId) {
  const match = /^(.+)-(\d+)$/.exec(cupsJobId);
  const file = path.join(spool, match[1], `${match[2]}.pdf`);
  try {
    await access(file);
  } catch {
    return null;
  }
  return readFile(file);
}
