// Tests of credit notes: applying and removing credit, the derived figures and statuses, and
// the per-draw index that keeps those figures cheap.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { calc } from '../js/model/totals.js';
import { invStatus } from '../js/model/status.js';
import {
  isCreditPayment,
  creditIndex,
  creditApplications,
  creditInfo,
  creditStatus,
  unappliedCredit,
  applyCredit,
  unapplyCredit,
} from '../js/model/credit.js';
import { creditOf, invoiceOf, makeBusiness, makePayment } from './factories.mjs';

// The business the test works on, as `use` last set it.
let biz = null;

function use(invoices, credits) {
  biz = makeBusiness({ id: 'b', settings: {}, invoices, credits });
  return biz;
}

test('isCreditPayment needs a non-empty creditId', () => {
  const rows = [
    [{ amount: 5, creditId: 'cn1' }, true],
    [{ amount: 5, creditId: '' }, false],
    [{ amount: 5, method: 'Credit note' }, false],
    [{ amount: 5 }, false],
  ];
  for (const [p, want] of rows) assert.equal(isCreditPayment(p), want, JSON.stringify(p));
});

test('applying 30 of 50 and then the rest to a draft invoice', () => {
  const cn = creditOf('cn1', 50);
  const inv = invoiceOf('i1', 100);
  use([inv], [cn]);
  assert.equal(invStatus(inv, '2024-03-10'), 'draft');
  assert.equal(creditStatus(biz, cn), 'available');

  const p = applyCredit(cn, inv, 30, '2024-03-10');
  assert.deepEqual({ ...p, id: 'x' }, {
    id: 'x',
    date: '2024-03-10',
    amount: 30,
    method: 'Credit note',
    note: 'CN-cn1',
    creditId: 'cn1',
  });
  assert.equal(inv.payments.at(-1), p);
  assert.deepEqual(creditInfo(biz, cn), { total: 50, applied: 30, remaining: 20 });
  assert.equal(creditStatus(biz, cn), 'partapplied');
  assert.equal(unappliedCredit(biz, 'c1'), 20);
  assert.equal(calc(inv).balance, 70);
  assert.equal(inv.sent, true);
  assert.equal(inv.sentAt, '2024-03-01', 'the invoice\'s own date, not the day of applying');

  applyCredit(cn, inv, 20, '2024-03-12');
  assert.deepEqual(creditInfo(biz, cn), { total: 50, applied: 50, remaining: 0 });
  assert.equal(creditStatus(biz, cn), 'applied');
  assert.equal(unappliedCredit(biz, 'c1'), 0);
  assert.equal(inv.sentAt, '2024-03-01');
});

test('applyCredit keeps an existing sent date and fills in a missing payments list', () => {
  const cn = creditOf('cn1', 50);
  const inv = invoiceOf('i1', 100, { sent: true, sentAt: '2024-03-02' });
  delete inv.payments;
  use([inv], [cn]);
  applyCredit(cn, inv, '12.345', '2024-03-12');
  assert.equal(inv.sentAt, '2024-03-02');
  assert.equal(inv.payments.length, 1);
  assert.equal(inv.payments[0].amount, 12.35);
  assert.equal(inv.payments[0].date, '2024-03-12');
});

test('applyCredit records nothing for an amount of 0 or less, or a credit note without id', () => {
  const rows = [
    ['zero', creditOf('cn1', 50), 0],
    ['rounds to zero', creditOf('cn1', 50), 0.004],
    ['negative', creditOf('cn1', 50), -10],
    ['not a number', creditOf('cn1', 50), 'lots'],
    ['no id', creditOf('', 50), 10],
  ];
  for (const [name, cn, amount] of rows) {
    const inv = invoiceOf('i1', 100);
    use([inv], [cn]);
    assert.equal(applyCredit(cn, inv, amount, '2024-03-10'), null, name);
    assert.deepEqual(inv.payments, [], name);
    assert.equal(inv.sent, false, name);
    assert.equal('sentAt' in inv, false, name);
  }
});

test('over-applied credit counts 0 towards the credit available', () => {
  const over = creditOf('cn1', 50);
  const open = creditOf('cn2', 25);
  const otherClient = creditOf('cn3', 40, { clientId: 'c2' });
  const inv = invoiceOf('i1', 500, { payments: [makePayment({ id: 'p', amount: 60, creditId: 'cn1' })] });
  use([inv], [over, open, otherClient]);
  assert.deepEqual(creditInfo(biz, over), { total: 50, applied: 60, remaining: -10 });
  assert.equal(creditStatus(biz, over), 'applied');
  assert.equal(unappliedCredit(biz, 'c1'), 25);
  assert.equal(unappliedCredit(biz, 'c2'), 40);
  assert.equal(unappliedCredit(biz, ''), 65, 'an empty client id sums every client');
  assert.equal(unappliedCredit(biz, 'nobody'), 0);
});

test('a credit note with a total of 0 stays available', () => {
  const cn = creditOf('cn1', 0);
  use([invoiceOf('i1', 10)], [cn]);
  assert.equal(creditStatus(biz, cn), 'available');
  assert.equal(unappliedCredit(biz, 'c1'), 0);
});

test('creditApplications lists copies by invoice order, then payment order', () => {
  const cn = creditOf('cn1', 100);
  const a = invoiceOf('a', 100, {
    payments: [
      makePayment({ id: 'p1', amount: 10, creditId: 'cn1' }),
      makePayment({ id: 'p2', amount: 99, method: 'Cash' }),
      makePayment({ id: 'p3', amount: 5, creditId: 'cn1' }),
    ],
  });
  const b = invoiceOf('b', 100, { payments: [makePayment({ id: 'p4', amount: 7, creditId: 'other' })] });
  const c = invoiceOf('c', 100, { payments: [makePayment({ id: 'p5', amount: 20, creditId: 'cn1' })] });
  use([a, b, c], [cn]);
  const apps = creditApplications(biz, cn);
  assert.deepEqual(apps.map((x) => [x.id, x.invoice.id]), [['p1', 'a'], ['p3', 'a'], ['p5', 'c']]);
  apps[0].amount = 1000;
  assert.equal(a.payments[0].amount, 10, 'the list holds copies, not the stored payments');
  assert.deepEqual(creditApplications(biz, creditOf('', 5)), [], 'no id, no applications');
});

test('renumbering a credit note keeps the old number on earlier applications', () => {
  const cn = creditOf('cn1', 50, { number: 'CN-0001' });
  const inv = invoiceOf('i1', 100);
  use([inv], [cn]);
  applyCredit(cn, inv, 10, '2024-03-10');
  cn.number = 'CN-0099';
  applyCredit(cn, inv, 10, '2024-03-10');
  assert.deepEqual(inv.payments.map((p) => p.note), ['CN-0001', 'CN-0099']);
});

test('unapplyCredit removes only that credit note\'s applications and leaves invoices sent', () => {
  const cn = creditOf('cn1', 50);
  const keep = creditOf('cn2', 50);
  const draft = invoiceOf('i1', 100);
  const second = invoiceOf('i2', 100, { payments: [makePayment({ id: 'cash', amount: 5, method: 'Cash' })] });
  const untouched = invoiceOf('i3', 100);
  delete untouched.payments;
  use([draft, second, untouched], [cn, keep]);
  applyCredit(cn, draft, 30, '2024-03-10');
  applyCredit(cn, second, 10, '2024-03-10');
  applyCredit(keep, second, 5, '2024-03-10');
  assert.equal(unapplyCredit(biz, cn), 2);
  assert.deepEqual(draft.payments, []);
  assert.deepEqual(second.payments.map((p) => p.id === 'cash' ? 'cash' : p.creditId), ['cash', 'cn2']);
  assert.equal(draft.sent, true);
  assert.equal(invStatus(draft, '2024-03-10'), 'sent');
  assert.equal(creditStatus(biz, cn), 'available');
  assert.equal('payments' in untouched, false);
});

test('a shared index gives the same figures as fresh lookups', () => {
  const credits = [creditOf('cn1', 50), creditOf('cn2', 80, { clientId: 'c2' }), creditOf('cn3', 10)];
  const invoices = [
    invoiceOf('i1', 100, { payments: [makePayment({ id: 'p1', amount: 20, creditId: 'cn1' })] }),
    invoiceOf('i2', 100, {
      payments: [
        makePayment({ id: 'p2', amount: 80, creditId: 'cn2' }),
        makePayment({ id: 'p3', amount: 30, creditId: 'cn1' }),
      ],
    }),
  ];
  use(invoices, credits);
  const idx = creditIndex(biz);
  for (const cn of credits) {
    assert.deepEqual(creditInfo(biz, cn, idx), creditInfo(biz, cn), cn.id);
    assert.equal(creditStatus(biz, cn, idx), creditStatus(biz, cn), cn.id);
    assert.deepEqual(creditApplications(biz, cn, idx), creditApplications(biz, cn), cn.id);
  }
  for (const client of ['c1', 'c2', '']) {
    assert.equal(unappliedCredit(biz, client, idx), unappliedCredit(biz, client), client);
  }
});

test('calls without an index see a payment appended in place at once', () => {
  const cn = creditOf('cn1', 50);
  const inv = invoiceOf('i1', 100);
  use([inv], [cn]);
  assert.equal(unappliedCredit(biz, 'c1'), 50);
  inv.payments.push(makePayment({ id: 'p', amount: 50, creditId: 'cn1' }));
  assert.equal(unappliedCredit(biz, 'c1'), 0);
  assert.equal(creditStatus(biz, cn), 'applied');
});

test('an index built for another business is not used', () => {
  const cnA = creditOf('same', 50);
  const a = use([invoiceOf('i1', 100, { payments: [makePayment({ id: 'p', amount: 50, creditId: 'same' })] })], [cnA]);
  const idxA = creditIndex(a);
  const cnB = creditOf('same', 50);
  const b = use([invoiceOf('i9', 100)], [cnB]);
  assert.deepEqual(creditInfo(b, cnB, idxA), { total: 50, applied: 0, remaining: 50 });
  assert.equal(unappliedCredit(b, 'c1', idxA), 50);
  // With the business it was built from, the index stays in use whichever was made last.
  assert.deepEqual(creditInfo(a, cnA, idxA), { total: 50, applied: 50, remaining: 0 });
  assert.equal(unappliedCredit(a, 'c1', idxA), 0);
});
