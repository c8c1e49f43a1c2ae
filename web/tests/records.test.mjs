// The field tables against the code that builds and changes records today: a new document, a
// line, a payment, the editor's save and a converted estimate must come out the same, key order
// included, whether built by that code or from the tables. A table that disagrees with them
// fails here before it changes a saved file.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  newRecord,
  fieldsOf,
  editorKeeps,
  carriedOnConvert,
  carryOver,
  businessLists,
  DOC_KINDS,
} from '../js/foundation/records.js';
import { newDoc, newLine, nextNumber } from '../js/model/documents.js';
import { convertEstimate, recordPayment, storeDocument } from '../js/model/actions.js';
import { applyCredit } from '../js/model/credit.js';
import { state } from '../js/foundation/state.js';
import { makeBusiness, makeClient, makeCredit, makeEstimate, makeInvoice, makeLine } from './factories.mjs';

// A record's text with its fresh ids and creation time fixed, so the rest, order included, is
// compared as the file would hold it.
const DAY = '2024-03-10';

function settled(rec) {
  const copy = JSON.parse(JSON.stringify(rec));
  copy.id = 'ID';
  if ('createdAt' in copy) copy.createdAt = 'NOW';
  if (Array.isArray(copy.items)) copy.items = copy.items.map((l) => ({ ...l, id: 'L' }));
  return JSON.stringify(copy);
}

const SETTINGS_CASES = [
  ['a business that set nothing', {}],
  [
    'a business with its own defaults',
    { taxRate: '7.5', defaultNotes: 'Thanks', defaultTerms: 'Net 30', paymentTerms: 30, estimateValidDays: 10 },
  ],
  ['odd stored values', { taxRate: 'x', defaultNotes: 0, paymentTerms: 'custom', estimateValidDays: 0, invoicePrefix: null }],
];

test('a new document from the table is the one newDoc makes, for every kind and settings', () => {
  for (const [name, settings] of SETTINGS_CASES) {
    for (const k of DOC_KINDS) {
      const db = makeBusiness({ settings });
      const today = newDoc(db, k, DAY);
      const built = newRecord(k, { number: nextNumber(db, k, false), date: DAY }, db.settings);
      assert.equal(settled(built), settled(today), `${k}, ${name}`);
    }
  }
});

test('a new line from the table is the one newLine makes', () => {
  assert.equal(settled(newRecord('line')), settled(newLine()));
});

test('payments and credit applications hold the payment table fields in its order', () => {
  const inv = makeInvoice({ payments: [] });
  const { payment } = recordPayment(inv, { amount: 20, date: '2024-03-09', method: 'Cash', note: 'x' }, '2024-03-10');
  assert.equal(
    JSON.stringify({ ...payment, id: 'P' }),
    JSON.stringify(newRecord('payment', { id: 'P', date: '2024-03-09', amount: 20, method: 'Cash', note: 'x' })),
  );
  const applied = applyCredit(makeCredit(), inv, 5, '2024-03-11');
  assert.deepEqual(Object.keys(applied), fieldsOf('payment').map((f) => f.name));
});

// What the client and item forms write, in their order; those forms are screen code that
// needs a page to run.
test('clients and items from the table have the keys the forms write', () => {
  const cases = [
    ['client', ['id', 'name', 'contact', 'email', 'phone', 'taxId', 'address', 'notes', 'createdAt']],
    ['item', ['id', 'name', 'description', 'rate', 'unit', 'taxable']],
  ];
  for (const [kind, keys] of cases) assert.deepEqual(Object.keys(newRecord(kind)), keys, kind);
});

test('the editor stores exactly the fields the table marks as edited', () => {
  for (const k of DOC_KINDS) {
    // Every field the kind knows, and one it does not, stored with one value and edited to
    // another. The client named exists nowhere, so no snapshot replaces the stored one.
    const names = [...fieldsOf(k).map((f) => f.name), 'extra'];
    const value = (who, name) => {
      if (name === 'items') return [makeLine({ name: who })];
      if (name === 'id' || name === 'type') return name === 'id' ? 'd1' : k;
      return who + ':' + name;
    };
    const stored = Object.fromEntries(names.map((n) => [n, value('stored', n)]));
    const work = Object.fromEntries(names.map((n) => [n, value('work', n)]));
    const db = makeBusiness({ clients: [makeClient()], [list(k)]: [stored] });
    state.db = db; // the credit figures still look there

    const { doc, error } = storeDocument(db, work, '2024-03-10');
    assert.equal(error, undefined, k);
    const kept = editorKeeps(k);
    assert.ok(!kept.includes('updatedAt'), 'the save stamps its own time');
    for (const n of names) {
      if (n === 'updatedAt') continue;
      const want = kept.includes(n) ? work[n] : stored[n];
      assert.deepEqual(doc[n], want, `${k}.${n}`);
    }
    assert.deepEqual(Object.keys(doc), names, `${k}: stored order`);
  }
});

function list(k) {
  return { invoice: 'invoices', estimate: 'estimates', credit: 'credits' }[k];
}

test('a converted estimate hands over what the table marks as carried, as convertEstimate does', () => {
  const full = makeEstimate({
    discountType: 'amt',
    discountValue: 12,
    taxRate: 8,
    shipping: 4,
    notes: 'Est notes',
    terms: 'Est terms',
    client: { name: 'Globex Ltd', address: '1 Road' },
    status: 'sent',
  });
  const bare = makeEstimate({ items: 'not a list', notes: undefined });
  delete bare.terms;
  for (const [name, est] of [['full', full], ['without snapshot, list or texts', bare]]) {
    const settings = { defaultNotes: 'Default', invoicePrefix: 'F-' };
    const db = makeBusiness({ settings, estimates: [est] });
    const built = carryOver(est, newRecord('invoice', { number: nextNumber(db, 'invoice', false), date: DAY }, db.settings));
    built.fromEstimate = est.id;
    const inv = convertEstimate(db, est, DAY);
    assert.equal(settled({ ...built, items: inv.items }), settled(inv), name);
    assert.equal(JSON.stringify(built.items), JSON.stringify(inv.items), name + ': lines keep their ids');
  }
  assert.deepEqual(carriedOnConvert(), [
    'clientId', 'items', 'discountType', 'discountValue', 'taxRate', 'shipping', 'notes', 'terms', 'client',
  ]);
});

test('new records: values take their field places, the rest follow, nothing is shared', () => {
  const a = newRecord('invoice', JSON.parse('{"zeta":1,"number":"X-9","__proto__":{"p":1}}'));
  const keys = Object.keys(a);
  assert.deepEqual(keys.slice(0, 3), ['id', 'type', 'number']);
  assert.deepEqual(keys.slice(-2), ['zeta', '__proto__']);
  assert.equal(a.number, 'X-9');
  assert.equal(Object.getPrototypeOf(a), Object.prototype);
  for (const later of fieldsOf('invoice').filter((f) => f.later)) assert.ok(!(later.name in a), later.name);

  const b = newRecord('invoice');
  assert.notEqual(a.id, b.id);
  assert.notEqual(a.items, b.items);
  assert.notEqual(a.items[0].id, b.items[0].id);
  assert.notEqual(a.recurring, b.recurring);
  assert.notEqual(newRecord('business').settings.business, newRecord('business').settings.business);
  assert.throws(() => newRecord('invoices'), /No record kind/);
});

test('every document field belongs to the kinds that use it', () => {
  const own = (k) => new Set(fieldsOf(k).map((f) => f.name));
  const cases = [
    ['termsDays', ['invoice']],
    ['dueDate', ['invoice']],
    ['payments', ['invoice']],
    ['recurring', ['invoice']],
    ['sentAt', ['invoice']],
    ['validUntil', ['estimate']],
    ['status', ['estimate']],
    ['invoiceId', ['credit', 'estimate']],
    ['client', ['invoice', 'estimate', 'credit']],
  ];
  for (const [name, kinds] of cases) {
    assert.deepEqual(DOC_KINDS.filter((k) => own(k).has(name)), DOC_KINDS.filter((k) => kinds.includes(k)), name);
  }
  assert.deepEqual(businessLists(), ['clients', 'items', 'invoices', 'estimates', 'credits']);
});
