// Tests of recurring invoices: which copies a run makes, what they hold, how the template's
// schedule moves, and the run over all businesses.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { addPeriod } from '../js/foundation/util.js';
import { invStatus } from '../js/model/status.js';
import { processRecurringFor, processRecurring, MAX_COPIES_PER_RUN } from '../js/model/recurring.js';
import { makeBusiness, makeClient, makeDataFile, makeInvoice, makeLine, makePayment } from './factories.mjs';

// A sent and paid invoice of one taxed line, repeating monthly from 31 January.
function makeTemplate(recurring = {}, over = {}) {
  return makeInvoice({
    id: 'tpl',
    date: '2024-01-01',
    items: [makeLine({ id: 'line1', name: 'Hosting', rate: 40 })],
    taxRate: 10,
    notes: 'Thanks',
    createdAt: '2024-01-01T09:00:00.000Z',
    termsDays: 14,
    dueDate: '2024-01-15',
    payments: [makePayment({ id: 'pay', date: '2024-01-10', amount: 44 })],
    recurring: { enabled: true, freq: 'monthly', nextDate: '2024-01-31', endDate: '', ...recurring },
    sentAt: '2024-01-02',
    client: makeClient({ name: 'Acme' }),
    ...over,
  });
}

// A business whose next invoice number is `counter`.
const numbering = (counter) => ({ invoicePrefix: 'INV-', nextInvoiceNumber: counter, numberDigits: 4 });

function run(templates, on, counter = 5) {
  const before = templates.length;
  const db = makeBusiness({ id: 'b-' + counter, settings: numbering(counter), invoices: templates });
  const made = processRecurringFor(db, on);
  return { db, made, copies: db.invoices.slice(before) };
}

test('a monthly run from the 31st keeps the day clamped after February', () => {
  const tpl = makeTemplate();
  const { db, made, copies } = run([tpl], '2024-04-15');
  assert.equal(made, 3);
  assert.deepEqual(copies.map((c) => c.date), ['2024-01-31', '2024-02-29', '2024-03-29']);
  assert.equal(tpl.recurring.nextDate, '2024-04-29');
  assert.equal(tpl.recurring.enabled, true);
  assert.deepEqual(copies.map((c) => c.id), ['tpl-2024-01-31', 'tpl-2024-02-29', 'tpl-2024-03-29']);
  assert.deepEqual(copies.map((c) => c.number), ['INV-0005', 'INV-0006', 'INV-0007']);
  assert.equal(db.settings.nextInvoiceNumber, 8);
});

test('copies are unsent drafts without payments that keep the template\'s content', () => {
  const tpl = makeTemplate();
  const { copies } = run([tpl], '2024-02-01');
  assert.equal(copies.length, 1);
  const c = copies[0];
  assert.equal(c.sent, false);
  assert.equal(c.sentAt, null);
  assert.deepEqual(c.payments, []);
  assert.equal(invStatus(c, '2024-04-15'), 'draft');
  assert.equal(c.recurringFrom, 'tpl');
  assert.deepEqual(c.recurring, { enabled: false, freq: 'monthly', nextDate: '', endDate: '' });
  assert.notEqual(c.createdAt, tpl.createdAt);
  assert.match(c.createdAt, /Z$/);
  assert.deepEqual(c.items, tpl.items);
  assert.notEqual(c.items, tpl.items, 'lines are copied, not shared');
  assert.deepEqual(c.client, tpl.client);
  assert.equal(c.notes, 'Thanks');
  assert.equal(c.taxRate, 10);
  assert.equal(c.termsDays, 14);
  // The template itself keeps its own payments and sent state.
  assert.equal(tpl.payments.length, 1);
  assert.equal(tpl.sent, true);
});

test('an end date stops the run and turns repeating off', () => {
  const rows = [
    // [nextDate, endDate, run on, copy dates, next date after, still enabled]
    ['2024-03-01', '2024-03-10', '2024-03-20', ['2024-03-01', '2024-03-08'], '2024-03-15', false],
    ['2024-03-08', '2024-03-08', '2024-03-20', ['2024-03-08'], '2024-03-15', false],
    ['2024-03-01', '2024-03-10', '2024-03-05', ['2024-03-01'], '2024-03-08', true],
    ['2024-03-20', '2024-03-10', '2024-03-25', [], '2024-03-20', false],
  ];
  for (const [nextDate, endDate, on, dates, after, enabled] of rows) {
    const tpl = makeTemplate({ freq: 'weekly', nextDate, endDate });
    const { copies } = run([tpl], on);
    const label = `${nextDate}..${endDate} on ${on}`;
    assert.deepEqual(copies.map((c) => c.date), dates, label);
    assert.equal(tpl.recurring.nextDate, after, label);
    assert.equal(tpl.recurring.enabled, enabled, label);
    assert.ok(copies.every((c) => c.recurring.freq === 'weekly'), label);
  }
});

test('only templates that are on, with a next date not after today, are copied', () => {
  const rows = [
    ['next date today', { nextDate: '2024-05-10' }, 1],
    ['next date tomorrow', { nextDate: '2024-05-11' }, 0],
    ['repeating off', { enabled: false, nextDate: '2024-05-01' }, 0],
    ['empty next date', { nextDate: '' }, 0],
  ];
  for (const [name, recurring, want] of rows) {
    assert.equal(run([makeTemplate(recurring)], '2024-05-10').made, want, name);
  }
  assert.equal(run([makeTemplate({}, { recurring: undefined })], '2024-05-10').made, 0, 'no schedule');
});

test('copies are due after the template\'s terms or its typed gap', () => {
  const rows = [
    ['Net 14', { termsDays: 14 }, '2024-02-14'],
    ['due on receipt', { termsDays: 0 }, '2024-01-31'],
    ['typed 10 days after', { termsDays: 'custom', date: '2024-01-05', dueDate: '2024-01-15' }, '2024-02-10'],
    ['no terms key', { termsDays: undefined, date: '2024-01-05', dueDate: '2024-01-15' }, '2024-02-10'],
    ['custom without a due date', { termsDays: 'custom', dueDate: '' }, '2024-01-31'],
  ];
  for (const [name, over, due] of rows) {
    const { copies } = run([makeTemplate({ nextDate: '2024-01-31' }, over)], '2024-01-31');
    assert.equal(copies[0].dueDate, due, name);
  }
});

test('a template far behind catches up 60 copies per run', () => {
  const tpl = makeTemplate({ freq: 'weekly', nextDate: '2022-01-03' });
  const first = run([tpl], '2024-01-01');
  assert.equal(first.made, MAX_COPIES_PER_RUN);
  assert.equal(first.copies.at(-1).date, '2023-02-20');
  assert.equal(tpl.recurring.nextDate, '2023-02-27');

  const second = processRecurringFor(first.db, '2024-01-01');
  const all = first.db.invoices.slice(1);
  assert.equal(second, 45, 'weekly from 2023-02-27 to 2024-01-01 inclusive');
  assert.equal(all.length, 105);
  assert.equal(all.at(-1).date, '2024-01-01');
  assert.equal(tpl.recurring.nextDate, '2024-01-08');
  // Dates one week apart, numbers consecutive, ids unique.
  for (let i = 1; i < all.length; i++) assert.equal(all[i].date, addPeriod(all[i - 1].date, 'weekly'));
  assert.deepEqual(all.map((c) => c.number), all.map((_, i) => 'INV-' + String(5 + i).padStart(4, '0')));
  assert.equal(new Set(all.map((c) => c.id)).size, all.length);
});

test('copies of several templates take numbers in template order', () => {
  const a = makeTemplate({ nextDate: '2024-02-01' }, { id: 'a' });
  const b = makeTemplate({ freq: 'weekly', nextDate: '2024-02-20' }, { id: 'b' });
  const plain = makeTemplate({ enabled: false }, { id: 'plain' });
  const { copies } = run([a, plain, b], '2024-03-01');
  assert.deepEqual(
    copies.map((c) => [c.id, c.number]),
    [
      ['a-2024-02-01', 'INV-0005'],
      ['a-2024-03-01', 'INV-0006'],
      ['b-2024-02-20', 'INV-0007'],
      ['b-2024-02-27', 'INV-0008'],
    ],
  );
});

test('a date that already has its copy is not copied twice', () => {
  const tpl = makeTemplate({ nextDate: '2024-01-31' });
  const { db } = run([tpl], '2024-02-29');
  assert.equal(db.invoices.length, 3);
  // The user sets the next date back to a date already made.
  tpl.recurring.nextDate = '2024-01-31';
  const made = processRecurringFor(db, '2024-03-29');
  assert.equal(made, 1);
  assert.deepEqual(
    db.invoices.map((d) => d.id),
    ['tpl', 'tpl-2024-01-31', 'tpl-2024-02-29', 'tpl-2024-03-29'],
  );
  assert.equal(db.invoices[3].number, 'INV-0007', 'skipped dates take no number');
  assert.equal(tpl.recurring.nextDate, '2024-04-29');
});

test('processRecurring runs every business of the store', () => {
  const x = makeTemplate({ nextDate: '2024-01-31' }, { id: 'x' });
  const y = makeTemplate({ freq: 'weekly', nextDate: '2024-02-15' }, { id: 'y' });
  const one = makeBusiness({ id: 'b-1', settings: numbering(1), invoices: [x] });
  const two = makeBusiness({ id: 'b-50', settings: numbering(50), invoices: [y] });
  const idle = makeBusiness({ id: 'b-9', settings: numbering(9) });
  const store = makeDataFile([one, idle, two], { meta: null });
  assert.equal(processRecurring(store, '2024-02-22'), 3);
  assert.deepEqual(one.invoices.slice(1).map((c) => c.number), ['INV-0001']);
  assert.deepEqual(two.invoices.slice(1).map((c) => c.number), ['INV-0050', 'INV-0051']);
  assert.equal(processRecurring(store, '2024-02-22'), 0, 'a second run the same day makes nothing');
});

test('processRecurring lets a business that fails be known, after the ones before it ran', () => {
  const good = makeBusiness({ id: 'b-1', settings: numbering(1), invoices: [makeTemplate()] });
  const broken = makeBusiness({ id: 'b-1', settings: numbering(1) });
  Object.defineProperty(broken, 'invoices', {
    get() {
      throw new Error('unreadable');
    },
  });
  const store = makeDataFile([good, broken], { meta: null });
  assert.throws(() => processRecurring(store, '2024-02-01'), /unreadable/);
  assert.equal(good.invoices.length, 2, 'the business before it made its copy');
});

test('a business whose invoice list is not a list is skipped', () => {
  const b = makeBusiness({ id: 'b-5', settings: numbering(5), invoices: { not: 'a list' } });
  assert.equal(processRecurringFor(b, '2024-02-01'), 0);
});
