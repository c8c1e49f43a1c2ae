// Tests of the printed statement's text and of the statement e-mail, run in Node against a
// small business in the en-GB locale.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { state } from '../js/foundation/state.js';
import { renderStatementHTML, statementEmail, statementTitle } from '../js/screens/accounts/statementPrint.js';
import { creditOf, invoiceOf } from './factories.mjs';

const inv = (id, amount, over = {}) => invoiceOf(id, amount, { sent: true, number: 'INV-' + id, ...over });

function use({ invoices = [], credits = [], settings = {}, client = {} }) {
  state.db = {
    id: 'b',
    settings: {
      currency: 'GBP',
      locale: 'en-GB',
      business: { name: 'Acme Works' },
      paymentInstructions: 'Sort code 12-34-56',
      statementSubject: 'Statement from {business} ({number})',
      statementBody: 'Hi {client}, {period}. {status}. Due {balance}, overdue {overdue}, {date}.{outstanding}',
      ...settings,
    },
    clients: [{ id: 'c1', name: 'Globex', contact: 'Hank', email: 'hank@globex.test', ...client }],
    items: [],
    invoices,
    estimates: [],
    credits,
  };
  return state.db.clients[0];
}

// The visible text of markup: tags dropped, entities read, blanks squeezed.
function textOf(markup) {
  return String(markup)
    .replace(/<[^>]*>/g, ' ')
    .replace(/&amp;/g, '&')
    .replace(/&lt;/g, '<')
    .replace(/&gt;/g, '>')
    .replace(/&quot;/g, '"')
    .replace(/&#39;/g, "'")
    .replace(/\s+/g, ' ');
}

test('a statement for this year carries the year before as its opening balance', () => {
  const c = use({
    invoices: [
      inv('0001', 100, { date: '2023-11-01', dueDate: '2023-12-01' }),
      inv('0002', 50, { date: '2024-02-01', dueDate: '2024-06-01', payments: [{ id: 'p', date: '2024-03-01', amount: 20, method: 'Cash', note: '' }] }),
    ],
  });
  const t = textOf(renderStatementHTML(c, '2024-01-01', '2024-05-15'));
  for (const want of [
    'Acme Works Statement Statement date',
    'Period 1 Jan 2024 – 15 May 2024',
    'Statement date 15 May 2024',
    'Amount due £130.00',
    'Statement for Globex Hank hank@globex.test',
    'Account status Overdue £100.00 past due, oldest 166 days',
    'INV-0001 1 Nov 2023 1 Dec 2023 166 days overdue £100.00',
    'INV-0002 1 Feb 2024 1 Jun 2024 Not yet due £30.00',
    '1 Jan 2024 Opening balance £100.00',
    '1 Feb 2024 Invoice INV-0002 due 1 Jun 2024 £50.00 £150.00',
    '1 Mar 2024 Payment received · Cash applied to INV-0002 £20.00 £130.00',
    'Last payment £20.00 1 Mar 2024',
    'Not yet due 90+ days £30.00 £100.00',
    'Payment instructions Sort code 12-34-56',
  ]) {
    assert.ok(t.includes(want), `${want}\n in: ${t}`);
  }
  assert.ok(!t.includes('Unapplied credit'));
});

test('all activity has no opening row; an empty period says so', () => {
  const c = use({ invoices: [inv('0001', 100, { date: '2023-01-01' })] });
  const all = textOf(renderStatementHTML(c, '', '2024-05-15'));
  assert.ok(all.includes('Period All activity to 15 May 2024'));
  assert.ok(!all.includes('Opening balance'));
  const empty = textOf(renderStatementHTML(c, '2024-01-01', '2024-05-15'));
  assert.ok(empty.includes('Opening balance £100.00 No activity in this period.'), empty);
});

test('a client in credit', () => {
  const cases = [
    {
      name: 'overpaid: no ageing',
      invoices: [inv('0001', 100, { payments: [{ id: 'p', date: '2024-03-02', amount: 130, method: 'Cash', note: '' }] })],
      credits: [],
      ageing: false,
    },
    {
      name: 'unapplied credit note: ageing with the credit',
      invoices: [],
      credits: [creditOf('1', 30, { number: 'CN-1' })],
      ageing: true,
    },
  ];
  for (const k of cases) {
    const c = use({ invoices: k.invoices, credits: k.credits });
    const markup = String(renderStatementHTML(c, '', '2024-05-15'));
    const t = textOf(markup);
    assert.ok(markup.includes('acct-box credit'), k.name);
    assert.ok(t.includes('Account status In credit (£30.00) Amount due £0.00'), `${k.name}: ${t}`);
    assert.ok(t.includes('Amount due -£30.00'), k.name);
    assert.equal(t.includes('Unapplied credit'), k.ageing, k.name);
    if (k.ageing) assert.ok(t.includes('Not yet due Unapplied credit £0.00 -£30.00'), t);
    assert.ok(!t.includes('Payment instructions'), k.name);
  }
});

test('record text is escaped on the printed statement', () => {
  const c = use({ client: { name: '<img src=x onerror=alert(1)>', address: 'A & B' } });
  const markup = String(renderStatementHTML(c, '', '2024-05-15'));
  assert.ok(!markup.includes('<img src=x'));
  assert.ok(markup.includes('&lt;img src=x onerror=alert(1)&gt;'));
  assert.ok(markup.includes('A &amp; B'));
});

test('the e-mail lists outstanding invoices with singular and plural days', () => {
  const c = use({
    invoices: [
      inv('0001', 100, { date: '2024-04-01', dueDate: '2024-05-14' }),
      inv('0002', 40, { date: '2024-04-01', dueDate: '2024-05-03' }),
      inv('0003', 25, { date: '2024-05-01', dueDate: '2024-05-31' }),
    ],
  });
  const mail = statementEmail(c, '2024-01-01', '2024-05-15');
  assert.equal(mail.to, 'hank@globex.test');
  assert.equal(mail.subject, 'Statement from Acme Works ({number})');
  assert.equal(
    mail.body,
    'Hi Hank, 1 Jan 2024 to 15 May 2024. Overdue — £140.00 past due, oldest 12 days. Due £165.00, overdue £140.00, 15 May 2024.\n' +
      'Outstanding invoices:\n' +
      '- INV-0002 (due 3 May 2024, 12 days overdue): £40.00\n' +
      '- INV-0001 (due 14 May 2024, 1 day overdue): £100.00\n' +
      '- INV-0003 (due 31 May 2024): £25.00\n',
  );
});

test('e-mail values: one day late, no outstanding list, all activity, a client without contact or address', () => {
  const c = use({
    invoices: [inv('0001', 100, { date: '2024-04-01', dueDate: '2024-05-14' })],
    settings: { statementBody: '{client}|{period}|{status}|{balance}' },
    client: { contact: '', email: '' },
  });
  const mail = statementEmail(c, '', '2024-05-15');
  assert.equal(mail.to, '');
  assert.equal(mail.body, 'Globex|all activity to 15 May 2024|Overdue — £100.00 past due, oldest 1 day|£100.00');
});

test('a client in credit is owed nothing in the e-mail', () => {
  const c = use({ credits: [creditOf('1', 30, { number: 'CN-1' })], settings: { statementBody: '{balance}|{status}|{outstanding}' } });
  assert.equal(statementEmail(c, '', '2024-05-15').body, '£0.00|In credit (£30.00)|');
});

test('the print title names the client and the end date', () => {
  const c = use({});
  assert.equal(statementTitle(c, '2024-05-15'), 'Statement - Globex - 2024-05-15');
});
