// The list screens keep each record's row between visits. After a change only the rows whose
// shown values changed are made again (a new row object, whose markup is then drawn afresh);
// every other row stays the very object it was. Each case checks both: the rows after the
// change are those a business never seen before gives, and the rows made again are exactly
// the ones the change should reach, including rows that show another record's figures.
import { test, mock, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { state } from '../js/foundation/state.js';
import { listRows } from '../js/screens/documents/list.js';
import { clientRows } from '../js/screens/accounts/clients.js';
import { recordPayment } from '../js/model/actions.js';
import { applyCredit } from '../js/model/credit.js';
import { makeBusiness, makeClient, invoiceOf, creditOf, estimateOf } from './factories.mjs';

// today() reads the clock: an invoice due on 2024-06-30 is not yet overdue.
before(() => mock.timers.enable({ apis: ['Date'], now: Date.parse('2024-06-15T12:00:00Z') }));
after(() => mock.timers.reset());

function business() {
  return makeBusiness({
    settings: { business: { name: 'Shop' }, currency: 'USD' },
    clients: [
      makeClient({ id: 'c1', name: 'Globex', contact: 'Ann' }),
      makeClient({ id: 'c2', name: 'Initech', email: 'ap@initech.example' }),
    ],
    invoices: [
      invoiceOf('i1', 100, { sent: true, date: '2024-03-03' }),
      invoiceOf('i2', 200, { clientId: 'c2', sent: true, date: '2024-03-02', dueDate: '2024-06-30' }),
      invoiceOf('i3', 300, { date: '2024-03-01' }),
    ],
    credits: [creditOf('cn1', 50, { clientId: 'c2', invoiceId: 'i2' })],
    estimates: [estimateOf('e1', 80)],
  });
}

const find = (list, id) => list.find((d) => d.id === id);

// What a row is made from and what the list filters, sums and searches by.
const shown = (rows) => rows.map((r) => ({ v: r.v, status: r.status, amount: r.amount, text: r.text }));

const LISTS = {
  invoices: { rows: (biz) => listRows(biz, 'invoice'), id: (r) => r.v.id },
  credits: { rows: (biz) => listRows(biz, 'credit'), id: (r) => r.v.id },
  clients: { rows: (biz) => clientRows(biz), id: (r) => r.v.id },
};

// [what happens, the change, { list: ids of the rows it must make again }]
const CASES = [
  ['a line of an invoice edited in place', (biz) => (find(biz.invoices, 'i1').items[0].rate = 150), { invoices: ['i1'], credits: [], clients: ['c1'] }],
  ['a payment recorded', (biz) => recordPayment(find(biz.invoices, 'i1'), { amount: 40 }, '2024-06-15'), { invoices: ['i1'], credits: [], clients: ['c1'] }],
  ['a client renamed', (biz) => (find(biz.clients, 'c2').name = 'Initech Ltd'), { invoices: ['i2'], credits: ['cn1'], clients: ['c2'] }],
  ['a contact person added', (biz) => (find(biz.clients, 'c2').contact = 'Bob'), { invoices: [], credits: [], clients: ['c2'] }],
  [
    'credit applied to an invoice',
    (biz) => applyCredit(find(biz.credits, 'cn1'), find(biz.invoices, 'i2'), 30, '2024-06-15'),
    // Initech's outstanding is its open balance less its unapplied credit: both fall by 30.
    { invoices: ['i2'], credits: ['cn1'], clients: [] },
  ],
  ['the credited invoice renumbered', (biz) => (find(biz.invoices, 'i2').number = 'INV-2024-2'), { invoices: ['i2'], credits: ['cn1'], clients: [] }],
  ['the due date passing', () => mock.timers.setTime(Date.parse('2024-07-01T12:00:00Z')), { invoices: ['i2'], credits: [], clients: [] }],
  ['the currency changed', (biz) => (biz.settings.currency = 'EUR'), { invoices: ['i1', 'i2', 'i3'], credits: ['cn1'], clients: ['c1', 'c2'] }],
  ['an invoice deleted', (biz) => biz.invoices.splice(2, 1), { invoices: [], credits: [], clients: ['c1'] }],
  ['an invoice added', (biz) => biz.invoices.push(invoiceOf('i4', 10, { clientId: 'c2', date: '2024-03-02' })), { invoices: ['i4'], credits: [], clients: ['c2'] }],
  ['an invoice redated', (biz) => (find(biz.invoices, 'i3').date = '2024-04-01'), { invoices: ['i3'], credits: [], clients: [] }],
];

for (const [what, change, remade] of CASES) {
  test(`after ${what}, a list makes again the rows it changed and only those`, () => {
    mock.timers.setTime(Date.parse('2024-06-15T12:00:00Z'));
    const biz = business();
    state.db = biz;
    const before = Object.fromEntries(Object.entries(LISTS).map(([name, l]) => [name, l.rows(biz)]));
    change(biz);
    for (const [name, l] of Object.entries(LISTS)) {
      state.db = biz;
      const rows = l.rows(biz);
      const again = rows.filter((r) => !before[name].includes(r)).map(l.id);
      assert.deepEqual(again.sort(), remade[name], `${name}: rows made again`);
      // A business never seen before has no kept rows: everything is worked out afresh.
      const fresh = structuredClone(biz);
      state.db = fresh;
      assert.deepEqual(shown(rows), shown(l.rows(fresh)), `${name}: rows as shown`);
    }
  });
}

test('a record listed twice gets a row each time', () => {
  const biz = business();
  state.db = biz;
  biz.invoices.push(biz.invoices[0]);
  const first = listRows(biz, 'invoice');
  const second = listRows(biz, 'invoice');
  assert.deepEqual(first.map((r) => r.v.id), ['i1', 'i1', 'i2', 'i3']);
  assert.equal(second[0], first[0]);
  assert.notEqual(second[0], second[1]);
});
