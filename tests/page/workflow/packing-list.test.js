// The packing list of a show and its CSV file.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import {
  csvField,
  exportPackingList,
  orderListCsv,
  orderRows,
  packingListCsv,
  packingListFileName,
  packingListRows,
} from '../../../assets/workflow/packing-list.js';
import { printPackingSlips } from '../../../assets/workflow/packing-slips.js';
import { parseCsv } from './csv-reader.js';

const SHOW = 1765700000000;

function job(id, buyer, number, item, fields = {}) {
  return {
    id,
    buyer,
    item: `Lot ${id}`,
    status: 'pending',
    buyerNumber: number,
    buyerItem: item,
    buyerShowStart: SHOW,
    ...fields,
  };
}

test('one row per buyer number of the show, items in the order they came, printed counted once per item', () => {
  const jobs = [
    job('3', 'Ann', 1, 2, { status: 'submitted', cupsStatus: 'completed' }),
    job('2', 'Bob', 2, 1, { status: 'failed' }),
    job('1', 'Ann', 1, 1, { status: 'submitted', cupsStatus: 'queued' }),
    // A copy of Ann's first item printed: that item counts as printed, not as a new item.
    job('REPRINT-9-abcdef', 'Ann', 1, 1, {
      reprint: true,
      originalOrderId: '1',
      status: 'submitted',
      cupsStatus: 'completed',
    }),
    job('REPRINT-8-abcdef', 'Ann', 1, 2, {
      reprint: true,
      originalOrderId: '3',
      status: 'submitted',
      cupsStatus: 'completed',
    }),
    // A copy whose job was cleared still names its item.
    job('REPRINT-7-abcdef', 'Cy', 3, 1, { reprint: true, originalOrderId: '5', item: ' \tLot 5  ' }),
    // Another show, and a job from before numbering.
    job('4', 'Ann', 1, 1, { buyerShowStart: SHOW - 1 }),
    { id: '0', buyer: 'Dee', item: 'Old', status: 'pending' },
  ];
  assert.deepEqual(packingListRows(jobs, SHOW), [
    { number: 1, buyer: 'Ann', items: 2, printed: 2, itemNames: ['Lot 1', 'Lot 3'] },
    { number: 2, buyer: 'Bob', items: 1, printed: 0, itemNames: ['Lot 2'] },
    { number: 3, buyer: 'Cy', items: 1, printed: 0, itemNames: ['Lot 5'] },
  ]);
  assert.deepEqual(packingListRows(jobs, SHOW + 1), []);
});

test('CSV fields: quoting as the format needs it, and formula-looking texts made inert', () => {
  const cases = [
    [12, '12'],
    ['Ann', 'Ann'],
    ['', ''],
    ['Smith, Ann', '"Smith, Ann"'],
    ['The "Big" Lot', '"The ""Big"" Lot"'],
    ['two\nlines', '"two\nlines"'],
    ['cr\rhere', '"cr\rhere"'],
    ['=HYPERLINK("http://x","y")', `"'=HYPERLINK(""http://x"",""y"")"`],
    ['+1 coin', "'+1 coin"],
    ['-5 lot', "'-5 lot"],
    ['@SUM(A1)', "'@SUM(A1)"],
    ['a=b', 'a=b'],
    [' =spaced', "' =spaced"],
    ['   +1', "'   +1"],
    ['\u00a0-2', "'\u00a0-2"],
    ['\tcmd', "'\tcmd"],
    ['\r=cmd', `"'\r=cmd"`],
    ['\n@x', `"'\n@x"`],
    ['Lot - 2', 'Lot - 2'],
    ['Café 😀', 'Café 😀'],
  ];
  for (const [value, field] of cases) assert.equal(csvField(value), field, JSON.stringify(value));
});

test('the CSV file: a byte order mark, a header, one CR LF line per buyer, parsed back to the same rows', () => {
  const rows = [
    { number: 1, buyer: 'Smith, Ann', items: 2, printed: 1, itemNames: ['Lot "A"', 'Lot B'] },
    { number: 2, buyer: '=cmd|calc', items: 1, printed: 1, itemNames: ['multi\nline'] },
  ];
  const csv = packingListCsv(rows);
  assert.ok(csv.startsWith('\uFEFFBuyer number,Buyer,Items,Labels printed,Item names\r\n'));
  assert.equal(csv.split('\r\n').length, 4);
  assert.deepEqual(parseCsv(csv.slice(1)), [
    ['Buyer number', 'Buyer', 'Items', 'Labels printed', 'Item names'],
    ['1', 'Smith, Ann', '2', '1', 'Lot "A"; Lot B'],
    ['2', "'=cmd|calc", '1', '1', 'multi\nline'],
  ]);
  assert.equal(packingListCsv([]), '\uFEFFBuyer number,Buyer,Items,Labels printed,Item names\r\n');
});

test('export: the file name carries the show day; an empty show or a refusal saves nothing', async () => {
  const previousZone = process.env.TZ;
  process.env.TZ = 'UTC';
  try {
    assert.equal(packingListFileName(Date.UTC(2026, 11, 14, 23, 59), 0), 'parcelo-packing-list-2026-12-14.csv');
    assert.equal(packingListFileName(0, Date.UTC(2027, 0, 2)), 'parcelo-packing-list-2027-01-02.csv');
  } finally {
    if (previousZone === undefined) delete process.env.TZ;
    else process.env.TZ = previousZone;
  }
  const calls = [];
  const invoke = async (name, args) => {
    calls.push({ name, args });
    return '/home/seller/Downloads/parcelo-packing-list-2026-12-14-1765700000123.csv';
  };
  const rows = [{ number: 1, buyer: 'Ann', items: 1, printed: 0, itemNames: ['Lot'] }];
  assert.equal(
    await exportPackingList({ invoke, rows, showStart: Date.UTC(2026, 11, 14, 12), now: 0 }),
    '✓ Packing list saved to Downloads: parcelo-packing-list-2026-12-14-1765700000123.csv',
  );
  assert.equal(calls[0].name, 'save_packing_list_csv');
  assert.equal(calls[0].args.csvText, packingListCsv(rows));
  assert.match(calls[0].args.suggestedName, /^parcelo-packing-list-\d{4}-\d{2}-\d{2}\.csv$/);

  assert.equal(
    await exportPackingList({ invoke, rows: [], showStart: 0, now: 0 }),
    'No buyers in this show yet. Nothing exported.',
  );
  const refusing = async () => {
    throw 'Downloads folder not found';
  };
  assert.equal(
    await exportPackingList({ invoke: refusing, rows, showStart: 0, now: 0 }),
    'Packing list not saved: Downloads folder not found',
  );
  assert.equal(calls.length, 1);
});

test('the per-order export: one row per order with its sale time, number, type and whether a label printed', async () => {
  const jobs = [
    job('3', 'Ann', 1, 2, { item: 'GIVEAWAY · Pin', createdAt: Date.UTC(2026, 11, 19, 18, 5) }),
    job('1', 'Ann', 1, 1, { createdAt: Date.UTC(2026, 11, 19, 18, 1), inBox: true }),
    job('2', '=Bob', 2, 1, { status: 'submitted', cupsStatus: 'queued', createdAt: null }),
    job('REPRINT-9-abcdef', '=Bob', 2, 1, {
      reprint: true,
      originalOrderId: '2',
      status: 'submitted',
      cupsStatus: 'completed',
    }),
    // The box label is not an order; another show's order is not this one's.
    job(`BUYER-${SHOW}-1`, 'Ann', 1, undefined, { kind: 'buyer label', status: 'submitted', cupsStatus: 'completed' }),
    job('0', 'Old', 1, 1, { buyerShowStart: SHOW - 1 }),
  ];
  const rows = orderRows(jobs, SHOW);
  const native = {
    saved: null,
    invoke: async (name, args) => ((native.saved = { name, args }), '/tmp/Downloads/x.csv'),
  };
  await exportPackingList({ invoke: native.invoke, rows, showStart: SHOW, now: SHOW, perOrder: true });
  assert.equal(native.saved.name, 'save_packing_list_csv');
  assert.match(native.saved.args.suggestedName, /^parcelo-orders-\d{4}-\d{2}-\d{2}\.csv$/);
  assert.equal(native.saved.args.csvText, orderListCsv(rows));
  assert.deepEqual(parseCsv(orderListCsv(rows).slice(1)), [
    ['Order id', 'Sale time', 'Buyer number', 'Buyer', 'Item', 'Sale or giveaway', 'Label printed'],
    ['1', '2026-12-19T18:01:00.000Z', '1', 'Ann', 'Lot 1', 'sale', 'no'],
    ['3', '2026-12-19T18:05:00.000Z', '1', 'Ann', 'Pin', 'giveaway', 'no'],
    ['2', '', '2', "'=Bob", 'Lot 2', 'sale', 'yes'],
  ]);
});

test('packing slips go to the chosen printer one by one, each with its own request id, and stop at a failure', async () => {
  const rows = [
    { number: 1, buyer: 'Ann', itemNames: ['a', 'b', 'c'] },
    { number: 2, buyer: 'Bob', itemNames: ['d'] },
  ];
  const run = async ({ printer = { ready: true, name: 'Rollo_X1040' }, failAt = null, list = rows } = {}) => {
    const sent = [];
    const statuses = [];
    let ids = 0;
    const count = await printPackingSlips({
      rows: list,
      printer: () => printer,
      captureLabel: () => ({ dims: { width: 2, height: 1 } }),
      slipsFor: (row) => row.itemNames.map((item) => `${row.number}:${item}`).filter((_, i) => i % 2 === 0),
      renderPdf: async (slip) => [slip],
      invoke: async (name, args) => {
        if (sent.length === failAt) throw new Error('lp: printer is gone');
        sent.push([name, args.printer, args.pdfBytes[0], args.requestId]);
        return 'request id is Rollo_X1040-1';
      },
      randomUUID: () => `id-${++ids}`,
      setStatus: (text) => statuses.push(text),
    });
    return { count, sent, status: statuses.at(-1) };
  };

  const all = await run();
  assert.deepEqual(all.sent, [
    ['submit_label_pdf', 'Rollo_X1040', '1:a', 'id-1'],
    ['submit_label_pdf', 'Rollo_X1040', '1:c', 'id-2'],
    ['submit_label_pdf', 'Rollo_X1040', '2:d', 'id-3'],
  ]);
  assert.equal(all.status, '✓ 3 packing slip(s) sent to Rollo_X1040 for 2 buyer(s). Check the labels.');
  const stopped = await run({ failAt: 1 });
  assert.deepEqual([stopped.count, stopped.status], [1, 'Packing slips stopped after 1 of 3: lp: printer is gone']);
  const noPrinter = await run({ printer: { ready: false, name: '' } });
  assert.deepEqual([noPrinter.count, noPrinter.status], [0, 'Select an installed printer first.']);
  const empty = await run({ list: [] });
  assert.deepEqual([empty.count, empty.status], [0, 'No buyers in this show yet. Nothing printed.']);
});
