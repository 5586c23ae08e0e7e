import { test } from 'node:test';
import assert from 'node:assert/strict';

import { saleTimeText } from '../../../assets/label/sale-time.js';
import { labelLines, labelSale } from '../../../assets/label/label-content.js';
import { defaultDesign } from '../../../assets/label/design-record.js';

const may3 = Date.UTC(2025, 4, 3, 19, 4);

test('sale time text takes the first usable time field', () => {
  const cases = [
    [{ createdAt: may3 }, '5/3/25, 7:04 PM'],
    [{ soldAt: may3, createdAt: 1 }, '5/3/25, 7:04 PM'],
    [{ soldAt: 0, saleAt: '', orderCreatedAt: null, createdAt: may3 }, '5/3/25, 7:04 PM'],
    [{ saleAt: '2025-05-03T19:04:00Z' }, '5/3/25, 7:04 PM'],
    [{ createdAt: Date.UTC(2031, 11, 9, 8, 5) }, '12/9/31, 8:05 AM'],
    [{ createdAt: 0 }, 'Time unavailable'],
    [{ buyer: 'x' }, 'Time unavailable'],
    [{ createdAt: 'not a date' }, 'Time unavailable'],
    [{ createdAt: 8.64e15 + 1 }, 'Time unavailable'],
    [{ createdAt: true }, 'Time unavailable'],
    [null, 'Time unavailable'],
  ];
  for (const [sale, expected] of cases) {
    assert.equal(saleTimeText(sale, 'en-US', 'UTC'), expected, JSON.stringify(sale));
  }
});

test('label lines: placeholders without a sale, "YOUR COMPANY" for an empty company', () => {
  const texts = (design, sale) =>
    labelLines({ ...defaultDesign(), ...design }, sale).map((l) => [l.key, l.text, l.shown]);
  assert.deepEqual(texts({}, null), [
    ['company', 'TOLVANE', true],
    ['buyer', 'Waiting for sale', true],
    ['number', '#1 · 1st item', false],
    ['item', 'Simulate a sale to begin', true],
    ['time', 'Time unavailable', true],
  ]);
  assert.deepEqual(texts({ company: '', showItem: false }, { buyer: 'Ann', item: 'Coin' }), [
    ['company', 'YOUR COMPANY', true],
    ['buyer', 'Ann', true],
    ['number', '', false],
    ['item', 'Coin', false],
    ['time', 'Time unavailable', true],
  ]);
  assert.equal(labelSale(null, null), null, 'the sample, never the newest queued job');
  assert.equal(labelSale(null, { id: 'preview' }).id, 'preview');
  assert.equal(labelSale({ id: 'job' }, { id: 'preview' }).id, 'job');
});
