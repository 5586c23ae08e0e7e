// Loading a design record: defaults, the size's own fields, and the branding
// that the 2 × 1 record gives every size.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import { loadDesign, saveDesign, defaultDesign, forgetDesign } from '../../../assets/label/design-record.js';

class MemoryStorage {
  constructor(entries = {}) {
    this.map = new Map(Object.entries(entries));
  }
  getItem(key) {
    return this.map.has(key) ? this.map.get(key) : null;
  }
  setItem(key, value) {
    this.map.set(key, String(value));
  }
  removeItem(key) {
    this.map.delete(key);
  }
}

const stored = (records) =>
  new MemoryStorage(
    Object.fromEntries(
      Object.entries(records).map(([size, record]) => [
        `tvn-design-v1-${size}`,
        typeof record === 'string' ? record : JSON.stringify(record),
      ]),
    ),
  );

test('load precedence', () => {
  const cases = [
    ['nothing stored gives the defaults', {}, '3x2', {}],
    [
      'own fields over the defaults',
      { '3x2': { company: 'ACME', layout: 'stacked', fontScale: 1.2, showItem: false } },
      '3x2',
      { company: 'ACME', layout: 'stacked', fontScale: 1.2, showItem: false },
    ],
    [
      'the 2 × 1 company wins, even when empty',
      { '2x1': { company: '' }, '3x2': { company: 'ACME' } },
      '3x2',
      { company: '' },
    ],
    [
      'a 2 × 1 record without company leaves the own',
      { '2x1': { layout: 'compact' }, '3x2': { company: 'ACME' } },
      '3x2',
      { company: 'ACME' },
    ],
    [
      'the 2 × 1 logo wins when set',
      { '2x1': { logo: 'data:A' }, '3x2': { logo: 'data:B' } },
      '3x2',
      { logo: 'data:A' },
    ],
    [
      'an empty 2 × 1 logo leaves the own',
      { '2x1': { logo: '' }, '3x2': { logo: 'data:B' } },
      '3x2',
      { logo: 'data:B' },
    ],
    [
      'the 2 × 1 showCompany wins',
      { '2x1': { showCompany: false }, '4x6': { showCompany: true } },
      '4x6',
      { showCompany: false },
    ],
    ['layout is never taken from 2 × 1', { '2x1': { layout: 'stacked' } }, '4x6', {}],
    ['an empty own layout is split', { '4x6': { layout: '' } }, '4x6', {}],
    ['showOrder is always false', { '2x1': { showOrder: true } }, '2x1', {}],
    ['an own record that is not JSON gives the defaults', { '2x1': { company: 'ACME' }, '3x2': '{oops' }, '3x2', {}],
    ['a 2 × 1 record that is not JSON gives the defaults', { '2x1': 'nope', '3x2': { company: 'ACME' } }, '3x2', {}],
    ['JSON that is not an object counts as no record', { '2x1': '[1,2]', '3x2': 'null' }, '3x2', {}],
  ];
  for (const [name, records, size, expected] of cases) {
    assert.deepEqual(loadDesign(stored(records), size), { ...defaultDesign(), ...expected }, name);
  }
});

test('save writes the record under its size, forget deletes it', () => {
  const storage = new MemoryStorage();
  const design = { ...defaultDesign(), company: 'ACME' };
  saveDesign(storage, '2.25x1.25', design);
  assert.deepEqual(JSON.parse(storage.getItem('tvn-design-v1-2.25x1.25')), design);
  forgetDesign(storage, '2.25x1.25');
  assert.equal(storage.getItem('tvn-design-v1-2.25x1.25'), null);
});
