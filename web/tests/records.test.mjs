// The field tables and what is built from them: new documents, lines and payments in the data
// file's key order, the editor's save, a converted estimate. A table that changes a saved
// file's shape fails here before it reaches a user's file.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  newRecord,
  fieldsOf,
  editorKeeps,
  businessLists,
  DOC_KINDS,
} from '../js/foundation/records.js';
import { newDoc, newLine } from '../js/model/documents.js';
import { convertEstimate, recordPayment, storeDocument } from '../js/model/actions.js';
import { applyCredit } from '../js/model/credit.js';
import { normalize } from '../js/foundation/schema.js';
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

// A new document as the data file holds it, fresh ids and time aside. Key order is part of
// the format: a change here changes every file written from then on.
const LINE_TEXT = '{"id":"L","name":"","description":"","qty":1,"rate":0,"taxable":true}';
const HEAD = '"number":"0001","clientId":"","date":"2024-03-10","items":[' + LINE_TEXT + '],"discountType":"%","discountValue":0';
const NEW_DOCS = {
  invoice:
    '{"id":"ID","type":"invoice",' + HEAD + ',"taxRate":7.5,"shipping":0,"notes":"Thanks","terms":"Net 30","buyerReference":"","createdAt":"NOW",' +
    '"termsDays":30,"dueDate":"2024-04-09","sent":false,"payments":[],' +
    '"recurring":{"enabled":false,"freq":"monthly","nextDate":"2024-04-10","endDate":""}}',
  estimate:
    '{"id":"ID","type":"estimate",' + HEAD + ',"taxRate":7.5,"shipping":0,"notes":"Thanks","terms":"Net 30","buyerReference":"","createdAt":"NOW",' +
    '"validUntil":"2024-03-20","status":"draft"}',
  credit:
    '{"id":"ID","type":"credit",' + HEAD + ',"taxRate":7.5,"shipping":0,"notes":"","terms":"","buyerReference":"","createdAt":"NOW","invoiceId":""}',
};

test('a new document holds the file format\'s keys in order, its defaults following the settings', () => {
  const settings = { taxRate: '7.5', defaultNotes: 'Thanks', defaultTerms: 'Net 30', paymentTerms: 30, estimateValidDays: 10 };
  for (const k of DOC_KINDS) assert.equal(settled(newDoc(makeBusiness({ settings }), k, DAY)), NEW_DOCS[k], k);
  assert.equal(settled(newLine()).replace('"id":"ID"', '"id":"L"'), LINE_TEXT);

  // Settings a user may have left odd: the defaults still make a document that adds up.
  const cases = [
    [{}, { taxRate: 0, termsDays: 0, dueDate: DAY, validUntil: '2024-04-09' }],
    [
      { taxRate: 'x', defaultNotes: 0, paymentTerms: 'custom', estimateValidDays: 0 },
      { taxRate: 0, notes: '', termsDays: 0, dueDate: DAY, validUntil: '2024-04-09' },
    ],
    [{ paymentTerms: 45, estimateValidDays: 7 }, { termsDays: 45, dueDate: '2024-04-24', validUntil: '2024-03-17' }],
  ];
  for (const [settings, want] of cases) {
    const db = makeBusiness({ settings });
    const got = { ...newDoc(db, 'invoice', DAY), validUntil: newDoc(db, 'estimate', DAY).validUntil };
    for (const [key, value] of Object.entries(want)) assert.deepEqual(got[key], value, `${JSON.stringify(settings)}: ${key}`);
  }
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
      // A document without a real date is refused.
      if (name === 'date') return who === 'work' ? '2024-03-10' : '2024-01-01';
      return who + ':' + name;
    };
    const stored = Object.fromEntries(names.map((n) => [n, value('stored', n)]));
    const work = Object.fromEntries(names.map((n) => [n, value('work', n)]));
    const db = makeBusiness({ clients: [makeClient()], [list(k)]: [stored] });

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

test('a converted estimate hands over what it carries, and the invoice the rest from the settings', () => {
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
  const tail =
    '"createdAt":"NOW","termsDays":0,"dueDate":"2024-03-10","sent":false,"payments":[],' +
    '"recurring":{"enabled":false,"freq":"monthly","nextDate":"2024-04-10","endDate":""}';
  const cases = [
    [
      'full',
      full,
      '{"id":"ID","type":"invoice","number":"F-0001","clientId":"c1","date":"2024-03-10","items":[{"id":"l1","name":"Work",' +
        '"description":"","qty":1,"rate":100,"taxable":true}],"discountType":"amt","discountValue":12,"taxRate":8,' +
        '"shipping":4,"notes":"Est notes","terms":"Est terms","buyerReference":"",' + tail +
        ',"client":{"name":"Globex Ltd","address":"1 Road"},"fromEstimate":"e1"}',
    ],
    [
      'without snapshot, list or texts',
      bare,
      '{"id":"ID","type":"invoice","number":"F-0001","clientId":"c1","date":"2024-03-10","items":[],"discountType":"%",' +
        '"discountValue":0,"taxRate":0,"shipping":0,"buyerReference":"",' + tail + ',"fromEstimate":"e1"}',
    ],
  ];
  for (const [name, est, want] of cases) {
    const db = makeBusiness({ settings: { defaultNotes: 'Default', invoicePrefix: 'F-' }, estimates: [est] });
    const inv = convertEstimate(db, est, DAY);
    assert.equal(JSON.stringify({ ...inv, id: 'ID', createdAt: 'NOW' }), want, name);
    if (Array.isArray(est.items)) assert.notEqual(inv.items, est.items, name + ': the lines are copies');
  }
});

// A field the e-invoices need, added to the document table alone, reaches every place a
// document is made or kept: this is what adding the next field must take.
test('a field added to the document table reaches new documents, the editor, conversion, the repair and the factories', () => {
  for (const k of DOC_KINDS) {
    assert.equal(newDoc(makeBusiness(), k, DAY).buyerReference, '', `new ${k}`);
  }

  // The editor keeps it on a document stored before the field existed, in the field's place
  // for new documents and after the stored keys for old ones.
  const old = makeInvoice({ id: 'd1', number: 'INV-1' });
  delete old.buyerReference;
  const db = makeBusiness({ clients: [makeClient()], invoices: [old] });
  const edited = storeDocument(db, { ...old, buyerReference: 'PO-77' }, DAY).doc;
  assert.equal(edited.buyerReference, 'PO-77');
  const untouched = storeDocument(db, { ...old, buyerReference: undefined, id: 'd1' }, DAY).doc;
  assert.equal(untouched.buyerReference, undefined, 'a working copy without it writes nothing');
  const fresh = storeDocument(db, { ...newDoc(db, 'invoice', DAY), clientId: 'c1', buyerReference: 'PO-78' }, DAY).doc;
  assert.deepEqual(Object.keys(fresh).slice(11, 14), ['terms', 'buyerReference', 'createdAt']);

  // Conversion carries a set reference; an estimate without one leaves the invoice's default.
  for (const [given, want] of [['PO-9', 'PO-9'], [undefined, '']]) {
    const est = makeEstimate({ buyerReference: given });
    const inv = convertEstimate(makeBusiness({ estimates: [est] }), est, DAY);
    assert.equal(inv.buyerReference, want, String(given));
  }

  // The repair of a business leaves documents stored without it as they are, so an old file
  // keeps its bytes until a document is edited.
  const stored = makeBusiness({ invoices: [old, makeInvoice({ id: 'd2', buyerReference: 'PO-1' })] });
  const before = JSON.stringify(stored.invoices);
  assert.equal(JSON.stringify(normalize(stored).invoices), before);

  // The factories build it like a new document, in the same place.
  const made = makeEstimate({ buyerReference: 'PO-3' });
  assert.equal(made.buyerReference, 'PO-3');
  assert.deepEqual(Object.keys(made).indexOf('buyerReference'), Object.keys(made).indexOf('terms') + 1);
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
