// The CUPS test queues a benchmark prints on: set up when they are missing,
// and then removed again, so that the machine is left as the benchmark found
// it.
import { execFile } from 'node:child_process';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';

const run = promisify(execFile);
const cupsScripts = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../tests/cups');

// Resolves to the function that undoes what this did.
export async function ensureTestQueues(printer) {
  const present = await run('/usr/bin/lpstat', ['-v', printer]).then(
    () => true,
    () => false,
  );
  if (!present) await run(path.join(cupsScripts, 'setup-queues'));
  return async () => {
    if (!present) await run(path.join(cupsScripts, 'teardown-queues'));
  };
}
