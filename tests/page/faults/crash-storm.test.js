// The crash storm in a bounded number of rounds; bench/page/crash_storm.mjs
// runs it for as long as asked.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import { describeFigures, runCrashStorm } from './crash-storm.js';

test('no order is lost or queued twice while the application is killed again and again', async () => {
  const { figures, problems } = await runCrashStorm({ rounds: 12 });
  console.log(describeFigures(figures));
  assert.deepEqual(problems, []);
  assert.equal(figures.kills, 12);
  assert.ok(figures.accepted > 0 && figures.batchesWithRedeliveries > 0);
});
