// Tests of the client ledger, the statement figures, the account health and the statement
// ranges, on small businesses built from the shared factories.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { applyCredit } from '../js/model/credit.js';
import {
  clientLedger,
  statementData,
  accountHealth,
  healthText,
  healthDetail,
  rangeDates,
  ledgerIndex,
  BUCKETS,
} from '../js/model/ledger.js';
import { creditOf, invoiceOf } from './factories.mjs';

// Sent invoices numbered INV-<id>, dated 2024-03-01 and due far ahead unless told otherwise.
const inv = (id, amount, over = {}) => invoiceOf(id, amount, { sent: true, number: 'INV-' + id, ...over });
const cn = (id, amount, over = {}) => creditOf(id, amount, { number: 'CN-' + id, ...over });

function pay(amount, over = {}) {
  return { id: 'p' + amount, date: '2024-03-10', amount, method: 'Bank transfer', note: '', ...over };
}

// The business the test works on, as `use` last set it.
let biz = null;

function use({ invoices = [], credits = [] }) {
  biz = {
    id: 'b',
    settings: {},
    clients: [
      { id: 'c1', name: 'Acme' },
      { id: 'c2', name: 'Globex' },
    ],
    items: [],
    invoices,
    estimates: [],
    credits,
  };
  return biz;
}

// The parts of entries a reader sees, without the running balance.
const seen = (entries) => entries.map((e) => [e.date, e.desc, e.sub, e.debit, e.credit]);

test('payments of one day, method and note show as one entry with the invoices they paid', () => {
  const cases = [
    {
      name: 'same day, method and note on two invoices',
      pays: { '0001': [pay(40)], '0002': [pay(60)] },
      want: [['2024-03-10', 'Payment received · Bank transfer', 'applied to INV-0001, INV-0002', 0, 100]],
    },
    {
      name: 'different days',
      pays: { '0001': [pay(40)], '0002': [pay(60, { date: '2024-03-11' })] },
      want: [
        ['2024-03-10', 'Payment received · Bank transfer', 'applied to INV-0001', 0, 40],
        ['2024-03-11', 'Payment received · Bank transfer', 'applied to INV-0002', 0, 60],
      ],
    },
    {
      name: 'different notes',
      pays: { '0001': [pay(40, { note: 'A' })], '0002': [pay(60, { note: 'B' })] },
      want: [
        ['2024-03-10', 'Payment received · Bank transfer', 'A · applied to INV-0001', 0, 40],
        ['2024-03-10', 'Payment received · Bank transfer', 'B · applied to INV-0002', 0, 60],
      ],
    },
    {
      name: 'a note naming its one invoice says it all',
      pays: { '0001': [pay(40, { note: 'INV-0001' })] },
      want: [['2024-03-10', 'Payment received · Bank transfer', 'INV-0001', 0, 40]],
    },
    {
      name: 'no method, no note',
      pays: { '0001': [pay(40, { method: '' })] },
      want: [['2024-03-10', 'Payment received', 'applied to INV-0001', 0, 40]],
    },
    {
      name: 'the "part of" remark of a spread payment is dropped',
      pays: { '0001': [pay(40, { note: 'Ref 7 (part of $100.00)' })], '0002': [pay(60, { note: 'Ref 7 (part of $100.00)' })] },
      want: [['2024-03-10', 'Payment received · Bank transfer', 'Ref 7 · applied to INV-0001, INV-0002', 0, 100]],
    },
    {
      name: 'two payments on one invoice list it twice; cents add up exactly',
      pays: { '0001': [pay(0.1), pay(0.2)] },
      want: [['2024-03-10', 'Payment received · Bank transfer', 'applied to INV-0001, INV-0001', 0, 0.3]],
    },
    {
      name: 'credit applied to an invoice is not a payment',
      pays: { '0001': [pay(40, { method: 'Credit note', note: 'CN-9', creditId: 'k9' })] },
      want: [],
    },
  ];
  for (const c of cases) {
    use({
      invoices: ['0001', '0002'].map((n) => inv(n, 100, { date: '2024-03-01', dueDate: '', payments: c.pays[n] || [] })),
    });
    const payments = clientLedger(biz, 'c1').filter((e) => e.order === 2);
    assert.deepEqual(seen(payments), c.want, c.name);
  }
});

test('a credit note names its invoice only while that invoice exists', () => {
  use({ invoices: [inv('0001', 100)], credits: [cn('1', 30, { invoiceId: '0001' }), cn('2', 20, { invoiceId: 'gone' })] });
  const credits = clientLedger(biz, 'c1').filter((e) => e.order === 1);
  assert.deepEqual(
    credits.map((e) => [e.desc, e.sub, e.credit]),
    [
      ['Credit note CN-1', 'against invoice INV-0001', 30],
      ['Credit note CN-2', '', 20],
    ],
  );
});

test('on one day invoices come first by number, then credit notes, then payments', () => {
  const day = '2024-03-01';
  use({
    invoices: [
      inv('0010', 50, { date: day, dueDate: '2024-03-31', payments: [pay(50, { date: day })] }),
      inv('0002', 70, { date: day }),
    ],
    credits: [cn('1', 10, { date: day })],
  });
  const ledger = clientLedger(biz, 'c1', { fdate: (s) => '<' + s + '>' });
  assert.deepEqual(
    ledger.map((e) => [e.desc, e.sub]),
    [
      ['Invoice INV-0002', 'due <2099-01-01>'],
      ['Invoice INV-0010', 'due <2024-03-31>'],
      ['Credit note CN-1', ''],
      ['Payment received · Bank transfer', 'applied to INV-0010'],
    ],
  );
});

test('a draft invoice is never listed, but a credit note against it is', () => {
  use({ invoices: [inv('0001', 100, { sent: false })], credits: [cn('1', 30, { invoiceId: '0001' })] });
  assert.deepEqual(
    clientLedger(biz, 'c1').map((e) => e.desc),
    ['Credit note CN-1'],
  );
  const s = statementData(biz, 'c1', '', '2024-12-31');
  assert.equal(s.closing, -30);
  assert.deepEqual(s.outstanding, []);
});

test('entries before the start make the opening balance; rows carry a running balance', () => {
  use({
    invoices: [
      inv('0001', 100, { date: '2023-11-01', payments: [pay(30, { date: '2023-12-15' })] }),
      inv('0002', 50, { date: '2024-02-01' }),
      inv('0003', 999, { date: '2025-01-01' }),
    ],
    credits: [cn('1', 20, { date: '2024-02-10' })],
  });
  const s = statementData(biz, 'c1', '2024-01-01', '2024-12-31');
  assert.equal(s.opening, 70);
  assert.deepEqual(
    s.rows.map((e) => [e.desc, e.balance]),
    [
      ['Invoice INV-0002', 120],
      ['Credit note CN-1', 100],
    ],
  );
  assert.equal(s.closing, 100);
  assert.equal(s.end, '2024-12-31');
});

test('without a start there is no opening balance; without an end the statement runs to today', () => {
  use({ invoices: [inv('0001', 100, { date: '2020-01-01' })] });
  const s = statementData(biz, 'c1', '', '', { today: '2024-05-15' });
  assert.equal(s.opening, 0);
  assert.equal(s.rows.length, 1);
  assert.equal(s.closing, 100);
  assert.equal(s.end, '2024-05-15');
});

test('a period without entries, and a client whose activity lies only before it', () => {
  use({ invoices: [inv('0001', 100, { date: '2023-05-01', payments: [pay(25, { date: '2023-06-01' })] })] });
  const s = statementData(biz, 'c1', '2024-01-01', '2024-03-31');
  assert.deepEqual(s.rows, []);
  assert.equal(s.opening, 75);
  assert.equal(s.closing, 75);
  assert.equal(s.hasActivity, true);
  assert.equal(s.lastPay.date, '2023-06-01');
  // Another client of the same business has nothing at all.
  const none = statementData(biz, 'c2', '2024-01-01', '2024-03-31');
  assert.equal(none.hasActivity, false);
  assert.equal(none.closing, 0);
  assert.equal(none.status, 'clear');
  assert.equal(none.lastPay, null);
});

test('ranges of one day and of twelve days hold exactly their own days', () => {
  const dates = ['2024-03-09', '2024-03-10', '2024-03-11', '2024-03-21', '2024-03-22'];
  use({ invoices: dates.map((date, i) => inv('000' + i, 10 * (i + 1), { date })) });
  const cases = [
    { from: '2024-03-10', to: '2024-03-10', opening: 10, rows: ['2024-03-10'] },
    { from: '2024-03-10', to: '2024-03-21', opening: 10, rows: ['2024-03-10', '2024-03-11', '2024-03-21'] },
  ];
  for (const c of cases) {
    const s = statementData(biz, 'c1', c.from, c.to);
    assert.equal(s.opening, c.opening, c.to);
    assert.deepEqual(
      s.rows.map((e) => e.date),
      c.rows,
      c.to,
    );
    assert.equal(s.closing, c.opening + s.rows.reduce((t, e) => t + e.debit, 0), c.to);
  }
});

test('a custom start after its end leaves only the opening balance', () => {
  use({ invoices: [inv('0001', 100, { date: '2024-03-01' })] });
  const s = statementData(biz, 'c1', '2024-06-01', '2024-05-01');
  assert.deepEqual(s.rows, []);
  assert.equal(s.opening, 100);
  assert.equal(s.closing, 100);
});

test('ageing counts what was owed at the end date', () => {
  const end = '2024-06-30';
  const cases = [
    { name: 'payment after the end', pays: [pay(40, { date: '2024-07-01' })], due: '2024-06-30', bucket: 'current', amount: 100 },
    { name: 'payment on the end date', pays: [pay(40, { date: end })], due: '2024-06-30', bucket: 'current', amount: 60 },
    { name: 'no due date', pays: [], due: '', bucket: 'current', amount: 100 },
    { name: '1 day late', pays: [], due: '2024-06-29', bucket: '1–30', amount: 100 },
    { name: '30 days late', pays: [], due: '2024-05-31', bucket: '1–30', amount: 100 },
    { name: '31 days late', pays: [], due: '2024-05-30', bucket: '31–60', amount: 100 },
    { name: '91 days late', pays: [], due: '2024-03-31', bucket: '90+', amount: 100 },
    { name: 'overpaid', pays: [pay(120)], due: '2024-03-31', bucket: '90+', amount: -20 },
  ];
  for (const c of cases) {
    use({ invoices: [inv('0001', 100, { date: '2024-03-01', dueDate: c.due, payments: c.pays })] });
    const s = statementData(biz, 'c1', '', end);
    assert.deepEqual(Object.keys(s.aging), BUCKETS, c.name);
    const want = Object.fromEntries(BUCKETS.map((b) => [b, b === c.bucket ? c.amount : 0]));
    assert.deepEqual(s.aging, want, c.name);
  }
});

test('an invoice without a due date is never overdue; an overpaid one is never outstanding', () => {
  use({
    invoices: [
      inv('0001', 100, { date: '2020-01-01', dueDate: '' }),
      inv('0002', 100, { date: '2020-01-01', dueDate: '2020-01-31', payments: [pay(120, { date: '2020-02-01' })] }),
    ],
  });
  const s = statementData(biz, 'c1', '', '2024-06-30');
  assert.deepEqual(
    s.outstanding.map((o) => [o.inv.number, o.due, o.late]),
    [['INV-0001', 100, 0]],
  );
  assert.equal(s.overdue, 0);
  assert.equal(s.closing, 80);
  assert.equal(s.status, 'due');
});

test('outstanding invoices run most late first, then oldest first', () => {
  use({
    invoices: [
      inv('0001', 10, { date: '2024-05-01', dueDate: '2024-05-31' }),
      inv('0002', 20, { date: '2024-04-01', dueDate: '2024-05-31' }),
      inv('0003', 30, { date: '2024-01-01', dueDate: '2024-01-31' }),
      inv('0004', 40, { date: '2024-06-01', dueDate: '2024-07-01' }),
      inv('0005', 50, { date: '2024-07-01', dueDate: '2024-07-31' }),
    ],
  });
  const h = accountHealth(biz, 'c1', '2024-06-30', 100);
  assert.deepEqual(
    h.outstanding.map((o) => [o.inv.number, o.late]),
    [
      ['INV-0003', 151],
      ['INV-0002', 30],
      ['INV-0001', 30],
      ['INV-0004', 0],
    ],
  );
  assert.equal(h.overdue, 60);
  assert.equal(h.oldest, 151);
  assert.equal(h.status, 'overdue');
});

test('the closing balance decides the status at its boundaries', () => {
  const cases = [
    { paid: 100, closing: 0, status: 'clear' },
    { paid: 99.99, closing: 0.01, status: 'due' },
    { paid: 100.01, closing: -0.01, status: 'credit' },
  ];
  for (const c of cases) {
    use({ invoices: [inv('0001', 100, { payments: [pay(c.paid)] })] });
    const s = statementData(biz, 'c1', '', '2024-06-30');
    assert.equal(s.closing, c.closing, String(c.paid));
    assert.equal(s.status, c.status, String(c.paid));
  }
});

test('overdue invoices covered by unapplied credit leave the account up to date', () => {
  use({ invoices: [inv('0001', 100, { dueDate: '2024-03-31' })], credits: [cn('1', 100)] });
  const s = statementData(biz, 'c1', '', '2024-06-30');
  assert.equal(s.closing, 0);
  assert.equal(s.overdue, 100);
  assert.equal(s.status, 'clear');
  assert.equal(s.unapplied, 100);
});

test('unapplied credit counts only applications made by the end date', () => {
  const db = use({ invoices: [inv('0001', 100)], credits: [cn('1', 50, { date: '2024-03-05' })] });
  applyCredit(db.credits[0], db.invoices[0], 30, '2024-07-01');
  assert.equal(statementData(biz, 'c1', '', '2024-06-30').unapplied, 50);
  assert.equal(statementData(biz, 'c1', '', '2024-07-01').unapplied, 20);
  // A credit note dated after the end is not there yet.
  assert.equal(statementData(biz, 'c1', '', '2024-03-04').unapplied, 0);
});

test('the last payment is the latest one up to the end date', () => {
  use({
    invoices: [
      inv('0001', 100, { payments: [pay(10, { date: '2024-03-10' }), pay(20, { date: '2024-04-10', method: 'Cash' })] }),
      inv('0002', 100, { payments: [pay(30, { date: '2024-04-10' }), pay(40, { date: '2024-05-10' })] }),
    ],
  });
  const s = statementData(biz, 'c1', '', '2024-04-30');
  // Both payments of 10 April: the one listed last in ledger order (Cash came first).
  assert.deepEqual([s.lastPay.date, s.lastPay.credit, s.lastPay.desc], ['2024-04-10', 30, 'Payment received · Bank transfer']);
});

test('an index for many clients, or for one, gives the figures each client gets alone', () => {
  use({
    invoices: [
      inv('0001', 100, { payments: [pay(40)] }),
      inv('0002', 75, { clientId: 'c2', dueDate: '2024-03-15' }),
    ],
    credits: [cn('1', 10, { clientId: 'c2' })],
  });
  const full = ledgerIndex(biz);
  // An index of one client's documents, asked about another, is not used for it.
  const one = ledgerIndex(biz, 'c1');
  for (const id of ['c1', 'c2']) {
    const alone = statementData(biz, id, '2024-01-01', '2024-06-30');
    assert.deepEqual(statementData(biz, id, '2024-01-01', '2024-06-30', { idx: full }), alone, id);
    assert.deepEqual(statementData(biz, id, '2024-01-01', '2024-06-30', { idx: one }), alone, id);
  }
  assert.equal(statementData(biz, 'c2', '', '2024-06-30', { idx: one }).closing, 65);
});

test('health texts count days and turn a credit into a positive amount', () => {
  const money = (n) => '$' + n.toFixed(2);
  const cases = [
    ['overdue', { overdue: 50, oldest: 1 }, 'Overdue — $50.00 past due, oldest 1 day', '$50.00 past due, oldest 1 day'],
    ['overdue', { overdue: 50, oldest: 12 }, 'Overdue — $50.00 past due, oldest 12 days', '$50.00 past due, oldest 12 days'],
    ['due', { closing: 5 }, 'Balance due, nothing overdue', 'Nothing overdue'],
    ['credit', { closing: -40 }, 'In credit ($40.00)', '($40.00)'],
    ['clear', { closing: 0 }, 'Up to date — nothing owed', 'Nothing owed'],
  ];
  for (const [status, figures, text, detail] of cases) {
    assert.equal(healthText(status, figures, money), text);
    assert.equal(healthDetail(status, figures, money), detail);
  }
});

test('statement ranges', () => {
  const cases = [
    ['all', '2024-05-15', ['', '2024-05-15']],
    ['anything else', '2024-05-15', ['', '2024-05-15']],
    ['year', '2024-05-15', ['2024-01-01', '2024-05-15']],
    ['12m', '2024-05-15', ['2023-05-16', '2024-05-15']],
    ['12m', '2024-02-29', ['2023-03-02', '2024-02-29']],
    ['12m', '2024-01-01', ['2023-01-02', '2024-01-01']],
    ['lastyear', '2024-05-15', ['2023-01-01', '2023-12-31']],
    ['custom', '2024-05-15', ['2024-02-01', '2024-02-29'], { from: '2024-02-01', to: '2024-02-29' }],
    ['custom', '2024-05-15', ['', '2024-05-15'], { from: '', to: '' }],
    // Typed backwards, read forwards; a from after today with no to runs from today.
    ['custom', '2024-05-15', ['2024-02-01', '2024-02-29'], { from: '2024-02-29', to: '2024-02-01' }],
    ['custom', '2024-05-15', ['2024-05-15', '2024-06-30'], { from: '2024-06-30', to: '' }],
  ];
  for (const [range, t, want, custom] of cases) assert.deepEqual(rangeDates(range, t, custom), want, range + ' ' + t);
});
