// When records changed and what was deleted: the clock, the stamping of changes before a write,
// and the merge of two versions that relies on them instead of a common base.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { makeClock, referenceFrom, stampChanges, markBusinessDeleted } from '../js/sync/stamps.js';
import { mergeStores, mergeWithoutBase } from '../js/sync/sync.js';
import { describeFindings } from '../js/sync/mergeNotice.js';
import { addedCounts } from '../js/sync/conflicts.js';
import { state } from '../js/foundation/state.js';
import {
  makeBusiness, makeClient, makeDataFile, makePayment, invoiceOf,
} from './factories.mjs';

const DAY = 24 * 60 * 60 * 1000;
const T = Date.UTC(2026, 11, 10, 9);

// A computer: its store, its clock (its wall clock may run behind) and what it last wrote.
function computer(store, { wall = T } = {}) {
  let now = wall;
  const c = makeClock(() => now);
  const pc = { store, c, ref: referenceFrom([store], c) };
  pc.tick = (ms = 1000) => (now += ms);
  // Stamps the changes `edit` made, as the page does before it writes.
  pc.edit = (change) => {
    pc.tick();
    change(pc.store.businesses[0], pc.store);
    pc.ref = stampChanges(pc.store, pc.ref, { c });
  };
  pc.file = (savedBy) => ({ ...structuredClone(pc.store), meta: { rev: 'r-' + savedBy, savedAt: new Date(now).toISOString(), savedBy } });
  return pc;
}

// Two computers that both start from `shared` (stamped once by the first).
function pair(shared, { laptopWall = T, desktopWall = T } = {}) {
  const first = computer(structuredClone(shared), { wall: T - DAY });
  first.ref = stampChanges(first.store, referenceFrom([], first.c), { c: first.c });
  const laptop = computer(structuredClone(first.store), { wall: laptopWall });
  const desktop = computer(structuredClone(first.store), { wall: desktopWall });
  return { laptop, desktop };
}

const books = (over = {}) =>
  makeDataFile([makeBusiness({ clients: [makeClient({ id: 'c1', name: 'Acme' })], invoices: [invoiceOf('i1', 100)], ...over })]);

test('the clock never runs behind what it has seen, and orders stamps within one millisecond', () => {
  let wall = T;
  const c = makeClock(() => wall);
  const a = c.now();
  const b = c.now();
  assert.ok(b > a, 'two stamps in one millisecond');
  // Another computer's stamp an hour ahead: this slow clock stamps after it.
  const ahead = new Date(T + 3600e3).toISOString() + '.0002';
  c.observe(ahead);
  wall += 1000;
  assert.ok(c.now() > ahead);
  // Garbage read from a file moves nothing.
  c.observe('not a time');
  c.observe(undefined);
  wall = T + 7200e3;
  assert.equal(c.now().slice(0, 24), new Date(T + 7200e3).toISOString());
});

test('before a write, what changed is stamped and what was deleted leaves a mark', () => {
  const pc = computer(books({ invoices: [invoiceOf('i1', 100, { payments: [makePayment({ id: 'p1' })] })] }));
  const untouched = JSON.stringify(pc.store);
  pc.ref = stampChanges(pc.store, pc.ref, { c: pc.c });
  assert.equal(JSON.stringify(pc.store), untouched, 'nothing changed: not a byte moves');

  pc.edit((b) => {
    b.clients[0].email = 'a@acme.test';
    b.invoices[0].payments.push(makePayment({ id: 'p2', amount: 5 }));
    b.invoices[0].payments.splice(0, 1);
    b.items.push({ id: 'it9', name: 'New' });
    b.settings.taxRate = 7;
  });
  const b = pc.store.businesses[0];
  const [client, inv, item] = [b.clients[0], b.invoices[0], b.items[0]];
  assert.deepEqual(Object.keys(client.fieldStamps), ['email']);
  assert.equal(client.stamp, client.fieldStamps.email);
  assert.equal(inv.payments[0].stamp, inv.stamp, 'the new payment carries the time');
  assert.deepEqual(inv.paymentDeletions.map((m) => [m.id, m.kind]), [['p1', 'payment']]);
  assert.equal(inv.fieldStamps, undefined, 'no field of the invoice itself changed');
  assert.ok(item.stamp && !item.fieldStamps);
  assert.deepEqual(Object.keys(b.fieldStamps), ['taxRate']);

  pc.edit((biz) => biz.clients.splice(0, 1));
  assert.deepEqual(pc.store.businesses[0].deletions.map((m) => [m.id, m.kind]), [['c1', 'client']]);
  markBusinessDeleted(pc.store, 'b9', client.stamp);
  assert.deepEqual(pc.store.settings.businessDeletions.map((m) => m.id), ['b9']);
});

const names = (content, list = 'clients') => content.businesses[0][list].map((r) => r.name || r.number || r.id);

test('a merge without a base keeps what each computer did', () => {
  const rows = [
    // [what, shared books, laptop's work, desktop's work, check]
    ['a payment on one and a note edit on the other: both stay', books(),
      (b) => b.invoices[0].payments.push(makePayment({ id: 'pl', amount: 40 })),
      (b) => { b.invoices[0].notes = 'Desk note'; },
      (r) => {
        assert.deepEqual(r.businesses[0].invoices[0].payments.map((p) => p.id), ['pl']);
        assert.equal(r.businesses[0].invoices[0].notes, 'Desk note');
      }],
    ['different fields of one client: both stay', books(),
      (b) => { b.clients[0].email = 'l@acme.test'; },
      (b) => { b.clients[0].phone = '555'; },
      (r) => assert.deepEqual([r.businesses[0].clients[0].email, r.businesses[0].clients[0].phone], ['l@acme.test', '555'])],
    ['a record each computer added: both stay', books(),
      (b) => b.clients.push(makeClient({ id: 'cl', name: 'Lap' })),
      (b) => b.invoices.push(invoiceOf('id', 50)),
      (r) => {
        assert.deepEqual(names(r), ['Acme', 'Lap']);
        assert.deepEqual(r.businesses[0].invoices.map((d) => d.id), ['i1', 'id']);
      }],
    ['deleted on one, untouched on the other: gone', books(),
      (b) => b.invoices.splice(0, 1),
      (b) => b.clients.push(makeClient({ id: 'c2', name: 'Bo' })),
      (r) => assert.deepEqual(r.businesses[0].invoices, [])],
    ['deleted on one, changed later on the other: kept with the change', books(),
      (b) => b.invoices.splice(0, 1),
      (b) => { b.invoices[0].notes = 'still wanted'; },
      (r) => assert.deepEqual(r.businesses[0].invoices.map((d) => d.notes), ['still wanted'])],
    ['a payment deleted on one while the other edits the invoice: the payment stays gone',
      books({ invoices: [invoiceOf('i1', 100, { payments: [makePayment({ id: 'p1' })] })] }),
      (b) => b.invoices[0].payments.splice(0, 1),
      (b) => { b.invoices[0].notes = 'n'; },
      (r) => assert.deepEqual([r.businesses[0].invoices[0].payments, r.businesses[0].invoices[0].notes], [[], 'n'])],
  ];
  for (const [what, shared, onLaptop, onDesktop, check] of rows) {
    const { laptop, desktop } = pair(shared);
    laptop.edit(onLaptop);
    desktop.tick(5000);
    desktop.edit(onDesktop);
    // Either way round: db.json from one, the copy from the other.
    check(mergeWithoutBase(laptop.file('Laptop'), desktop.file('Desktop')).content, what);
    check(mergeWithoutBase(desktop.file('Desktop'), laptop.file('Laptop')).content, what + ' (other way round)');
  }
});

test('one field changed on both: the later change stays, and a lost edit of the copy is named', () => {
  // The laptop's wall clock runs a day behind, but it edits after reading the desktop's
  // stamps, so its edit is the later one.
  const { laptop, desktop } = pair(books(), { laptopWall: T - DAY });
  desktop.edit((b) => { b.clients[0].name = 'Acme (desk)'; });
  laptop.c.observe(desktop.store.businesses[0].clients[0].stamp);
  laptop.edit((b) => { b.clients[0].name = 'Acme (laptop, later)'; });

  const merged = mergeWithoutBase(laptop.file('Laptop'), desktop.file('Desktop'));
  assert.equal(merged.content.businesses[0].clients[0].name, 'Acme (laptop, later)');
  assert.deepEqual(merged.findings.filter((f) => f.kind === 'editGaveWay').map((f) => [f.record.type, f.record.id, f.fields]),
    [['client', 'c1', ['name']]]);
  const reverse = mergeWithoutBase(desktop.file('Desktop'), laptop.file('Laptop'));
  assert.equal(reverse.content.businesses[0].clients[0].name, 'Acme (laptop, later)');
  assert.deepEqual(reverse.findings.filter((f) => f.kind === 'editGaveWay'), [], 'the copy\'s edit won: nothing of it lost');
});

test('a copy that is an older revision does not bring back what was deleted since', () => {
  const { laptop } = pair(books({ invoices: [invoiceOf('i1', 100), invoiceOf('i2', 50)] }));
  const older = laptop.file('Laptop');
  laptop.edit((b) => b.invoices.splice(1, 1));
  laptop.edit((b) => { b.clients[0].notes = 'later'; });
  const { content } = mergeWithoutBase(laptop.file('Laptop'), older);
  assert.deepEqual(content.businesses[0].invoices.map((d) => d.id), ['i1']);
  assert.equal(content.businesses[0].clients[0].notes, 'later');
});

test('records without stamps (an older file) go by their own times, then by their file\'s', () => {
  const ours = makeDataFile([makeBusiness({ clients: [
    makeClient({ id: 'a', name: 'Ann (ours)', updatedAt: '2026-12-14T00:00:00Z' }),
    makeClient({ id: 'b', name: 'Bob (ours)', createdAt: undefined }),
  ] })], { meta: { savedAt: '2026-12-10T00:00:00.000Z' } });
  const theirs = makeDataFile([makeBusiness({ clients: [
    makeClient({ id: 'a', name: 'Ann (theirs)', updatedAt: '2026-12-12T00:00:00Z' }),
    makeClient({ id: 'b', name: 'Bob (theirs)', createdAt: undefined }),
  ] })], { meta: { savedAt: '2026-12-15T00:00:00.000Z' } });
  assert.deepEqual(names(mergeWithoutBase(ours, theirs).content), ['Ann (ours)', 'Bob (theirs)']);
});

test('after a merge the books are put right and the notice can say so', () => {
  const tpl = invoiceOf('tpl', 100, { recurring: { enabled: true, freq: 'monthly', nextDate: '2026-12-15', endDate: '' } });
  const copy = (id, date, over = {}) => invoiceOf(id, 100, { recurringFrom: 'tpl', date, sent: false, ...over });
  const { laptop, desktop } = pair(books({ invoices: [tpl], settings: { business: { name: 'Shop' }, nextInvoiceNumber: 5 } }));
  laptop.edit((b) => {
    // Laptop deletes Acme and makes an unsent invoice numbered INV-0005.
    b.clients.splice(0, 1);
    b.invoices.push(copy('tpl-2026-12-15', '2026-12-15', { number: 'INV-0005' }));
    b.invoices.push(invoiceOf('l6', 10, { number: 'INV-0006', sent: false, clientId: 'c9' }));
    b.settings.nextInvoiceNumber = 7;
  });
  desktop.edit((b) => {
    // Desktop moved the billing day and made its own copy for the same month, then billed Acme.
    b.invoices[0].recurring.nextDate = '2026-12-20';
    b.invoices.push(copy('tpl-2026-12-20', '2026-12-20', { number: 'INV-0005' }));
    b.invoices.push(invoiceOf('d6', 10, { number: 'INV-0006', sent: true, clientId: 'c1' }));
    b.settings.nextInvoiceNumber = 7;
  });
  desktop.tick(DAY);
  const { content, findings } = mergeWithoutBase(laptop.file('Laptop'), desktop.file('Desktop'));
  const b = content.businesses[0];
  const kinds = findings.map((f) => f.kind).sort();
  assert.deepEqual(kinds, ['clientRestored', 'recurringMerged', 'renumbered']);
  assert.deepEqual(names(content), ['Acme'], 'billed on the desktop after the laptop deleted it: back');
  assert.equal(addedCounts(laptop.file('Laptop'), content).clients, 0, 'back is not added');
  assert.equal(b.invoices.filter((d) => d.recurringFrom === 'tpl').length, 1, 'one copy for the month');
  const numbers = b.invoices.map((d) => d.number);
  assert.equal(new Set(numbers).size, numbers.length, 'no number used twice');
  const moved = findings.find((f) => f.kind === 'renumbered');
  assert.deepEqual([moved.doc.id, moved.from, moved.doc.number], ['l6', 'INV-0006', 'INV-0007']);
  assert.equal(b.settings.nextInvoiceNumber, 8);
  assert.ok(b.invoices.find((d) => d.id === 'l6').fieldStamps.number, 'the new number is stamped as a change');

  state.db = b;
  const said = describeFindings(findings, 'Desktop').slice(1).map((l) => l.map((p) => (typeof p === 'string' ? p : p.text)).join(''));
  assert.deepEqual(said.sort(), [
    'Both computers made the same repeating invoice: INV-0005 stays and the unsent INV-0005 was removed.',
    // The template the desktop changed is billed to Acme too.
    'Client Acme was deleted on one computer while the other worked on INV-tpl for them, so the client is back.',
    'Invoice INV-0007 was numbered INV-0006 on one computer while the other gave that number to another invoice; as it was not sent yet, it is now INV-0007.',
  ]);
});

test('each computer deleting a different business leaves none, and the merge says so', () => {
  const shared = makeDataFile([makeBusiness({ id: 'b1' }), makeBusiness({ id: 'b2', settings: { business: { name: 'Two' } } })]);
  const { laptop, desktop } = pair(shared);
  const drop = (pc, id) => {
    pc.tick();
    markBusinessDeleted(pc.store, id, pc.c.now());
    pc.store.businesses = pc.store.businesses.filter((b) => b.id !== id);
  };
  drop(laptop, 'b1');
  drop(desktop, 'b2');
  const { content, findings } = mergeWithoutBase(laptop.file('Laptop'), desktop.file('Desktop'));
  assert.deepEqual(findings.map((f) => f.kind), ['noBusinessLeft']);
  assert.equal(content.businesses.length, 1, 'a new blank business to work on');
  assert.ok(!['b1', 'b2'].includes(content.businesses[0].id));
});

test('with the base known, a field both computers changed keeps the later change, whichever side wrote first', () => {
  for (const laptopLater of [true, false]) {
    const { laptop, desktop } = pair(books());
    const base = laptop.file('Base');
    const first = laptopLater ? desktop : laptop;
    const second = laptopLater ? laptop : desktop;
    first.edit((b) => { b.invoices[0].notes = 'earlier'; });
    second.c.observe(first.store.businesses[0].invoices[0].stamp);
    second.edit((b) => { b.invoices[0].notes = 'later'; b.invoices[0].terms = 'Net 7'; });
    const { content } = mergeStores(base, laptop.file('Laptop'), desktop.file('Desktop'));
    const inv = content.businesses[0].invoices[0];
    assert.deepEqual([inv.notes, inv.terms], ['later', 'Net 7'], `laptop later: ${laptopLater}`);
    assert.equal(inv.stamp, second.store.businesses[0].invoices[0].stamp, 'the record\'s time moves to the later change');
  }
});

test('with the base known, an invoice deleted here and changed there comes back without the payments removed here before', () => {
  const shared = books({ invoices: [invoiceOf('i1', 100, { payments: [makePayment({ id: 'p1', amount: 20 })] })] });
  const { laptop, desktop } = pair(shared);
  const base = laptop.file('Base');
  laptop.edit((b) => b.invoices[0].payments.splice(0, 1));
  laptop.edit((b) => b.invoices.splice(0, 1));
  desktop.tick(3600e3);
  desktop.edit((b) => { b.invoices[0].notes = 'changed after'; });
  for (const [ours, theirs] of [[laptop, desktop], [desktop, laptop]]) {
    const { content } = mergeStores(base, ours.file('A'), theirs.file('B'));
    const inv = content.businesses[0].invoices[0];
    assert.equal(inv.notes, 'changed after');
    assert.deepEqual(inv.payments, [], 'the payment removed on the laptop stays removed');
  }
});
