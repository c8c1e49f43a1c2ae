// Tests of the per-client figures shown on the clients list and a client's page: drafts left
// out of what was billed, credit notes taken off, credit applications never counted as money
// received, and the per-draw index.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { applyCredit } from '../js/model/credit.js';
import { clientIndex, clientDocs, clientStats } from '../js/model/clientStats.js';
import { creditOf, estimateOf, invoiceOf, makeBusiness, makeClient, makePayment } from './factories.mjs';

// Invoices here are sent unless a test says otherwise: drafts are the exception being tested.
const SENT = { sent: true };

// The business the test works on, as `use` last set it.
let biz = null;

function use({ invoices = [], credits = [], estimates = [] }) {
  const clients = [makeClient({ name: 'Acme' })];
  biz = makeBusiness({ id: 'b', settings: {}, clients, items: [], invoices, estimates, credits });
  return biz;
}

test('a client with only a draft invoice counts it but owes nothing', () => {
  use({ invoices: [invoiceOf('1', 250)] });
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
  use({ credits: [creditOf('k', 80)] });
  const s = clientStats(biz, 'c1');
  assert.equal(s.count, 0);
  assert.equal(s.billed, -80);
  assert.equal(s.credited, 80);
  assert.equal(s.available, 80);
  assert.equal(s.outstanding, -80);
});

test('a partly applied credit note: billed loses its whole total, outstanding each part once', () => {
  const db = use({ invoices: [invoiceOf('1', 100)], credits: [creditOf('k', 50)] });
  applyCredit(db.credits[0], db.invoices[0], 30, '2024-03-06');
  const s = clientStats(biz, 'c1');
  assert.equal(s.billed, 50); // 100 billed - 50 credited
  assert.equal(s.available, 20);
  assert.equal(s.outstanding, 50); // balance 70 after the 30 applied, less the 20 still available
  assert.equal(s.paid, 0);
});

test('credit applied is never money received; cash payments are', () => {
  const inv = invoiceOf('1', 100, {
    ...SENT,
    payments: [
      makePayment({ id: 'p40', date: '2024-03-10', amount: 40 }),
      makePayment({ id: 'p30', date: '2024-03-10', amount: 30, method: 'Credit note', note: 'CN-k', creditId: 'k' }),
    ],
  });
  use({ invoices: [inv], credits: [creditOf('k', 30)] });
  const s = clientStats(biz, 'c1');
  assert.equal(s.paid, 40);
  assert.equal(s.available, 0);
  assert.equal(s.outstanding, 30);
  assert.equal(s.billed, 70);
});

test('payments on an invoice paid in full but never marked sent still count', () => {
  // Paid in full, so not a draft: it is billed and its payment is money received.
  const payments = [makePayment({ id: 'p60', date: '2024-03-10', amount: 60 })];
  use({ invoices: [invoiceOf('1', 60, { payments })] });
  const s = clientStats(biz, 'c1');
  assert.deepEqual([s.billed, s.paid, s.outstanding], [60, 60, 0]);
});

test('other clients and documents without a client are left out', () => {
  use({
    invoices: [
      invoiceOf('1', 100, SENT),
      invoiceOf('2', 999, { ...SENT, clientId: 'c2' }),
      invoiceOf('3', 5, { ...SENT, clientId: '' }),
    ],
    credits: [creditOf('k', 7, { clientId: 'c2' })],
    estimates: [estimateOf('e', 10)],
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
    invoices: [invoiceOf('1', 0.1, SENT), invoiceOf('2', 0.2, SENT)],
    credits: [creditOf('k', 0.3)],
  });
  const s = clientStats(biz, 'c1');
  assert.equal(s.billed, 0);
  assert.ok(Object.is(s.billed, 0), 'billed is +0');
  assert.equal(s.outstanding, 0);
  assert.ok(Object.is(s.outstanding, 0), 'outstanding is +0');
});

test('an index is a snapshot of one business; one made for another is not used', () => {
  use({ invoices: [invoiceOf('1', 100, SENT)] });
  const idx = clientIndex(biz);
  assert.equal(clientStats(biz, 'c1', idx).billed, 100);
  use({ invoices: [invoiceOf('1', 100, SENT), invoiceOf('2', 50, SENT)] });
  assert.equal(clientStats(biz, 'c1', idx).billed, 150);
  assert.equal(clientStats(biz, 'c1', idx).count, 2);
});
