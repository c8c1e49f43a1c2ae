// Tests of a document's tax as it is shown and as it travels: the groups a reader sees, when a
// breakdown is shown, a line filled from a saved item, the reverse charge that follows the
// client, the taxed shipping of new documents, and every copy of a document (credit note,
// conversion, duplicate, repeat) keeping each line's rate and category.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  shownGroups,
  breakdownOf,
  lineGroup,
  fillFromItem,
  followClient,
  isTaxRate,
} from '../js/model/taxes.js';
import { calc, taxGroups } from '../js/model/totals.js';
import { newDoc, creditFor } from '../js/model/documents.js';
import { duplicateDocument, convertEstimate } from '../js/model/actions.js';
import { processRecurringFor } from '../js/model/recurring.js';
import { makeBusiness, makeClient, makeItem, makeLine, makeInvoice, makeEstimate } from './factories.mjs';

const TODAY = '2024-05-15';

const taxed = (rate, over = {}) => makeLine({ id: 't' + rate, rate: 100, ...over });
const untaxed = (category, over = {}) => {
  const own = category === undefined ? {} : { taxCategory: category };
  return makeLine({ id: 'u' + category, rate: 100, taxable: false, ...own, ...over });
};

test('shown groups put lines left to the business under its category, merged with lines naming it', () => {
  const d = makeInvoice({
    taxRate: 19,
    items: [taxed(19), taxed(7, { taxRate: 7 }), untaxed(undefined, { rate: 40 }), untaxed('exempt', { rate: 60 }), untaxed('zero')],
  });
  const rows = [
    // [business's usual category, the untaxed groups shown]
    [undefined, [['zero', 140], ['exempt', 60]]],
    ['zero', [['zero', 140], ['exempt', 60]]],
    ['exempt', [['exempt', 100], ['zero', 100]]],
    ['outside', [['outside', 40], ['exempt', 60], ['zero', 100]]],
    ['nonsense', [['zero', 140], ['exempt', 60]]],
  ];
  for (const [usual, want] of rows) {
    const settings = usual === undefined ? {} : { untaxedCategory: usual };
    const groups = shownGroups(d, settings);
    assert.deepEqual(
      groups.filter((g) => g.category === 'standard').map((g) => [g.rate, g.net, g.tax]),
      [[19, 100, 19], [7, 100, 7]],
      String(usual),
    );
    assert.deepEqual(
      groups.filter((g) => g.category !== 'standard').map((g) => [g.category, g.net]),
      want,
      String(usual),
    );
    // However they are shown, the groups hold the document's tax and net.
    const t = calc(d);
    assert.equal(groups.reduce((a, g) => a + g.tax, 0), t.tax, String(usual));
    assert.equal(groups.reduce((a, g) => a + g.net, 0), t.sub - t.disc, String(usual));
  }
});

test('a breakdown shows when the lines are taxed unlike, but not for a business charging no tax', () => {
  const rows = [
    // [case, document, settings, categories shown or null]
    ['one rate for every line', makeInvoice({ taxRate: 19, items: [taxed(19)] }), {}, null],
    ['two rates', makeInvoice({ taxRate: 19, items: [taxed(19), taxed(7, { taxRate: 7 })] }), {}, ['standard', 'standard']],
    ['a line the business left untaxed, with tax charged', makeInvoice({ taxRate: 15, items: [taxed(15), untaxed()] }), {}, ['standard', 'zero']],
    ['no tax at all and nothing said of untaxed lines', makeInvoice({ taxRate: 0, items: [taxed(0), untaxed()] }), {}, null],
    ['no tax, but the business names its untaxed lines', makeInvoice({ taxRate: 0, items: [untaxed()] }), { untaxedCategory: 'exempt' }, ['exempt']],
    ['no tax, but a line names its category', makeInvoice({ taxRate: 0, items: [taxed(0), untaxed('zero')] }), {}, ['standard', 'zero']],
    ['reverse charge', makeInvoice({ taxRate: 19, reverseCharge: true, items: [taxed(19)] }), {}, ['reverse']],
  ];
  for (const [name, d, settings, want] of rows) {
    const groups = breakdownOf(d, settings);
    assert.deepEqual(groups && groups.map((g) => g.category), want, name);
  }
});

test('a line falls in the group of its own rate, the document\'s, or its category', () => {
  const d = makeInvoice({ taxRate: 19 });
  const rows = [
    [taxed(19), {}, { category: 'standard', rate: 19 }],
    [taxed(7, { taxRate: 7 }), {}, { category: 'standard', rate: 7 }],
    [taxed(0, { taxRate: 0 }), {}, { category: 'standard', rate: 0 }],
    [untaxed(), { untaxedCategory: 'outside' }, { category: 'outside', rate: 0 }],
    [untaxed('exempt', { taxRate: 7 }), {}, { category: 'exempt', rate: 0 }],
  ];
  for (const [line, settings, want] of rows) assert.deepEqual(lineGroup(d, line, settings), want, JSON.stringify(line));
  assert.deepEqual(lineGroup({ ...d, reverseCharge: true }, taxed(7, { taxRate: 7 }), {}), { category: 'reverse', rate: 0 });
});

test('a rate is a number from 0 to 100', () => {
  for (const n of [0, 7, 19.5, 100]) assert.equal(isTaxRate(n), true, String(n));
  for (const n of [-0.5, 100.01, NaN, Infinity, '19', null]) assert.equal(isTaxRate(n), false, String(n));
});

test('a saved item fills a line with its rate and category, and takes away what the item lacks', () => {
  const rows = [
    // [item, line's tax keys after]
    [makeItem({ taxRate: 7 }), { taxable: true, taxRate: 7 }],
    [makeItem({ taxRate: '7' }), { taxable: true, taxRate: 7 }],
    [makeItem(), { taxable: true }],
    [makeItem({ taxRate: null }), { taxable: true }],
    [makeItem({ taxable: false, taxCategory: 'outside' }), { taxable: false, taxCategory: 'outside' }],
    [makeItem({ taxable: false, taxCategory: '' }), { taxable: false }],
    // A taxed item's category means nothing on a taxed line.
    [makeItem({ taxCategory: 'exempt' }), { taxable: true }],
  ];
  for (const [item, want] of rows) {
    // The line had a rate and a category of its own before the item was picked.
    const line = makeLine({ name: 'old', taxable: false, taxRate: 19, taxCategory: 'zero' });
    fillFromItem(line, item);
    const { id, name, description, qty, rate, unit, unitCode, ...tax } = line;
    assert.deepEqual(tax, want, JSON.stringify(item));
    assert.deepEqual([name, rate, qty], ['Consulting', 100, 1]);
  }
});

test('a saved item gives the line its unit and unit code, and a line keeps none the item lacks', () => {
  const rows = [
    // [item's unit and code, the line's unit keys after]
    [{ unit: 'hour' }, { unit: 'hour' }],
    [{ unit: ' Tage ', unitCode: 'day' }, { unit: 'Tage', unitCode: 'day' }],
    [{ unit: '', unitCode: 'LS' }, { unitCode: 'LS' }],
    [{ unit: '' }, {}],
    [{ unit: undefined, unitCode: '  ' }, {}],
  ];
  for (const [own, want] of rows) {
    // The line was filled before from an item measured in kilograms.
    const line = makeLine({ unit: 'kg', unitCode: 'KGM' });
    fillFromItem(line, makeItem(own));
    const got = Object.fromEntries(['unit', 'unitCode'].filter((k) => Object.hasOwn(line, k)).map((k) => [k, line[k]]));
    assert.deepEqual(got, want, JSON.stringify(own));
  }
});

test('a document follows its client\'s reverse charge, and one that never had it stays without', () => {
  const rc = makeClient({ reverseCharge: true });
  const plain = makeClient();
  const rows = [
    // [document's flag before (undefined: no key), client, flag after]
    [undefined, rc, true],
    [false, rc, true],
    [true, plain, false],
    [true, undefined, false],
    [undefined, plain, undefined],
    [undefined, undefined, undefined],
  ];
  for (const [before, client, after] of rows) {
    const d = makeInvoice(before === undefined ? {} : { reverseCharge: before });
    followClient(d, client);
    assert.equal(d.reverseCharge, after, `${before} → ${client && client.reverseCharge}`);
    assert.equal(Object.hasOwn(d, 'reverseCharge'), after !== undefined);
  }
});

test('new documents tax shipping only when the business says so; other documents have no such key', () => {
  for (const type of ['invoice', 'estimate', 'credit']) {
    const on = newDoc(makeBusiness({ settings: { taxShipping: true } }), type, TODAY);
    assert.equal(on.taxShipping, true, type);
    for (const settings of [{}, { taxShipping: false }]) {
      const off = newDoc(makeBusiness({ settings }), type, TODAY);
      assert.equal(Object.hasOwn(off, 'taxShipping'), false, type);
    }
  }
});

// What a copy must keep of a document's tax.
function taxOf(d) {
  return {
    lines: d.items.map((l) => [l.name, l.taxable, l.taxRate, l.taxCategory]),
    reverseCharge: d.reverseCharge,
    taxShipping: d.taxShipping,
    groups: taxGroups(d),
  };
}

const LINES = [
  makeLine({ id: 'a', name: 'Consulting', rate: 1000 }),
  makeLine({ id: 'b', name: 'Guide', qty: 5, rate: 40, taxRate: 7 }),
  makeLine({ id: 'c', name: 'Report', rate: 300, taxable: false, taxCategory: 'exempt' }),
  makeLine({ id: 'd', name: 'Parcel', rate: 20, taxable: false }),
];

// Each way a document is copied, from a source with the given fields.
const COPIES = {
  'credit note': (over) => {
    const inv = makeInvoice({ items: structuredClone(LINES), taxRate: 19, ...over });
    return [inv, creditFor(newDoc(makeBusiness(), 'credit', TODAY), inv)];
  },
  'estimate converted': (over) => {
    const est = makeEstimate({ items: structuredClone(LINES), taxRate: 19, ...over });
    const biz = makeBusiness({ settings: { taxShipping: true }, estimates: [est] });
    return [est, convertEstimate(biz, est, TODAY)];
  },
  duplicate: (over) => {
    const inv = makeInvoice({ items: structuredClone(LINES), taxRate: 19, ...over });
    return [inv, duplicateDocument(makeBusiness({ invoices: [inv] }), inv, TODAY)];
  },
  'repeat copy': (over) => {
    const recurring = { enabled: true, freq: 'monthly', nextDate: '2024-05-01', endDate: '' };
    const inv = makeInvoice({ items: structuredClone(LINES), taxRate: 19, recurring, ...over });
    const biz = makeBusiness({ invoices: [inv] });
    processRecurringFor(biz, TODAY);
    return [inv, biz.invoices[1]];
  },
};

test('credit notes, conversions, duplicates and repeat copies keep each line\'s rate and category', () => {
  const sources = [
    ['own rates and categories', {}],
    ['taxed shipping', { taxShipping: true }],
    ['reverse charge', { reverseCharge: true, taxShipping: false }],
  ];
  for (const [how, copy] of Object.entries(COPIES)) {
    for (const [what, over] of sources) {
      const [source, made] = copy(over);
      assert.ok(made && made !== source, `${how}: a copy is made`);
      assert.deepEqual(taxOf(made), taxOf(source), `${how}, ${what}`);
      assert.deepEqual(
        ['reverseCharge', 'taxShipping'].filter((k) => Object.hasOwn(made, k)),
        ['reverseCharge', 'taxShipping'].filter((k) => Object.hasOwn(source, k)),
        `${how}, ${what}: the flags the source holds, and no others`,
      );
      // The copy's lines are its own.
      made.items[1].taxRate = 50;
      assert.equal(source.items[1].taxRate, 7, `${how}, ${what}`);
    }
  }
});
