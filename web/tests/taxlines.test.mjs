// Tax line by line: rate groups, untaxed categories, reverse charge and taxed shipping, and the
// promise that every document stored before lines had rates keeps its totals to the cent.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { calc, taxGroups, needsBreakdown, taxedPerLine } from '../js/model/totals.js';
import { num, round2 } from '../js/foundation/util.js';
import { rng } from './factories.mjs';

const line = (qty, rate, over = {}) => ({ qty, rate, taxable: true, ...over });
const at = (taxRate) => ({ taxRate });
const untaxed = (taxCategory = '') => ({ taxable: false, taxCategory });
const figures = (d) => {
  const t = calc(d);
  return [t.sub, t.disc, t.tax, t.total];
};
const groups = (d) => taxGroups(d).map((g) => [g.category, g.rate, g.net, g.tax]);

test('a document with lines at several rates is taxed group by group', () => {
  const rows = [
    // [what, document, [sub, disc, tax, total], groups [category, rate, net, tax]]
    ['7 % and 19 %, no discount',
      { items: [line(2, 50, at(7)), line(1, 300, at(19))], taxRate: 19 },
      [400, 0, 64, 464],
      [['standard', 19, 300, 57], ['standard', 7, 100, 7]]],
    ['a line without a rate of its own takes the document\'s',
      { items: [line(1, 100), line(1, 100, at(7))], taxRate: 19 },
      [200, 0, 26, 226],
      [['standard', 19, 100, 19], ['standard', 7, 100, 7]]],
    ['a percentage discount is shared over the groups by their amounts',
      { items: [line(1, 100, at(7)), line(1, 300, at(19))], taxRate: 19, discountType: '%', discountValue: 10 },
      [400, 40, 57.6, 417.6],
      [['standard', 19, 270, 51.3], ['standard', 7, 90, 6.3]]],
    ['a fixed discount is shared in whole cents that add up to it',
      { items: [line(1, 10, at(7)), line(1, 10, at(19)), line(1, 10, at(0))], taxRate: 19, discountType: 'amt', discountValue: 10 },
      [30, 10, 1.74, 21.74],
      // 3.34 + 3.33 + 3.33: the odd cent goes to one group, never lost or doubled.
      [['standard', 19, 6.67, 1.27], ['standard', 7, 6.66, 0.47], ['standard', 0, 6.67, 0]]],
    ['each group\'s tax is its net times its rate, rounded once per group',
      // 0.035 and 0.095 each round up (0.14), where one rounding of their sum (0.13) would not.
      { items: [line(1, 0.5, at(7)), line(1, 0.5, at(19))], taxRate: 19 },
      [1, 0, 0.14, 1.14],
      [['standard', 19, 0.5, 0.1], ['standard', 7, 0.5, 0.04]]],
    ['a negative line lowers its group',
      { items: [line(1, 100, at(19)), line(1, -40, at(19)), line(1, 50, at(7))], taxRate: 19 },
      [110, 0, 14.9, 124.9],
      [['standard', 19, 60, 11.4], ['standard', 7, 50, 3.5]]],
    ['a credit note is worked out the same way',
      { type: 'credit', items: [line(1, 80, at(7)), line(1, 20, untaxed('exempt'))], taxRate: 19 },
      [100, 0, 5.6, 105.6],
      [['standard', 7, 80, 5.6], ['exempt', 0, 20, 0]]],
    ['untaxed lines carry their category and no tax',
      { items: [line(1, 100, at(19)), line(1, 30, untaxed('zero')), line(1, 20, untaxed('outside')), line(1, 5, untaxed())], taxRate: 19 },
      [155, 0, 19, 174],
      [['standard', 19, 100, 19], ['zero', 0, 30, 0], ['outside', 0, 20, 0], ['', 0, 5, 0]]],
    ['reverse charge: no line is taxed',
      { items: [line(1, 100, at(19)), line(2, 50)], taxRate: 19, reverseCharge: true, shipping: 10, taxShipping: true },
      [200, 0, 0, 210],
      [['reverse', 0, 200, 0]]],
    ['shipping taxed at the document\'s rate joins that group',
      { items: [line(1, 100, at(7))], taxRate: 19, shipping: 10, taxShipping: true },
      [100, 0, 8.9, 118.9],
      [['standard', 19, 10, 1.9], ['standard', 7, 100, 7]]],
    ['shipping untaxed stays outside every group',
      { items: [line(1, 100, at(7))], taxRate: 19, shipping: 10 },
      [100, 0, 7, 117],
      [['standard', 7, 100, 7]]],
  ];
  for (const [what, d, want, wantGroups] of rows) {
    assert.ok(taxedPerLine(d), what);
    assert.deepEqual(figures(d), want, what);
    assert.deepEqual(groups(d), wantGroups, what);
    // The parts shown add up to the total, and the groups to the tax.
    const t = calc(d);
    assert.equal(round2(t.sub - t.disc + t.tax + t.shipping), t.total, what);
    assert.equal(round2(taxGroups(d).reduce((s, g) => s + g.tax, 0)), t.tax, what);
  }
});

test('one group rounded once can differ by a cent from the single-rate arithmetic, which stored documents keep', () => {
  // A 12.5 % discount leaves each line a net with more than two decimals.
  const lines = [line(1, 10.99), line(1, 3.33)];
  const single = { items: lines, taxRate: 19, discountType: '%', discountValue: 12.5 };
  const perLine = { ...single, items: lines.map((l) => ({ ...l, taxRate: 19 })) };
  assert.deepEqual(figures(single), [14.32, 1.79, 2.38, 14.91]);
  assert.deepEqual(figures(perLine), [14.32, 1.79, 2.38, 14.91]);
  const moved = { ...single, items: [line(3, 0.335), line(3, 0.335)], discountValue: 0, taxRate: 7.7 };
  const movedPerLine = { ...moved, items: moved.items.map((l) => ({ ...l, taxRate: 7.7 })) };
  // Line amounts of 1.005 each: summed unrounded (2.01) or as the cents each line shows (2.02).
  assert.deepEqual(figures(moved), [2.01, 0, 0.15, 2.16]);
  assert.deepEqual(figures(movedPerLine), [2.02, 0, 0.16, 2.18]);
});

test('when a breakdown is needed', () => {
  const rows = [
    ['one rate', { items: [line(1, 10)], taxRate: 19 }, false],
    ['an old document with an untaxed line', { items: [line(1, 10), line(1, 5, { taxable: false })], taxRate: 19 }, true],
    ['two rates', { items: [line(1, 10, at(7)), line(1, 10)], taxRate: 19 }, true],
    ['no tax at all', { items: [line(1, 10)], taxRate: 0 }, false],
  ];
  for (const [what, d, want] of rows) assert.equal(needsBreakdown(taxGroups(d)), want, what);
});

// The arithmetic every document was totalled with before lines had rates, kept as it was.
function calcBefore(d) {
  let sub = 0;
  let taxable = 0;
  for (const l of Array.isArray(d.items) ? d.items : []) {
    if (!l) continue;
    const amount = num(l.qty) * num(l.rate);
    sub += amount;
    if (l.taxable === true) taxable += amount;
  }
  const dv = num(d.discountValue);
  const disc = d.discountType === '%' ? (sub * dv) / 100 : sub > 0 ? Math.min(dv, sub) : 0;
  const ratio = sub === 0 ? 0 : disc / sub;
  const tax = (taxable * (1 - ratio) * num(d.taxRate)) / 100;
  const shipping = num(d.shipping);
  const total = round2(sub - disc + tax + shipping);
  let paid = 0;
  for (const p of Array.isArray(d.payments) ? d.payments : []) paid += num(p && p.amount);
  return { sub: round2(sub), disc: round2(disc), tax: round2(tax), shipping, total, paid: round2(paid), balance: round2(total - round2(paid)) };
}

test('every document stored without line rates keeps its totals to the cent', () => {
  const trials = Number(process.env.TAX_TRIALS) || 5000;
  const rand = rng(20261217);
  const pick = (list) => list[Math.floor(rand() * list.length)];
  const money = () => Math.round((rand() * 2000 - 200) * 100) / 100;
  for (let n = 0; n < trials; n++) {
    const items = [];
    for (let k = Math.floor(rand() * 6); k > 0; k--) {
      items.push({
        id: 'l' + k,
        qty: pick([1, 2, 3, 0.5, 1.25, 7, 0.335, -1, '2', '']),
        rate: pick([money(), money(), 0.335, 19.99, 1.005, '12.50']),
        taxable: pick([true, true, false, undefined]),
      });
    }
    const d = {
      type: pick(['invoice', 'estimate', 'credit']),
      items,
      discountType: pick(['%', 'amt']),
      discountValue: pick([0, 0, 5, 10, 12.5, 33.33, 100, money()]),
      taxRate: pick([0, 5, 7, 7.7, 8.875, 19, 20, 21, 25.5]),
      shipping: pick([0, 0, 4.95, 12.5, '']),
      payments: rand() < 0.3 ? [{ amount: money() }] : [],
    };
    assert.deepEqual(calc(d), calcBefore(d), `document ${n}: ${JSON.stringify(d)}`);
  }
});
