// The fonts that labels need come with Parcelo: for every script in the
// "every script" label, a font that has its letters belongs to a package
// that scripts/install-deps installs and the Debian package depends on.
// Asked of the machine's own fontconfig and dpkg.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { readFile } from 'node:fs/promises';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';

import { EVERY_SCRIPT } from '../page/harness/every-script.js';
import { glyphCandidates } from '../../assets/label/glyph-coverage.js';

const run = promisify(execFile);
const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');

async function installedByScript() {
  const script = await readFile(path.join(root, 'scripts/install-deps'), 'utf8');
  const list = /packages=\(([\s\S]*?)\n\)/.exec(script)[1];
  return new Set(
    list
      .split('\n')
      .map((line) => line.replace(/#.*/, ''))
      .flatMap((line) => line.split(/\s+/))
      .filter(Boolean),
  );
}

async function packageDepends() {
  const cmake = await readFile(path.join(root, 'packaging/CMakeLists.txt'), 'utf8');
  const depends = /set\(CPACK_DEBIAN_PACKAGE_DEPENDS\s+"([^"]*)"\)/.exec(cmake)[1];
  return new Set(depends.split(',').map((name) => name.trim().split(/\s/)[0]));
}

// The packages whose fonts have a glyph for `char`.
async function packagesWithGlyph(char) {
  const hex = char.codePointAt(0).toString(16);
  const { stdout } = await run('fc-list', [`:charset=${hex}`, 'file']);
  const files = stdout
    .split('\n')
    .map((line) => line.replace(/:\s*$/, '').trim())
    .filter(Boolean);
  if (files.length === 0) return new Set();
  const owners = await run('dpkg', ['-S', ...files]).catch((error) => error);
  return new Set(
    String(owners.stdout)
      .split('\n')
      .filter(Boolean)
      .map((line) => line.split(':')[0]),
  );
}

test('every script of a label has its font in install-deps and in the package Depends', async () => {
  const installed = await installedByScript();
  const depends = await packageDepends();
  const uncovered = [];
  for (const [script, line] of EVERY_SCRIPT) {
    for (const char of glyphCandidates(line)) {
      const owners = [...(await packagesWithGlyph(char))];
      if (!owners.some((name) => installed.has(name) && depends.has(name))) {
        uncovered.push(`${script} ${char} (fonts in: ${owners.join(', ') || 'none installed'})`);
      }
    }
  }
  assert.deepEqual(uncovered, []);
});
