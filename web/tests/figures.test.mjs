// Tests of the dashboard and report figures on a fixed day, Wednesday 15 May 2024 (a leap
// year, so February's end and the turn of the year matter): period dates and captions, chart
// buckets and labels, the counting rules, a bar's breakdown, a year's figures, the ageing and
// the spreadsheet rows.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { csv } from '../js/foundation/util.js';
import { cents } from '../js/model/totals.js';
import { applyCredit } from '../js/model/credit.js';
import { monthName } from '../js/foundation/display.js';
import { labelBuckets } from '../js/screens/chart.js';
import { dashLabel } from '../js/screens/dashboard.js';
import {
  dashRange,
  dashBuckets as bucketSpans,
  readDashState,
  labelStep,
  dashFigures,
  bucketDetail,
  overdueRows,
  reportYears,
  yearFigures,
  ageing,
  ageingLabel,
  invoiceCsvRows,
  paymentCsvRows,
  creditCsvRows,
} from '../js/model/figures.js';
import { makeBusiness, makeClient, makePayment, invoiceOf, creditOf, line } from './factories.mjs';

const TODAY = '2024-05-15';
const EN = 'en-US';

const sent = (id, amount, over = {}) => invoiceOf(id, amount, { sent: true, ...over });
const pay = (id, amount, date, over = {}) => makePayment({ id, date, amount, ...over });

// The business the test works on, as `use` last set it.
let biz = null;

function use({ invoices = [], credits = [], clients = [makeClient({ name: 'Acme' })] } = {}) {
  biz = makeBusiness({ id: 'b', settings: {}, clients, invoices, credits });
  return biz;
}

// The buckets of a span with the labels the chart gives them.
function dashBuckets(from, to, by, locale) {
  const r = bucketSpans(from, to, by);
  labelBuckets(r.buckets, r.by, locale);
  return r;
}

const range = (period, more = {}) => dashRange({ period, month: '', from: '', to: '', ...more }, TODAY);

test('every period has its dates and caption', () => {
  const cases = [
    // [period, extra state, from, to, caption]
    ['week', {}, '2024-05-13', '2024-05-19', 'May 13 – May 19, 2024'],
    ['lastweek', {}, '2024-05-06', '2024-05-12', 'May 6 – May 12, 2024'],
    ['month', {}, '2024-05-01', '2024-05-31', 'May 2024'],
    ['lastmonth', {}, '2024-04-01', '2024-04-30', 'April 2024'],
    ['pickmonth', { month: '2024-02' }, '2024-02-01', '2024-02-29', 'February 2024'],
    ['pickmonth', { month: '2023-02' }, '2023-02-01', '2023-02-28', 'February 2023'],
    ['pickmonth', {}, '2024-05-01', '2024-05-31', 'May 2024'],
    ['3m', {}, '2024-03-01', '2024-05-31', 'Mar 1 – May 31, 2024'],
    ['6m', {}, '2023-12-01', '2024-05-31', 'Dec 1, 2023 – May 31, 2024'],
    ['12m', {}, '2023-06-01', '2024-05-31', 'Jun 1, 2023 – May 31, 2024'],
    ['year', {}, '2024-01-01', '2024-12-31', '2024'],
    ['lastyear', {}, '2023-01-01', '2023-12-31', '2023'],
    ['custom', {}, '2024-05-01', '2024-05-15', 'May 1 – May 15, 2024'],
    ['custom', { from: '2024-06-20', to: '2024-06-10' }, '2024-06-10', '2024-06-20', 'Jun 10 – Jun 20, 2024'],
    ['custom', { from: '2024-06-20' }, '2024-05-15', '2024-06-20', 'May 15 – Jun 20, 2024'],
    // A stored period that is no key reads as custom dates.
    ['gone', { from: '2023-12-30', to: '2024-01-02' }, '2023-12-30', '2024-01-02', 'Dec 30, 2023 – Jan 2, 2024'],
  ];
  for (const [period, more, from, to, caption] of cases) {
    const r = range(period, more);
    assert.deepEqual(r, [from, to], period);
    assert.equal(dashLabel(period, r[0], r[1], EN), caption, period);
  }
  // A locale the formatter refuses shows the ISO dates.
  assert.equal(dashLabel('month', '2024-05-01', '2024-05-31', 'not a locale!'), '2024-05-01');
});

test('N-month periods reach back over the turn of the year', () => {
  assert.deepEqual(dashRange({ period: '3m' }, '2024-01-31'), ['2023-11-01', '2024-01-31']);
  assert.deepEqual(dashRange({ period: 'lastmonth' }, '2024-03-31'), ['2024-02-01', '2024-02-29']);
  assert.deepEqual(dashRange({ period: 'week' }, '2024-03-03'), ['2024-02-26', '2024-03-03']); // a Sunday
});

test('the stored period overlays the defaults; unreadable text leaves them', () => {
  const defaults = { period: '12m', month: '2024-05', from: '', to: '', by: 'auto' };
  assert.deepEqual(readDashState(null, TODAY), defaults);
  assert.deepEqual(readDashState('{oops', TODAY), defaults);
  assert.deepEqual(readDashState('[1]', TODAY), defaults);
  assert.deepEqual(readDashState('{"period":"custom","from":"2024-01-01"}', TODAY), {
    ...defaults,
    period: 'custom',
    from: '2024-01-01',
  });
});

const labels = (r) => r.buckets.map((b) => b.label);
const spans = (r) => r.buckets.map((b) => b.from + '..' + b.to);

test('bars per period: days with weekday names, weeks cut at the month, months with the year where it changes', () => {
  const cases = [
    // [period, by, grouping used, number of bars, labels (null: not checked), subs (null: all empty)]
    ['week', 'auto', 'day', 7, ['Mon', 'Tue', 'Wed', 'Thu', 'Fri', 'Sat', 'Sun'], null],
    ['month', 'auto', 'week', 5, ['May 1', 'May 6', 'May 13', 'May 20', 'May 27'], null],
    ['3m', 'auto', 'week', 14, null, null],
    ['12m', 'auto', 'month', 12, ['Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec', 'Jan', 'Feb', 'Mar', 'Apr', 'May'],
      ['2023', '', '', '', '', '', '', '2024', '', '', '', '']],
    ['year', 'auto', 'month', 12, null, null],
    ['lastmonth', 'day', 'day', 30, null, null],
    ['month', 'month', 'month', 1, ['May'], null],
    ['year', 'week', 'week', 53, null, null],
  ];
  for (const [period, by, used, count, lbls, subs] of cases) {
    const [from, to] = range(period);
    const r = dashBuckets(from, to, by, EN);
    assert.equal(r.by, used, period + ' ' + by);
    assert.equal(r.buckets.length, count, period + ' ' + by);
    if (lbls) assert.deepEqual(labels(r), lbls, period);
    assert.deepEqual(r.buckets.map((b) => b.sub), subs || r.buckets.map(() => ''), period);
    // The bars cover the range without gaps or overlaps.
    assert.equal(r.buckets[0].from, from);
    assert.equal(r.buckets.at(-1).to, to);
  }
});

test('first and last weeks are cut to the range; titles name the whole span', () => {
  const month = dashBuckets('2024-05-01', '2024-05-31', 'auto', EN);
  assert.deepEqual(spans(month).slice(0, 2), ['2024-05-01..2024-05-05', '2024-05-06..2024-05-12']);
  assert.equal(spans(month).at(-1), '2024-05-27..2024-05-31');
  assert.equal(month.buckets[0].title, 'Week of May 1 – May 5, 2024');
  const q = dashBuckets('2024-03-01', '2024-05-31', 'auto', EN);
  assert.equal(spans(q)[0], '2024-03-01..2024-03-03');
  const week = dashBuckets('2024-05-13', '2024-05-19', 'auto', EN);
  assert.equal(week.buckets[2].title, 'Wed, May 15, 2024');
  const year = dashBuckets('2023-06-01', '2024-05-31', 'auto', EN);
  assert.equal(year.buckets[0].title, 'June 2023');
  assert.equal(spans(year)[8], '2024-02-01..2024-02-29');
  // Day labels beyond a week are the day of the month.
  assert.deepEqual(labels(dashBuckets('2024-02-26', '2024-03-04', 'day', EN)), ['26', '27', '28', '29', '1', '2', '3', '4']);
});

test('a period shorter than its grouping gets one bar per month or week it touches, cut to the period', () => {
  const cases = [
    // [from, to, by, spans, labels]
    ['2024-05-13', '2024-05-19', 'month', ['2024-05-13..2024-05-19'], ['May']],
    ['2024-05-13', '2024-05-19', 'week', ['2024-05-13..2024-05-19'], ['May 13']],
    ['2024-05-28', '2024-06-06', 'month', ['2024-05-28..2024-05-31', '2024-06-01..2024-06-06'], ['May', 'Jun']],
    ['2024-05-15', '2024-05-15', 'week', ['2024-05-15..2024-05-15'], ['May 15']],
  ];
  for (const [from, to, by, want, lbls] of cases) {
    const r = dashBuckets(from, to, by, EN);
    assert.equal(r.by, by);
    assert.deepEqual(spans(r), want, `${from} ${to} ${by}`);
    assert.deepEqual(labels(r), lbls);
  }
});

test('a grouping too fine for the span steps up', () => {
  const cases = [
    // [from, to, chosen, used]
    ['2023-06-01', '2024-05-31', 'day', 'week'], // 366 days: too many days, not too many weeks
    ['2024-03-01', '2024-05-01', 'day', 'day'], // 62 days still by day
    ['2024-03-01', '2024-05-02', 'day', 'week'], // 63 days
    ['2023-01-01', '2024-05-14', 'day', 'month'], // 500 days
    ['2023-01-01', '2024-02-24', 'week', 'week'], // 420 days
    ['2023-01-01', '2024-02-25', 'week', 'month'], // 421 days
    ['2024-05-01', '2024-05-14', 'auto', 'day'], // 14 days
    ['2024-05-01', '2024-05-15', 'auto', 'week'],
    ['2024-03-01', '2024-06-01', 'auto', 'week'], // 93 days
    ['2024-03-01', '2024-06-02', 'auto', 'month'],
  ];
  for (const [from, to, by, used] of cases) assert.equal(dashBuckets(from, to, by, EN).by, used, `${from} ${to} ${by}`);
});

test('a long daily chart labels every k-th bar', () => {
  const cases = [
    // [bars, k]
    [7, 1],
    [16, 1],
    [17, 2],
    [31, 3],
    [53, 5],
  ];
  for (const [n, k] of cases) assert.equal(labelStep(n), k, String(n));
  const days = dashBuckets('2024-05-01', '2024-05-31', 'day', EN);
  const k = labelStep(days.buckets.length);
  const shown = days.buckets.map((b, i) => (i % k === 0 ? b.label : ''));
  assert.deepEqual(shown.slice(0, 7), ['1', '', '', '4', '', '', '7']);
  assert.equal(shown.filter(Boolean).length, 11);
});

test('month names follow the locale', () => {
  assert.equal(monthName('2024-02', EN), 'Feb');
  assert.equal(monthName('2024-02', 'not a locale!'), '2024-02');
});

test('counting rules: credit notes lower invoiced on their own date, credit applied is no money, drafts count once paid', () => {
  const inv = sent('1', 100, { date: '2024-05-14' });
  const draft = invoiceOf('2', 40, { date: '2024-05-14' });
  const paidDraft = invoiceOf('3', 60, { date: '2024-05-15', payments: [pay('p3', 10, '2024-05-15')] });
  const old = sent('4', 500, { date: '2023-11-02', payments: [pay('p4', 200, '2024-05-13')] });
  const cn = creditOf('k', 30, { date: '2024-05-16', invoiceId: '1' });
  const db = use({ invoices: [inv, draft, paidDraft, old], credits: [cn] });
  applyCredit(cn, db.invoices[0], 30, '2024-05-16');

  const [from, to] = range('week');
  const { buckets } = dashBuckets(from, to, 'auto', EN);
  const f = dashFigures(biz, from, to, buckets, TODAY);
  assert.equal(f.invoiced, 100 + 60 - 30);
  assert.equal(f.received, 210);
  assert.deepEqual(f.invoices.map((x) => x.d.id), ['1', '3']);
  assert.deepEqual(f.payments.map((p) => p.id), ['p3', 'p4']);
  assert.deepEqual(
    f.bars.map((b) => [b.invoiced, b.received]),
    [[0, 200], [100, 0], [60, 10], [-30, 0], [0, 0], [0, 0], [0, 0]],
  );
  // Now: 70 left on the credited invoice, 50 on the paid draft, 300 on the old one; nothing
  // of the credit note is left over.
  assert.equal(f.credit, 0);
  assert.equal(f.outstanding, 420);
  assert.deepEqual([f.open.length, f.overdue.length, f.overdueTotal], [3, 0, 0]);
});

test('outstanding now is less all unapplied credit and may go below zero; overdue is sorted by days late', () => {
  use({
    invoices: [
      sent('1', 100, { dueDate: '2024-05-10' }),
      sent('2', 50, { dueDate: '2024-04-15' }),
      sent('3', 20, { dueDate: TODAY }), // due today: not overdue
      invoiceOf('4', 999, { dueDate: '2024-01-01' }), // a draft is never overdue
    ],
    credits: [creditOf('k', 400, { clientId: 'c2' })],
  });
  const f = dashFigures(biz, '2024-05-01', '2024-05-31', [], TODAY);
  assert.equal(f.outstanding, 170 - 400);
  assert.equal(f.credit, 400);
  assert.equal(f.overdueTotal, 150);
  assert.deepEqual(overdueRows(f.overdue, TODAY).map((r) => [r.d.id, r.days]), [['2', 30], ['1', 5]]);
});

test("a bar's breakdown: rows by client, paid includes credit applied, earlier invoices' payments", () => {
  const clients = [makeClient({ name: 'Acme' }), makeClient({ id: 'c2', name: 'Beta' })];
  const a = sent('a', 100, { date: '2024-05-14', number: 'INV-10', payments: [pay('pa', 20, '2024-05-14')] });
  const b = sent('b', 300, { clientId: 'c2', date: '2024-05-14', number: 'INV-9' });
  const earlier = sent('e', 80, { clientId: 'c2', date: '2024-01-02', payments: [pay('pe', 80, '2024-05-14')] });
  const oldCopy = makeClient({ id: 'c9', name: 'Old Client' });
  const gone = sent('g', 50, { clientId: 'c9', client: oldCopy, date: '2024-05-14' });
  const cn = creditOf('k', 25, { date: '2024-05-14' });
  const db = use({ clients, invoices: [a, b, earlier, gone], credits: [cn] });
  applyCredit(cn, db.invoices[0], 25, '2024-05-14');
  const { buckets } = dashBuckets('2024-05-13', '2024-05-19', 'auto', EN);
  const f = dashFigures(biz, '2024-05-13', '2024-05-19', buckets, TODAY);
  const d = bucketDetail(biz, buckets[1], f);
  assert.deepEqual(d.invoices.map((x) => x.d.number), ['INV-10', 'INV-9', 'INV-g']); // same date: by number as text
  assert.deepEqual(d.rows, [
    { id: 'c2', name: 'Beta', exists: true, count: 1, invoiced: 300, paid: 0, outstanding: 300, received: 80 },
    { id: 'c1', name: 'Acme', exists: true, count: 1, invoiced: 75, paid: 45, outstanding: 55, received: 20 },
    { id: 'c9', name: 'Old Client', exists: false, count: 1, invoiced: 50, paid: 0, outstanding: 50, received: 0 },
  ]);
  assert.deepEqual(d.totals, { count: 3, invoiced: 425, paid: 45, outstanding: 405, received: 100 });
  assert.equal(d.credited, 25);
  assert.equal(d.payments.find((p) => p.id === 'pe').invoice.date < buckets[1].from, true);
  // Another day of the week holds nothing.
  assert.deepEqual(bucketDetail(biz, buckets[3], f).rows, []);
});

test('a bar with only credit notes has negative invoiced and no invoices', () => {
  use({ credits: [creditOf('k', 40, { date: '2024-05-15' })] });
  const f = dashFigures(biz, '2024-05-15', '2024-05-15', [{ from: '2024-05-15', to: '2024-05-15' }], TODAY);
  assert.equal(f.invoiced, -40);
  const d = bucketDetail(biz, { from: '2024-05-15', to: '2024-05-15' }, f);
  assert.deepEqual(d.invoices, []);
  assert.deepEqual(d.rows.map((r) => [r.name, r.count, r.invoiced]), [['Acme', 0, -40]]);
});

test('a credit note in March lowers March, the year and the tax; its invoice keeps its month', () => {
  use({
    invoices: [sent('1', 0, { date: '2024-02-10', items: [line(500, { taxable: true })], taxRate: 10 })],
    credits: [
      creditOf('k', 0, { date: '2024-03-05', invoiceId: '1', items: [line(100, { taxable: true })], taxRate: 10 }),
    ],
  });
  const y = yearFigures(biz, 2024, TODAY);
  assert.equal(y.months[1].invoiced, 550);
  assert.equal(y.months[2].invoiced, -110);
  assert.equal(y.invoiced, 440);
  assert.equal(y.tax, 40);
  assert.equal(y.creditTotal, 110);
  assert.deepEqual([y.invoiceCount, y.creditCount], [1, 1]);
  assert.deepEqual(y.byClient, [{ name: 'Acme', count: 1, total: 440, balance: 550 }]);
});

test("a January payment on last year's invoice counts in January; credit applied counts nowhere", () => {
  const cn = creditOf('k', 30, { date: '2024-01-20' });
  const db = use({
    invoices: [sent('1', 200, { date: '2023-12-20', payments: [pay('p', 120, '2024-01-05')] })],
    credits: [cn],
  });
  applyCredit(cn, db.invoices[0], 30, '2024-01-20');
  const y = yearFigures(biz, 2024, TODAY);
  assert.equal(y.months[0].received, 120);
  assert.equal(y.received, 120);
  assert.equal(y.paymentCount, 1);
  assert.equal(y.invoiceCount, 0);
  assert.equal(y.months[0].invoiced, -30);
  // The credit note gives a row of its own client with no invoices.
  assert.deepEqual(y.byClient, [{ name: 'Acme', count: 0, total: -30, balance: 0 }]);
  assert.equal(yearFigures(biz, 2023, TODAY).invoiced, 200);
});

test('the year list holds this year, years of any invoice (drafts too) and of payments, never of credit notes alone', () => {
  use({
    invoices: [
      invoiceOf('d', 10, { date: '2021-04-01' }), // draft only
      sent('s', 10, { date: '2022-12-30', payments: [pay('p', 10, '2023-01-02')] }),
    ],
    credits: [creditOf('k', 5, { date: '2019-01-01' })],
  });
  assert.deepEqual(reportYears(biz, TODAY), [2024, 2023, 2022, 2021]);
  const drafts = yearFigures(biz, 2021, TODAY);
  assert.deepEqual([drafts.invoiced, drafts.invoiceCount, drafts.byClient.length], [0, 0, 0]);
});

test('ageing puts open balances by lateness and takes off unapplied credit', () => {
  use({
    invoices: [
      sent('1', 10, { dueDate: '2024-05-15' }), // due today
      sent('2', 20, { dueDate: '2024-05-14' }), // 1 day
      sent('3', 30, { dueDate: '2024-04-15' }), // 30 days
      sent('4', 40, { dueDate: '2024-04-14' }), // 31 days
      sent('5', 50, { dueDate: '2024-02-15' }), // 90 days
      sent('6', 60, { dueDate: '2024-02-14' }), // 91 days
      sent('7', 70, { dueDate: '' }),
      sent('8', 80, { dueDate: '2024-01-01', payments: [pay('p', 80, '2024-01-01')] }), // paid
      invoiceOf('9', 90, { dueDate: '2024-01-01' }), // draft
    ],
    credits: [creditOf('k', 30)],
  });
  const a = ageing(biz, TODAY);
  assert.deepEqual(
    a.map((e) => [ageingLabel(e.key), e.amount]),
    [
      ['Not yet due', 80],
      ['1–30 days overdue', 50],
      ['31–60 days overdue', 40],
      ['61–90 days overdue', 50],
      ['90+ days overdue', 60],
      ['Unapplied credit', -30],
    ],
  );
  assert.equal(a.reduce((s, e) => s + e.amount, 0), 250);
  use({ invoices: [] });
  assert.deepEqual(ageing(biz, TODAY).map((e) => e.amount), [0, 0, 0, 0, 0]);
});

test('spreadsheet rows: every year, drafts included, oldest first, names quoted, amounts plain, formulas defused', () => {
  const clients = [
    makeClient({ name: 'Smith, Jones & "Co"' }),
    makeClient({ id: 'c2', name: '=HYPERLINK("http://x")' }),
  ];
  const cn = creditOf('k', 50, { number: 'CN-1', clientId: 'c1', date: '2024-03-05', invoiceId: 'b' });
  const db = use({
    clients,
    invoices: [
      sent('b', 1234.5, { number: 'INV-2', date: '2024-03-01', dueDate: '2024-03-15', shipping: 0.1 }),
      invoiceOf('a', 100, { number: 'INV-1', clientId: 'c2', date: '2023-01-09', dueDate: '2023-01-23' }),
      sent('c', 10, {
        number: '-3',
        clientId: 'nobody',
        date: '2024-03-01',
        dueDate: '2099-01-01',
        payments: [pay('p', 4, '2024-03-02', { method: 'Cash', note: '+refund, "later"' })],
      }),
    ],
    credits: [cn],
  });
  applyCredit(cn, db.invoices[0], 20, '2024-03-05');
  assert.equal(
    csv(invoiceCsvRows(biz, TODAY)),
    [
      'Number,Client,Date,Due date,Status,Subtotal,Discount,Tax,Shipping,Total,Paid,Balance,Net zero-rated',
      `INV-1,"'=HYPERLINK(""http://x"")",2023-01-09,2023-01-23,Draft,100,0,0,0,100,0,100,100`,
      'INV-2,"Smith, Jones & ""Co""",2024-03-01,2024-03-15,Overdue,1234.5,0,0,0.1,1234.6,20,1214.6,1234.5',
      "'-3,,2024-03-01,2099-01-01,Partially paid,10,0,0,0,10,4,6,10",
    ].join('\n'),
  );
  // Credit applications are no payments.
  assert.equal(
    csv(paymentCsvRows(biz)),
    ['Date,Invoice,Client,Amount,Method,Note', `2024-03-02,'-3,,4,Cash,"'+refund, ""later"""`].join('\n'),
  );
  assert.equal(
    csv(creditCsvRows(biz)),
    [
      'Number,Client,Date,Credited invoice,Status,Subtotal,Tax,Total,Applied,Available,Net zero-rated',
      'CN-1,"Smith, Jones & ""Co""",2024-03-05,INV-2,Partly applied,50,0,50,20,30,50',
    ].join('\n'),
  );
});

test('the exports of a business that writes a decimal comma use it in amounts and in the rate heads', () => {
  const L = (id, qty, rate, over = {}) => line(rate, { id, qty, taxable: true, ...over });
  const cases = [
    // [locale, written]
    [
      'de-DE',
      [
        'Number;Client;Date;Due date;Status;Subtotal;Discount;Tax;Shipping;Total;Paid;Balance;Net 7,5%;Tax 7,5%',
        'RE-1;"Müller; Söhne";2024-03-01;2099-01-01;Sent;1234,5;0;92,59;0;1327,09;0;1327,09;1234,5;92,59',
      ],
    ],
    [
      'en-US',
      [
        'Number,Client,Date,Due date,Status,Subtotal,Discount,Tax,Shipping,Total,Paid,Balance,Net 7.5%,Tax 7.5%',
        'RE-1,Müller; Söhne,2024-03-01,2099-01-01,Sent,1234.5,0,92.59,0,1327.09,0,1327.09,1234.5,92.59',
      ],
    ],
  ];
  for (const [locale, written] of cases) {
    const b = makeBusiness({
      id: 'b',
      settings: { business: { name: 'Laden' }, locale, currency: 'EUR', taxRate: 7.5 },
      clients: [makeClient({ name: 'Müller; Söhne' })],
      invoices: [sent('a', 0, { number: 'RE-1', date: '2024-03-01', dueDate: '2099-01-01', taxRate: 7.5, items: [L('1', 2.5, 493.8)] })],
    });
    assert.equal(csv(invoiceCsvRows(b, TODAY), locale), written.join('\n'), locale);
  }
});

// ---- Tax by rate ----

// A year of mixed rates, to the cent by hand (the document's rate is 19 % unless it says):
// a: 200 at 19 %, 50 at 7 %, 30 exempt, 10 % off shared in proportion: nets 180, 45, 27;
//    tax 34.20 and 3.15
// b: an invoice stored before lines had rates: 100 taxed, 40 untaxed naming no kind;
//    tax 19.00 on the single-rate arithmetic
// c: at 7 % with shipping taxed: 60.50 + 20 shipping = 80.50, tax 5.635 → 5.64
// r: reverse charge: 300, no tax
// k: a credit note of 50 at 19 %, tax 9.50, taken off
// d: a draft of 1000 at 19 %, and f: an invoice of 500 at 19 % the year before; neither counts
// in 2024, both are exported
function taxYear(settings = {}) {
  const L = (id, qty, rate, over = {}) => line(rate, { id, qty, taxable: true, ...over });
  const inv = (id, date, items, over = {}) => sent(id, 0, { date, items, taxRate: 19, ...over });
  return makeBusiness({
    id: 'b',
    settings: { business: { name: 'Shop' }, taxRate: 19, ...settings },
    clients: [makeClient({ name: 'Acme' })],
    invoices: [
      inv('a', '2024-01-10', [L('1', 2, 100), L('2', 1, 50, { taxRate: 7 }), L('3', 1, 30, { taxable: false, taxCategory: 'exempt' })], {
        discountType: '%',
        discountValue: 10,
        shipping: 10,
      }),
      inv('b', '2024-02-05', [L('1', 1, 100), L('2', 1, 40, { taxable: false })]),
      inv('c', '2024-03-01', [L('1', 1, 60.5)], { taxRate: 7, shipping: 20, taxShipping: true }),
      inv('d', '2024-04-10', [L('1', 1, 1000)], { sent: false }),
      inv('r', '2024-05-01', [L('1', 1, 300)], { reverseCharge: true }),
      inv('f', '2023-12-30', [L('1', 1, 500)]),
    ],
    credits: [creditOf('k', 0, { date: '2024-04-02', items: [L('1', 1, 50)], taxRate: 19 })],
  });
}

const groupRow = (g) => [g.category === 'standard' ? g.rate + '%' : g.category, g.net, g.tax];

test("a year's tax by rate: each rate's net and tax, untaxed sales by kind, credit notes taken off, adding up to the year's tax", () => {
  const cases = [
    // [settings, the year's groups]: lines naming no kind are in the business's usual kind
    [
      {},
      [
        ['19%', 230, 43.7],
        ['7%', 125.5, 8.79],
        ['zero', 40, 0],
        ['exempt', 27, 0],
        ['reverse', 300, 0],
      ],
    ],
    [
      { untaxedCategory: 'outside' },
      [
        ['19%', 230, 43.7],
        ['7%', 125.5, 8.79],
        ['exempt', 27, 0],
        ['reverse', 300, 0],
        ['outside', 40, 0],
      ],
    ],
    [
      { untaxedCategory: 'exempt' },
      [
        ['19%', 230, 43.7],
        ['7%', 125.5, 8.79],
        ['exempt', 67, 0],
        ['reverse', 300, 0],
      ],
    ],
  ];
  for (const [settings, want] of cases) {
    const y = yearFigures(taxYear(settings), 2024, TODAY);
    assert.deepEqual(y.taxByRate.map(groupRow), want, JSON.stringify(settings));
    assert.equal(y.tax, 52.49);
    assert.equal(cents(y.taxByRate.reduce((s, g) => s + g.tax, 0)), y.tax);
  }
  // The year before holds only its own invoice; a year without documents holds nothing.
  assert.deepEqual(yearFigures(taxYear(), 2023, TODAY).taxByRate.map(groupRow), [['19%', 500, 95]]);
  assert.deepEqual(yearFigures(taxYear(), 2022, TODAY).taxByRate, []);
});

test('the invoices export gains a net and a tax column per rate and a net column per untaxed kind, after the columns it had', () => {
  const biz = taxYear();
  const rows = invoiceCsvRows(biz, TODAY);
  const before = ['Number', 'Client', 'Date', 'Due date', 'Status', 'Subtotal', 'Discount', 'Tax', 'Shipping', 'Total', 'Paid', 'Balance'];
  assert.deepEqual(rows[0], [
    ...before,
    'Net 19%',
    'Tax 19%',
    'Net 7%',
    'Tax 7%',
    'Net zero-rated',
    'Net exempt',
    'Net reverse charge',
  ]);
  assert.deepEqual(
    rows.slice(1).map((r) => [r[0], r[4], ...r.slice(before.length)]),
    [
      ['INV-f', 'Sent', 500, 95, 0, 0, 0, 0, 0],
      ['INV-a', 'Sent', 180, 34.2, 45, 3.15, 0, 27, 0],
      ['INV-b', 'Sent', 100, 19, 0, 0, 40, 0, 0],
      ['INV-c', 'Sent', 0, 0, 80.5, 5.64, 0, 0, 0],
      ['INV-d', 'Draft', 1000, 190, 0, 0, 0, 0, 0],
      ['INV-r', 'Sent', 0, 0, 0, 0, 0, 0, 300],
    ],
  );
  // Each row's taxes add up to its Tax column, and its nets with untaxed shipping to its total
  // less tax.
  const at = (name) => rows[0].indexOf(name);
  for (const r of rows.slice(1)) {
    const cells = rows[0].map((h, i) => [h, r[i]]);
    const taxes = cells.filter(([h]) => /^Tax \d/.test(h)).reduce((s, [, v]) => s + v, 0);
    const nets = cells.filter(([h]) => h.startsWith('Net ')).reduce((s, [, v]) => s + v, 0);
    assert.equal(cents(taxes), r[at('Tax')], r[0]);
    const shippingUntaxed = r[0] === 'INV-c' ? 0 : r[at('Shipping')];
    assert.equal(cents(nets + shippingUntaxed), cents(r[at('Total')] - r[at('Tax')]), r[0]);
  }
  // The credit note is no invoice; its own export carries its groups the same way.
  assert.deepEqual(creditCsvRows(biz).map((r) => r.slice(10)), [
    ['Net 19%', 'Tax 19%'],
    [50, 9.5],
  ]);
});
