// Tests of the document model core: kinds and their names, numbering and counters, new
// documents, totals and statuses.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { today, addDays, addPeriod } from '../js/foundation/util.js';
import { html } from '../js/foundation/html.js';
import {
  coll,
  typePath,
  docLabel,
  docPlural,
  numberKeys,
  clientById,
  docClient,
  nextNumber,
  bumpCounter,
  newLine,
  newDoc,
  setDocDate,
  setTerms,
  setDueDate,
  setFrequency,
  creditFor,
} from '../js/model/documents.js';
import { calc } from '../js/model/totals.js';
import { invStatus, docStatus, statusLabel } from '../js/model/status.js';
import { badge } from '../js/screens/badge.js';
import { makeBusiness, makeClient, makeLine, makeInvoice, makeEstimate, makeCredit } from './factories.mjs';

// A business whose next invoice is INV-0007, with `settings` over that.
function makeDb(settings = {}, lists = {}) {
  const numbering = { invoicePrefix: 'INV-', nextInvoiceNumber: 7, numberDigits: 4 };
  return makeBusiness({ settings: { ...numbering, ...settings }, ...lists });
}

// The business the test works on, as `use` last set it.
let biz = null;

function use(db) {
  biz = db;
  return db;
}

const line = (qty, rate, taxable = true) => makeLine({ id: 'l', name: 'x', qty, rate, taxable });

test('kinds map to their lists, paths, names and settings keys', () => {
  const db = use(makeDb({ estimateLabel: 'Quote' }));
  const rows = [
    ['invoice', db.invoices, 'invoices', 'Invoice', 'Invoices', ['invoicePrefix', 'nextInvoiceNumber']],
    ['credit', db.credits, 'credits', 'Credit Note', 'Credit notes', ['creditPrefix', 'nextCreditNumber']],
    ['estimate', db.estimates, 'estimates', 'Quote', 'Quotes', ['estimatePrefix', 'nextEstimateNumber']],
    ['something', db.estimates, 'estimates', 'Quote', 'Quotes', ['estimatePrefix', 'nextEstimateNumber']],
  ];
  for (const [type, list, path, label, plural, keys] of rows) {
    assert.equal(coll(biz, type), list, type);
    assert.equal(typePath(type), path, type);
    assert.equal(docLabel(biz, type), label, type);
    assert.equal(docPlural(biz, type), plural, type);
    assert.deepEqual(numberKeys(type), keys, type);
  }
  db.settings.estimateLabel = '';
  assert.equal(docLabel(biz, 'estimate'), 'Estimate');
  assert.equal(docPlural(biz, 'estimate'), 'Estimates');
});

test('coll gives a business without credit notes a list that keeps what is added', () => {
  const db = use(makeDb());
  delete db.credits;
  coll(biz, 'credit').push({ id: 'cn1' });
  assert.deepEqual(db.credits, [{ id: 'cn1' }]);
});

test('nextNumber pads the counter and moves it only when consumed', () => {
  const rows = [
    // [settings overrides, consume, number, counter afterwards]
    [{}, false, 'INV-0007', 7],
    [{}, true, 'INV-0007', 8],
    [{ numberDigits: 0 }, false, 'INV-0007', 7],
    [{ numberDigits: '' }, false, 'INV-0007', 7],
    [{ numberDigits: 'wide' }, false, 'INV-0007', 7],
    [{ numberDigits: undefined }, false, 'INV-0007', 7],
    [{ numberDigits: 1 }, false, 'INV-7', 7],
    [{ numberDigits: 0.5 }, false, 'INV-7', 7],
    [{ numberDigits: 6.9 }, false, 'INV-000007', 7],
    [{ nextInvoiceNumber: 12345 }, false, 'INV-12345', 12345],
    [{ invoicePrefix: '' }, false, '0007', 7],
    [{ nextInvoiceNumber: undefined }, true, 'INV-0001', 2],
    [{ nextInvoiceNumber: 0 }, true, 'INV-0001', 2],
    [{ nextInvoiceNumber: '9' }, true, 'INV-0009', 10],
    // A counter below 1 would print as "INV-00-5"; it starts again at 1.
    [{ nextInvoiceNumber: -5 }, true, 'INV-0001', 2],
  ];
  for (const [over, consume, number, counter] of rows) {
    const db = use(makeDb(over));
    assert.equal(nextNumber(biz, 'invoice', consume), number, JSON.stringify(over));
    assert.equal(db.settings.nextInvoiceNumber, counter, JSON.stringify(over));
  }
});

test('nextNumber uses each kind\'s own prefix and counter', () => {
  const db = use(
    makeDb({ creditPrefix: 'CN-', nextCreditNumber: 3, estimatePrefix: 'Q', nextEstimateNumber: 41 }),
  );
  assert.equal(nextNumber(biz, 'credit', true), 'CN-0003');
  assert.equal(nextNumber(biz, 'estimate', true), 'Q0041');
  assert.equal(db.settings.nextCreditNumber, 4);
  assert.equal(db.settings.nextEstimateNumber, 42);
  assert.equal(db.settings.nextInvoiceNumber, 7);
});

test('nextNumber survives an absurd digit setting instead of throwing', () => {
  use(makeDb({ numberDigits: 1e12 }));
  const n = nextNumber(biz, 'invoice', false);
  assert.match(n, /^INV-0+7$/);
  assert.ok(n.length < 64);
});

test('bumpCounter moves the counter past the last digits of a stored number', () => {
  const rows = [
    // [number, counter before, counter after]
    ['INV-0042', 10, 43],
    ['INV-0005', 10, 10],
    ['INV-0010', 10, 11],
    ['DRAFT', 10, 10],
    ['', 10, 10],
    [null, 10, 10],
    ['INV-12/2024', 2024, 2025],
    ['INV-12/2024', 100, 2025],
    ['INV-12/2024', 3000, 3000],
    ['2024-07 draft', 5, 8],
    ['INV-0001', undefined, 2],
    ['INV-0001', 0, 2],
    // Too long to count exactly: left alone rather than freezing the counter.
    ['PO 123456789012345678901234', 10, 10],
  ];
  for (const [number, before, after] of rows) {
    const db = use(makeDb({ nextInvoiceNumber: before }));
    bumpCounter(biz, 'invoice', number);
    assert.equal(db.settings.nextInvoiceNumber, after, `${number} from ${before}`);
  }
});

test('newLine is blank, taxable, quantity 1, with a fresh id', () => {
  const a = newLine();
  const b = newLine();
  assert.deepEqual({ ...a, id: 'x' }, { id: 'x', name: '', description: '', qty: 1, rate: 0, taxable: true });
  assert.notEqual(a.id, b.id);
});

test('newDoc makes an invoice from the settings without touching lists or counter', () => {
  const db = use(
    makeDb({ taxRate: '8.5', paymentTerms: 14, defaultNotes: 'Thanks', defaultTerms: 'Net' }),
  );
  const d = newDoc(biz, 'invoice', today());
  const d0 = today();
  assert.deepEqual(Object.keys(d), [
    'id', 'type', 'number', 'clientId', 'date', 'items', 'discountType', 'discountValue',
    'taxRate', 'shipping', 'notes', 'terms', 'buyerReference', 'createdAt',
    'termsDays', 'dueDate', 'sent', 'payments', 'recurring',
  ]);
  assert.equal(d.type, 'invoice');
  assert.equal(d.number, 'INV-0007');
  assert.equal(d.date, d0);
  assert.equal(d.items.length, 1);
  assert.equal(d.taxRate, 8.5);
  assert.equal(d.notes, 'Thanks');
  assert.equal(d.terms, 'Net');
  assert.equal(d.termsDays, 14);
  assert.equal(d.dueDate, addDays(d0, 14));
  assert.equal(d.sent, false);
  assert.deepEqual(d.payments, []);
  const nextDate = addPeriod(d0, 'monthly');
  assert.deepEqual(d.recurring, { enabled: false, freq: 'monthly', nextDate, endDate: '' });
  assert.match(d.createdAt, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
  assert.equal(db.invoices.length, 0);
  assert.equal(db.settings.nextInvoiceNumber, 7);
});

test('newDoc: credit notes skip default notes, estimates get validity and draft status', () => {
  const rows = [
    // [estimateValidDays, expected days of validity]
    [45, 45],
    [0, 30],
    ['soon', 30],
  ];
  for (const [valid, days] of rows) {
    use(makeDb({ defaultNotes: 'Thanks', defaultTerms: 'Net', estimateValidDays: valid }));
    const e = newDoc(biz, 'estimate', today());
    assert.equal(e.validUntil, addDays(e.date, days), String(valid));
    assert.equal(e.status, 'draft');
    assert.equal(e.notes, 'Thanks');
  }
  const c = newDoc(biz, 'credit', today());
  assert.equal(c.type, 'credit');
  assert.equal(c.invoiceId, '');
  assert.equal(c.notes, '');
  assert.equal(c.terms, '');
  assert.equal('payments' in c, false);
});

test('calc totals lines, discount, tax and shipping', () => {
  const rows = [
    {
      name: 'discount spread over taxable and untaxed lines',
      doc: {
        items: [line(2, 50), line(1, 100, false)],
        discountType: '%',
        discountValue: 10,
        taxRate: 15,
        shipping: 20,
      },
      want: { sub: 200, disc: 20, tax: 13.5, shipping: 20, total: 213.5, paid: 0, balance: 213.5 },
    },
    {
      name: 'fixed discount above the subtotal is the subtotal',
      doc: { items: [line(1, 80)], discountType: 'amt', discountValue: 500, taxRate: 10, shipping: 5 },
      want: { sub: 80, disc: 80, tax: 0, shipping: 5, total: 5, paid: 0, balance: 5 },
    },
    {
      name: 'fixed discount on a negative subtotal takes nothing',
      doc: { items: [line(1, -100)], discountType: 'amt', discountValue: 0, taxRate: 10 },
      want: { sub: -100, disc: 0, tax: -10, shipping: 0, total: -110, paid: 0, balance: -110 },
    },
    {
      name: 'fixed discount never turns a negative subtotal into zero',
      doc: { items: [line(1, -100)], discountType: 'amt', discountValue: 30, taxRate: 0 },
      want: { sub: -100, disc: 0, tax: 0, shipping: 0, total: -100, paid: 0, balance: -100 },
    },
    {
      name: 'percentage above 100 is not capped',
      doc: { items: [line(1, 100)], discountType: '%', discountValue: 150, taxRate: 10, shipping: 20 },
      want: { sub: 100, disc: 150, tax: -5, shipping: 20, total: -35, paid: 0, balance: -35 },
    },
    {
      name: 'no lines at all',
      doc: { discountType: 'amt', discountValue: 10, taxRate: 20, shipping: 7.5 },
      want: { sub: 0, disc: 0, tax: 0, shipping: 7.5, total: 7.5, paid: 0, balance: 7.5 },
    },
    {
      name: 'numeric text in quantity and rate, junk counts 0',
      doc: { items: [line('2', '10.5'), line('abc', 99), line(' 3', 'x')], taxRate: '10', shipping: '' },
      want: { sub: 21, disc: 0, tax: 2.1, shipping: 0, total: 23.1, paid: 0, balance: 23.1 },
    },
    {
      name: 'payments, credit applications included, lower the balance',
      doc: { items: [line(1, 100)], payments: [{ amount: 30 }, { amount: '20.004', creditId: 'cn' }] },
      want: { sub: 100, disc: 0, tax: 0, shipping: 0, total: 100, paid: 50, balance: 50 },
    },
    {
      name: 'line amounts stay unrounded until the end',
      doc: { items: [line(3, 0.335), line(3, 0.335)], taxRate: 0 },
      want: { sub: 2.01, disc: 0, tax: 0, shipping: 0, total: 2.01, paid: 0, balance: 2.01 },
    },
  ];
  for (const { name, doc, want } of rows) assert.deepEqual(calc(doc), want, name);
});

test('invStatus follows payments, sending and the due date', () => {
  const t = today();
  const past = addDays(t, -1);
  const rows = [
    ['zero total, unsent', { items: [], sent: false }, 'draft'],
    ['zero total, sent', { items: [], sent: true }, 'sent'],
    ['unsent, past due, nothing paid', { sent: false, dueDate: past }, 'draft'],
    ['sent, past due', { sent: true, dueDate: past }, 'overdue'],
    ['part paid, past due', { sent: true, dueDate: past, payments: [{ amount: 40 }] }, 'overdue'],
    ['part paid, unsent, not due', { dueDate: addDays(t, 5), payments: [{ amount: 40 }] }, 'partial'],
    ['due today', { sent: true, dueDate: t }, 'sent'],
    ['no due date', { sent: true, dueDate: '' }, 'sent'],
    ['paid in full, never marked sent', { sent: false, dueDate: past, payments: [{ amount: 100 }] }, 'paid'],
    ['overpaid', { sent: true, payments: [{ amount: 150 }] }, 'paid'],
  ];
  for (const [name, over, want] of rows) {
    assert.equal(invStatus(makeInvoice({ sent: false, dueDate: '', ...over }), t), want, name);
    assert.equal(docStatus(biz, makeInvoice({ sent: false, dueDate: '', ...over }), t), want, name);
  }
});

test('invStatus is the status on the day it is given', () => {
  const inv = makeInvoice({ sent: true, dueDate: '2024-03-10' });
  assert.equal(invStatus(inv, '2024-03-10'), 'sent');
  assert.equal(invStatus(inv, '2024-03-11'), 'overdue');
});

test('docStatus of estimates is the stored status, draft when empty', () => {
  const rows = [
    [undefined, 'draft'],
    ['', 'draft'],
    ['accepted', 'accepted'],
    ['invoiced', 'invoiced'],
  ];
  for (const [status, want] of rows) {
    assert.equal(docStatus(biz, makeEstimate({ status, items: [] }), '2024-03-10'), want, String(status));
  }
});

test('docStatus of a credit note comes from its applications', () => {
  const cn = makeCredit({ items: [line(1, 50)] });
  const inv = makeInvoice({ sent: false, payments: [{ amount: 20, creditId: 'cn1' }] });
  use(makeDb({}, { invoices: [inv], credits: [cn] }));
  assert.equal(docStatus(biz, cn, '2024-03-10'), 'partapplied');
  inv.payments = [];
  assert.equal(docStatus(biz, cn, '2024-03-10'), 'available');
});

test('badge shows the label, or the unknown key itself, escaped', () => {
  const rows = [
    ['partial', '<span class="badge partial">Partially paid</span>'],
    ['partapplied', '<span class="badge partapplied">Partly applied</span>'],
    ['archived', '<span class="badge archived">archived</span>'],
    // Inherited object keys are not labels.
    ['toString', '<span class="badge toString">toString</span>'],
    [
      '"><img src=x>',
      '<span class="badge &quot;&gt;&lt;img src=x&gt;">&quot;&gt;&lt;img src=x&gt;</span>',
    ],
  ];
  for (const [key, want] of rows) assert.equal(String(badge(key)), want, key);
  assert.equal(statusLabel.overdue, 'Overdue');
});

test('a badge placed in other markup is not escaped a second time', () => {
  assert.equal(String(html`<td>${badge('paid')}</td>`), '<td><span class="badge paid">Paid</span></td>');
  assert.equal(`<td>${badge('paid')}</td>`, '<td><span class="badge paid">Paid</span></td>');
});

test('docClient prefers the live client and falls back to the saved copy', () => {
  const live = makeClient({ name: 'Acme Ltd' });
  const saved = makeClient({ name: 'Acme (old)' });
  use(makeDb({}, { clients: [makeClient({ id: 'c0', name: 'Other' }), live] }));
  assert.equal(clientById(biz, 'c1'), live);
  assert.equal(clientById(biz, 'nope'), undefined);
  assert.equal(docClient(biz, { clientId: 'c1', client: saved }), live);
  assert.equal(docClient(biz, { clientId: 'gone', client: saved }), saved);
  assert.equal(docClient(biz, { clientId: 'gone' }), undefined);
});

test('the due date follows the date and fixed terms; a typed one makes the terms custom', () => {
  const rows = [
    // [name, change, moved, date, termsDays, dueDate]
    ['date under fixed terms', (d) => setDocDate(d, '2024-04-10'), true, '2024-04-10', 14, '2024-04-24'],
    ['date under custom terms', (d) => (d.termsDays = 'custom') && setDocDate(d, '2024-04-10'), false, '2024-04-10', 'custom', '2024-03-15'],
    ['date not yet a date', (d) => setDocDate(d, ''), false, '', 14, '2024-03-15'],
    ['terms in days', (d) => setTerms(d, '30'), true, '2024-03-01', 30, '2024-03-31'],
    ['custom terms keep the due date', (d) => setTerms(d, 'custom'), false, '2024-03-01', 'custom', '2024-03-15'],
    ['typed due date', (d) => setDueDate(d, '2024-05-05'), undefined, '2024-03-01', 'custom', '2024-05-05'],
  ];
  for (const [name, change, moved, date, termsDays, dueDate] of rows) {
    const d = makeInvoice({ termsDays: 14, dueDate: '2024-03-15' });
    assert.equal(change(d), moved, name);
    assert.deepEqual([d.date, d.termsDays, d.dueDate], [date, termsDays, dueDate], name);
  }
  const estimate = makeEstimate({ termsDays: 14, validUntil: '2024-03-31' });
  assert.equal(setDocDate(estimate, '2024-04-01'), false, 'an estimate has no due date to move');
  assert.equal('dueDate' in estimate, false);
});

test('the next date of a repeating invoice is one period after its date', () => {
  const rows = [
    ['weekly', '2024-01-31', '2024-02-07'],
    ['monthly', '2024-01-31', '2024-02-29'],
    ['quarterly', '2024-01-31', '2024-04-30'],
    ['yearly', '', 'kept'],
  ];
  for (const [freq, date, want] of rows) {
    const d = makeInvoice({ date, recurring: { enabled: true, freq: 'monthly', nextDate: 'kept', endDate: '' } });
    assert.equal(setFrequency(d, freq), want !== 'kept', freq);
    assert.deepEqual([d.recurring.freq, d.recurring.nextDate], [freq, want], freq);
  }
});

test('a credit note made for an invoice takes its client, lines, discount and tax as new lines', () => {
  const inv = makeInvoice({
    number: 'INV-0042', items: [makeLine({ name: 'x', qty: 2, rate: 50 })],
    discountType: 'amt', discountValue: 5, taxRate: 8, shipping: 12, notes: 'Thanks',
  });
  const note = creditFor(newDoc(makeDb(), 'credit', '2024-03-01'), inv);
  assert.deepEqual(
    [note.clientId, note.invoiceId, note.discountType, note.discountValue, note.taxRate, note.shipping, note.notes],
    ['c1', 'i1', 'amt', 5, 8, 0, 'Credit for invoice INV-0042'],
  );
  assert.deepEqual(note.items.map(({ id, ...rest }) => rest), inv.items.map(({ id, ...rest }) => rest));
  assert.notEqual(note.items[0].id, 'l1', 'the lines are new lines');
  assert.notEqual(note.items[0], inv.items[0]);
});
