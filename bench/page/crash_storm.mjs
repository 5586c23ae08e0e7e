// The crash storm of tests/page/faults for as long as asked: storm after
// storm, each in fresh folders (a queue holds at most 1000 jobs), each
// checked as the test checks it. Prints every storm's figures and the totals;
// exits non-zero when any order was lost or queued twice.
//
//   node bench/page/crash_storm.mjs [--minutes 30] [--rounds-per-storm 24]
//   PARCELO_BIN=path/to/parcelo node bench/page/crash_storm.mjs
import { parseArgs } from 'node:util';

import { describeFigures, runCrashStorm } from '../../tests/page/faults/crash-storm.js';

const { values } = parseArgs({
  options: { minutes: { type: 'string', default: '30' }, 'rounds-per-storm': { type: 'string', default: '24' } },
});
const end = Date.now() + Number(values.minutes) * 60000;
const totals = { storms: 0, rounds: 0, kills: 0, killsDuringSave: 0, accepted: 0, queued: 0, lost: 0, duplicated: 0 };
let failed = false;
while (Date.now() < end) {
  const { figures, problems } = await runCrashStorm({
    rounds: Number(values['rounds-per-storm']),
    log: (line) => console.log(`  ${line}`),
  });
  totals.storms++;
  for (const name of Object.keys(totals)) if (name !== 'storms') totals[name] += figures[name] ?? 0;
  console.log(describeFigures(figures));
  for (const problem of problems) console.log(`PROBLEM: ${problem}`);
  failed ||= problems.length > 0;
}
console.log(
  `soak: ${totals.storms} storms, ${totals.rounds} rounds, ${totals.kills} kills (${totals.killsDuringSave} during a save), ` +
    `accepted ${totals.accepted}, queued ${totals.queued}, lost ${totals.lost}, duplicated ${totals.duplicated}`,
);
process.exit(failed ? 1 : 0);
