// Tests of the per-client figures shown on the clients list and a client's page: drafts left
// out of what was billed, credit notes taken off, credit applications never counted as money
// received, and the per-draw index.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { applyCredit } from '../js/model/credit.js';
import { clientIndex, clientDocs, clientStats } from '../js/model/clientStats.js';
import { creditOf, invoiceOf, line } from './factories.mjs';

// Invoices here are sent unless a test says otherwise: drafts are the exception being tested.
const makeInvoice = (id, amount, over = {}) => invoiceOf(id, amount, { sent: true, ...over });
const makeCredit = creditOf;

function pay(amount, over = {}) {
  return { id: 'p' + amount, date: '2024-03-10', amount, method: 'Cash', note: '', ...over };
}

// The business the test works on, as `use` last set it.
let biz = null;

function use({ invoices = [], credits = [], estimates = [] }) {
  biz = { id: 'b', settings: {}, clients: [{ id: 'c1', name: 'Acme' }], items: [], invoices, estimates, credits };
  return biz;
}

test('a client with only a draft invoice counts it but owes nothing', () => {
  use({ invoices: [makeInvoice('1', 250, { sent: false })] });
  assert.deepEqual(clientStats(biz, 'c1'), {
    count: 1,
    billed: 0,
    paid: 0,
    credited: 0,
    available: 0,
    outstanding: 0,
  });
});

test('unapplied credit and no invoices give negative billed and outstanding', () => {
  use({ credits: [makeCredit('k', 80)] });
  const s = clientStats(biz, 'c1');
  assert.equal(s.count, 0);
  assert.equal(s.billed, -80);
  assert.equal(s.credited, 80);
  assert.equal(s.available, 80);
  assert.equal(s.outstanding, -80);
});

test('a partly applied credit note: billed loses its whole total, outstanding each part once', () => {
  const db = use({ invoices: [makeInvoice('1', 100, { sent: false })], credits: [makeCredit('k', 50)] });
  applyCredit(db.credits[0], db.invoices[0], 30, '2024-03-06');
  const s = clientStats(biz, 'c1');
  assert.equal(s.billed, 50); // 100 billed - 50 credited
  assert.equal(s.available, 20);
  assert.equal(s.outstanding, 50); // balance 70 after the 30 applied, less the 20 still available
  assert.equal(s.paid, 0);
});

test('credit applied is never money received; cash payments are', () => {
  const inv = makeInvoice('1', 100, {
    payments: [pay(40), pay(30, { method: 'Credit note', note: 'CN-k', creditId: 'k' })],
  });
  use({ invoices: [inv], credits: [makeCredit('k', 30)] });
  const s = clientStats(biz, 'c1');
  assert.equal(s.paid, 40);
  assert.equal(s.available, 0);
  assert.equal(s.outstanding, 30);
  assert.equal(s.billed, 70);
});

test('payments on an invoice paid in full but never marked sent still count', () => {
  // Paid in full, so not a draft: it is billed and its payment is money received.
  use({ invoices: [makeInvoice('1', 60, { sent: false, payments: [pay(60)] })] });
  const s = clientStats(biz, 'c1');
  assert.deepEqual([s.billed, s.paid, s.outstanding], [60, 60, 0]);
});

test('other clients and documents without a client are left out', () => {
  use({
    invoices: [makeInvoice('1', 100), makeInvoice('2', 999, { clientId: 'c2' }), makeInvoice('3', 5, { clientId: '' })],
    credits: [makeCredit('k', 7, { clientId: 'c2' })],
    estimates: [{ id: 'e', type: 'estimate', clientId: 'c1', items: [line(10)] }],
  });
  const s = clientStats(biz, 'c1');
  assert.deepEqual([s.count, s.billed, s.outstanding, s.available], [1, 100, 100, 0]);
  assert.equal(clientStats(biz, '').count, 0);
  assert.equal(clientStats(biz, '').billed, 0);
  assert.equal(clientDocs(biz, 'c1').estimates.length, 1);
});

test('sums of cents settle at exactly 0, never at a hair below or "-0"', () => {
  // 0.1 + 0.2 is 0.30000000000000004 in floating point; a settled account must read 0.
  use({
    invoices: [makeInvoice('1', 0.1), makeInvoice('2', 0.2)],
    credits: [makeCredit('k', 0.3)],
  });
  const s = clientStats(biz, 'c1');
  assert.equal(s.billed, 0);
  assert.ok(Object.is(s.billed, 0), 'billed is +0');
  assert.equal(s.outstanding, 0);
  assert.ok(Object.is(s.outstanding, 0), 'outstanding is +0');
});

test('an index is a snapshot of one business; one made for another is not used', () => {
  use({ invoices: [makeInvoice('1', 100)] });
  const idx = clientIndex(biz);
  assert.equal(clientStats(biz, 'c1', idx).billed, 100);
  use({ invoices: [makeInvoice('1', 100), makeInvoice('2', 50)] });
  assert.equal(clientStats(biz, 'c1', idx).billed, 150);
  assert.equal(clientStats(biz, 'c1', idx).count, 2);
});
