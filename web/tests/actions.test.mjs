// Tests of the document actions: what each one stores, and that a refusal changes nothing.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { calc } from '../js/model/totals.js';
import { markSent } from '../js/model/documents.js';
import { creditInfo } from '../js/model/credit.js';
import {
  duplicateDocument,
  convertEstimate,
  recordPayment,
  markPaidInFull,
  deletePayment,
  applyCreditTo,
  deleteDocument,
  deleteEffects,
  storeDocument,
  storeRefusal,
  numberTaken,
  setEstimateStatus,
} from '../js/model/actions.js';
import { invoiceOf, creditOf, estimateOf, line, makeLine, makeBusiness, makeClient, makeInvoice } from './factories.mjs';

const TODAY = '2024-05-15';

function business(lists = {}, settings = {}) {
  const db = {
    id: 'b',
    settings: { invoicePrefix: 'INV-', nextInvoiceNumber: 7, estimatePrefix: 'EST-', nextEstimateNumber: 3, creditPrefix: 'CN-', nextCreditNumber: 2, numberDigits: 4, ...settings },
    clients: [{ id: 'c1', name: 'Acme' }],
    items: [],
    invoices: [],
    estimates: [],
    credits: [],
    ...lists,
  };
  return db;
}

const snapshot = (db) => JSON.stringify(db);

test('duplicateDocument stores a fresh copy with the next number', () => {
  const rows = [
    {
      name: 'invoice on fixed terms',
      doc: invoiceOf('i1', 100, { termsDays: 30, dueDate: '2024-03-31', sent: true, sentAt: '2024-03-02', payments: [{ id: 'p', amount: 100 }], recurringFrom: 't' }),
      want: { number: 'INV-0007', dueDate: '2024-06-14', sent: false, sentAt: null, payments: [] },
      gone: ['recurringFrom'],
    },
    {
      name: 'invoice with a typed due date keeps its distance',
      doc: invoiceOf('i1', 100, { termsDays: 'custom', date: '2024-03-01', dueDate: '2024-03-11' }),
      want: { number: 'INV-0007', dueDate: '2024-05-25' },
    },
    {
      name: 'estimate becomes a fresh draft',
      doc: estimateOf('e1', 50, { status: 'invoiced', invoiceId: 'i9' }),
      want: { number: 'EST-0003', status: 'draft', validUntil: '2024-06-14' },
      gone: ['invoiceId'],
    },
    {
      name: 'credit note credits no invoice',
      doc: creditOf('cn1', 20, { invoiceId: 'i1' }),
      want: { number: 'CN-0002', invoiceId: '' },
    },
  ];
  for (const { name, doc, want, gone = [] } of rows) {
    const db = business({ invoices: doc.type === 'invoice' ? [doc] : [], estimates: doc.type === 'estimate' ? [doc] : [], credits: doc.type === 'credit' ? [doc] : [] });
    const copy = duplicateDocument(db, doc, TODAY);
    assert.notEqual(copy.id, doc.id, name);
    assert.equal(copy.date, TODAY, name);
    for (const [k, v] of Object.entries(want)) assert.deepEqual(copy[k], v, `${name}: ${k}`);
    for (const k of gone) assert.equal(k in copy, false, `${name}: ${k} removed`);
    assert.deepEqual(copy.items, doc.items, name);
    const list = { invoice: db.invoices, estimate: db.estimates, credit: db.credits }[doc.type];
    assert.equal(list.at(-1), copy, `${name}: stored`);
  }
  const db = business();
  assert.equal(db.settings.nextInvoiceNumber, 7);
  duplicateDocument(db, invoiceOf('x', 1), TODAY);
  assert.equal(db.settings.nextInvoiceNumber, 8, 'the number is taken at once');
});

test('convertEstimate makes an invoice of its lines and marks the estimate', () => {
  const est = estimateOf('e1', 80, { discountType: 'amt', discountValue: 5, taxRate: 10, shipping: 3, notes: 'N', terms: 'T', client: { name: 'Old copy' } });
  const db = business({ estimates: [est] }, { paymentTerms: 14 });
  const inv = convertEstimate(db, est, TODAY);
  assert.equal(db.invoices.at(-1), inv);
  assert.equal(inv.number, 'INV-0007');
  assert.equal(db.settings.nextInvoiceNumber, 8);
  assert.equal(inv.fromEstimate, 'e1');
  assert.equal(inv.date, TODAY);
  assert.equal(inv.dueDate, '2024-05-29', 'due on the business\'s terms from the day');
  assert.deepEqual(calc(inv).total, calc(est).total);
  assert.deepEqual(inv.client, { name: 'Old copy' });
  assert.notEqual(inv.items, est.items, 'lines are copied, not shared');
  assert.equal(est.status, 'invoiced');
  assert.equal(est.invoiceId, inv.id);
});

test('markSent: one rule for the sent mark', () => {
  const rows = [
    ['unsent invoice', invoiceOf('i', 1, { sent: false, sentAt: null }), { sent: true, sentAt: TODAY }],
    ['invoice with a sent date keeps it', invoiceOf('i', 1, { sent: false, sentAt: '2024-01-02' }), { sent: true, sentAt: '2024-01-02' }],
    ['draft estimate', estimateOf('e', 1, { status: 'draft' }), { status: 'sent' }],
    ['accepted estimate stays', estimateOf('e', 1, { status: 'accepted' }), { status: 'accepted' }],
    ['credit note carries no mark', creditOf('c', 1), { sent: undefined }],
  ];
  for (const [name, d, want] of rows) {
    markSent(d, TODAY);
    for (const [k, v] of Object.entries(want)) assert.equal(d[k], v, `${name}: ${k}`);
  }
});

test('recordPayment refuses no amount and otherwise marks the invoice sent', () => {
  const inv = invoiceOf('i1', 100);
  const db = business({ invoices: [inv] });
  const before = snapshot(db);
  for (const amount of [0, -5, NaN]) {
    assert.deepEqual(recordPayment(inv, { amount, method: 'Cash' }, TODAY), { error: 'noAmount' });
  }
  assert.equal(snapshot(db), before, 'a refusal changes nothing');

  const { payment } = recordPayment(inv, { amount: 40.004, date: '2024-05-01', method: 'Cash', note: 'ref' }, TODAY);
  assert.deepEqual({ ...payment, id: '' }, { id: '', date: '2024-05-01', amount: 40, method: 'Cash', note: 'ref' }, 'cents');
  assert.equal(inv.sent, true);
  assert.equal(inv.sentAt, TODAY);
  markPaidInFull(inv, calc(inv).balance, TODAY);
  assert.equal(calc(inv).balance, 0);
  assert.equal(inv.payments.at(-1).method, 'Bank transfer');
  assert.equal(deletePayment(inv, payment.id), true);
  assert.equal(deletePayment(inv, 'nope'), false);
  assert.equal(inv.payments.length, 1);
  assert.equal(inv.sent, true, 'deleting a payment leaves the invoice sent');
});

test('applyCreditTo stays within the note and the balance', () => {
  const rows = [
    [0, { error: 'noAmount' }],
    [50.01, { error: 'overCredit', left: 50 }],
    [40.01, { error: 'overBalance', due: 40 }],
    [40.0004, null], // a cent of float noise is let through
  ];
  for (const [amount, want] of rows) {
    const cn = creditOf('cn1', 50);
    const inv = invoiceOf('i1', 40);
    const db = business({ invoices: [inv], credits: [cn] });
    const before = snapshot(db);
    const r = applyCreditTo(db, cn, inv, amount, TODAY);
    if (want) {
      assert.deepEqual(r, want, String(amount));
      assert.equal(snapshot(db), before, `${amount}: nothing changed`);
    } else {
      assert.equal(r.payment.creditId, 'cn1');
      assert.equal(inv.sent, true);
    }
  }
});

test('deleting a credit note takes its applications off the invoices; an invoice frees its credit', () => {
  const cn = creditOf('cn1', 60);
  const a = invoiceOf('a', 100, { sent: true });
  const b = invoiceOf('b', 100, { sent: true });
  let db = business({ invoices: [a, b], credits: [cn] });
  applyCreditTo(db, cn, a, 40, TODAY);
  applyCreditTo(db, cn, b, 20, TODAY);
  assert.deepEqual(deleteEffects(db, cn), { applied: 60 });
  assert.deepEqual(deleteDocument(db, cn), { removed: true, unapplied: 2 });
  assert.deepEqual([calc(a).balance, calc(b).balance], [100, 100]);
  assert.equal(a.sent && b.sent, true);
  assert.equal(db.credits.length, 0);

  const cn2 = creditOf('cn2', 30);
  const inv = invoiceOf('i', 100);
  db = business({ invoices: [inv], credits: [cn2] });
  applyCreditTo(db, cn2, inv, 30, TODAY);
  assert.deepEqual(deleteEffects(db, inv), { carriesCredit: true });
  deleteDocument(db, inv);
  assert.equal(creditInfo(db, cn2).remaining, 30);
});

test('storeDocument refuses what would break the books and changes nothing', () => {
  const applied = () => {
    const cn = creditOf('cn1', 50);
    const inv = invoiceOf('i1', 100);
    const db = business({ invoices: [inv], credits: [cn] });
    applyCreditTo(db, cn, inv, 30, TODAY);
    return db;
  };
  const rows = [
    ['no client', () => business(), invoiceOf('n', 10, { clientId: '' }), { error: 'noClient' }],
    ['blank number', () => business(), invoiceOf('n', 10, { number: '  ' }), { error: 'noNumber' }],
    ['credit below what is applied', applied, creditOf('cn1', 29.99), { error: 'belowApplied', applied: 30 }],
    ['client changed with credit applied', applied, creditOf('cn1', 50, { clientId: 'c2' }), { error: 'clientHasCredit' }],
  ];
  for (const [name, make, work, want] of rows) {
    const db = make();
    const before = snapshot(db);
    assert.deepEqual(storeDocument(db, work, TODAY, { askNumber: true }), want, `${name}: before the number question`);
    assert.deepEqual(storeDocument(db, work, TODAY), want, name);
    assert.equal(snapshot(db), before, `${name}: nothing changed`);
  }

  // A taken number is a question the screen asks, only when asked for, after the refusals.
  const taken = () => business({ invoices: [invoiceOf('i1', 100, { number: 'INV-7' })] });
  const db0 = taken();
  const before = snapshot(db0);
  assert.deepEqual(storeDocument(db0, invoiceOf('i2', 5, { number: 'INV-7' }), TODAY, { askNumber: true }), { error: 'numberTaken' });
  assert.deepEqual(
    storeDocument(db0, invoiceOf('i2', 5, { number: 'INV-7', clientId: '' }), TODAY, { askNumber: true }),
    { error: 'noClient' },
  );
  assert.equal(snapshot(db0), before, 'a taken number changes nothing');
  assert.equal(storeDocument(db0, invoiceOf('i2', 5, { number: 'INV-7' }), TODAY).doc.number, 'INV-7', 'stored once confirmed');

  const db = applied();
  assert.equal(storeRefusal(db, creditOf('cn1', 30)), null);
  assert.equal(storeDocument(db, creditOf('cn1', 30), TODAY).error, undefined, 'down to exactly what is applied');
});

test('storeDocument stores a new document and keeps what others added to a stored one', () => {
  const db = business();
  const work = invoiceOf('new', 0, { number: 'INV-0041', items: [line(25), line(0, { name: '' })], client: undefined });
  const { doc, credited } = storeDocument(db, work, TODAY);
  assert.equal(credited, null);
  assert.equal(db.invoices.at(-1), doc);
  assert.equal(doc.items.length, 1, 'the empty line is left out');
  assert.deepEqual(doc.client, { id: 'c1', name: 'Acme' });
  assert.equal(db.settings.nextInvoiceNumber, 42, 'the counter moves past a typed number');
  assert.equal(numberTaken(db, { ...work, id: 'other' }), true);
  assert.equal(numberTaken(db, work), false);

  // Another computer's payment arrived while the editor was open.
  doc.payments = [{ id: 'p1', amount: 10 }];
  const edited = { ...work, notes: 'changed', payments: [] };
  storeDocument(db, edited, TODAY);
  assert.equal(db.invoices.length, 1);
  assert.equal(db.invoices[0].notes, 'changed');
  assert.deepEqual(db.invoices[0].payments, [{ id: 'p1', amount: 10 }]);
});

test('a new credit note that names an invoice is applied to it, up to what both allow', () => {
  const rows = [
    [80, 30, 30],
    [20, 30, 20],
    [50, 0, null],
  ];
  for (const [invoiceAmount, creditAmount, want] of rows) {
    const inv = invoiceOf('i1', invoiceAmount, { number: 'INV-0001' });
    if (creditAmount === 0) inv.payments = [{ id: 'p', amount: invoiceAmount }];
    const db = business({ invoices: [inv] });
    const r = storeDocument(db, creditOf('cn9', creditAmount || 10, { invoiceId: 'i1', date: '2024-05-02' }), TODAY);
    assert.deepEqual(r.credited, want === null ? null : { amount: want, number: 'INV-0001' }, `${invoiceAmount}/${creditAmount}`);
    if (want !== null) assert.equal(inv.payments.at(-1).date, '2024-05-02', 'dated by the credit note');
  }
});

test('setEstimateStatus sets the statuses given by hand and refuses others', () => {
  const rows = [
    ['accepted', estimateOf('e', 1, { status: 'sent' }), { status: 'accepted' }, 'accepted'],
    ['declined', estimateOf('e', 1, { status: 'draft' }), { status: 'declined' }, 'declined'],
    ['sent', estimateOf('e', 1, { status: 'declined' }), { status: 'sent' }, 'sent'],
    ['invoiced', estimateOf('e', 1, { status: 'sent' }), { error: 'badStatus' }, 'sent'],
    ['draft', estimateOf('e', 1, { status: 'sent' }), { error: 'badStatus' }, 'sent'],
    ['accepted', invoiceOf('i', 1), { error: 'badStatus' }, undefined],
  ];
  for (const [status, d, want, after] of rows) {
    assert.deepEqual(setEstimateStatus(d, status), want, `${d.type} to ${status}`);
    assert.equal(d.status, after, `${d.type} to ${status}`);
  }
});

test('a document that would make the books wrong is refused before anything is stored', () => {
  const rows = [
    // [what, changes to a valid invoice, refusal]
    ['no date', { date: '' }, 'noDate'],
    ['a day that does not exist', { date: '2026-02-30' }, 'noDate'],
    ['a discount of 150 %', { discountType: '%', discountValue: 150 }, 'discountPercent'],
    ['a negative percentage', { discountType: '%', discountValue: -5 }, 'discountPercent'],
    ['a rate past the limit', { items: [makeLine({ qty: 1, rate: 1e12 })] }, 'tooLarge'],
    ['a line past the limit', { items: [makeLine({ qty: -3, rate: 999999999 })] }, 'tooLarge'],
    ['a total past the limit', { items: [makeLine({ qty: 1, rate: 999999999.99 })], shipping: 5 }, 'tooLarge'],
    ['at the limit', { items: [makeLine({ qty: 1, rate: 999999999.99 })] }, undefined],
    ['a fixed discount over 100', { discountType: 'amt', discountValue: 150, items: [makeLine({ rate: 500 })] }, undefined],
  ];
  for (const [what, over, want] of rows) {
    const biz = makeBusiness({ clients: [makeClient()] });
    const work = makeInvoice({ id: 'new1', number: 'INV-0100', ...over });
    const r = storeDocument(biz, work, '2026-12-17');
    assert.equal(r.error, want, what);
    assert.equal(biz.invoices.length, want ? 0 : 1, what + ': stored only when accepted');
  }
  const inv = makeInvoice({ payments: [] });
  assert.equal(recordPayment(inv, { amount: 99999999999999 }, '2026-12-17').error, 'tooLarge');
  assert.deepEqual(inv.payments, []);
});
