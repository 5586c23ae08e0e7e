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

// The font files that have a glyph for `char`.
async function filesWithGlyph(char) {
  const hex = char.codePointAt(0).toString(16);
  const { stdout } = await run('fc-list', [`:charset=${hex}`, 'file']);
  return stdout
    .split('\n')
    .map((line) => line.replace(/:\s*$/, '').trim())
    .filter(Boolean);
}

// The package of each of `files`, asked of dpkg once.
async function packagesOf(files) {
  const owners = new Map();
  if (files.length === 0) return owners;
  const answer = await run('dpkg', ['-S', ...files]).catch((error) => error);
  for (const line of String(answer.stdout).split('\n').filter(Boolean)) {
    const at = line.indexOf(': ');
    for (const name of line.slice(0, at).split(', '))
      owners.set(line.slice(at + 2), [...(owners.get(line.slice(at + 2)) ?? []), name]);
  }
  return owners;
}

test('every script of a label has its font in install-deps and in the package Depends', async () => {
  const installed = await installedByScript();
  const depends = await packageDepends();
  const glyphs = [];
  for (const [script, line] of EVERY_SCRIPT) {
    for (const char of glyphCandidates(line)) glyphs.push({ script, char, files: await filesWithGlyph(char) });
  }
  const owners = await packagesOf([...new Set(glyphs.flatMap((glyph) => glyph.files))]);
  const uncovered = [];
  for (const { script, char, files } of glyphs) {
    const packages = [...new Set(files.flatMap((file) => owners.get(file) ?? []))];
    if (!packages.some((name) => installed.has(name) && depends.has(name))) {
      uncovered.push(`${script} ${char} (fonts in: ${packages.join(', ') || 'none installed'})`);
    }
  }
  assert.deepEqual(uncovered, []);
});
