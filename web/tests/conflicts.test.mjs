// Conflicted copies a cloud drive leaves beside a data file: the merge that takes no backup for
// a base, the words of the notice, and the whole run against a fake
// disk that also plays the host's listing, reading and putting away of copies.
import { test, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import {
  addedCounts, deviceFromName, mergeConflicts, mergedSentence, unmergedCopies, MERGED_LABEL, NOT_READABLE,
} from '../js/sync/conflicts.js';
import { storage } from '../js/foundation/storage.js';
import { state } from '../js/foundation/state.js';
import { cloudDisk, resetState } from './fake-disk.mjs';
import { makeBusiness, makeDataFile, makeFolderFile, makePayment, invoiceOf } from './factories.mjs';
import { mergeWithoutBase } from '../js/sync/sync.js';
import { makeClock, referenceFrom, stampChanges } from '../js/sync/stamps.js';
import { normalizeStore } from '../js/foundation/schema.js';
import { deleteDocument, deletePayment, recordPayment } from '../js/model/actions.js';

// Clients with no stamp of their own unless a test gives one: the merge of two copies then
// goes by the save time of each copy's file, which is what these tests are about.
const client = (id, name, extra = {}) => ({ id, name, ...extra });
const T0 = '2026-12-01T09:00:00.000Z';
const T1 = '2026-12-10T09:00:00.000Z';
const T2 = '2026-12-15T09:00:00.000Z';

function loaded(disk) {
  // What a start-up leaves behind: the data folder's file is the main unit.
  state.units = { main: { folder: null, base: disk.json('') } };
}

beforeEach(() => {
  resetState();
});

test('the words of the notice and the computer named by the copy', () => {
  assert.equal(mergedSentence('PC-NAME', { invoices: 3, clients: 1 }), 'Merged a conflicting copy from PC-NAME: 3 invoices, 1 client added');
  assert.equal(mergedSentence('', { businesses: 1, credits: 2, items: 1 }),
    'Merged a conflicting copy from another computer: 1 business, 2 credit notes, 1 item added');
  assert.equal(mergedSentence('X', {}), 'Merged a conflicting copy from X: no new records');
  const rows = [
    ["db (PC-NAME's conflicted copy 2026-12-16).json", 'PC-NAME'],
    ['db-PC-NAME.json', 'PC-NAME'],
    ['db (PC-NAME).json', 'PC-NAME'],
    ['db (1).json', ''],
    ['db 2.json', ''],
  ];
  for (const [name, device] of rows) assert.equal(deviceFromName(name), device, name);
});

test('a copy is merged by what its records carry, never against a backup, written, and put away', async () => {
  // The version both computers started from: Ann and Bob.
  const base = makeDataFile(
    [makeBusiness({ clients: [client('a', 'Ann', { stamp: T0 }), client('b', 'Bob', { stamp: T0 })] })],
    { meta: { rev: 'r0', savedAt: T0 } },
  );
  // This computer deleted Bob since (and left the mark); the other kept him and wrote three
  // invoices and a client.
  const disk = cloudDisk({
    '': makeDataFile(
      [makeBusiness({ clients: [client('a', 'Ann', { stamp: T0 })], deletions: [{ id: 'b', kind: 'client', at: T1 }] })],
      { meta: { rev: 'r-ours', savedAt: T1 } },
    ),
  });
  const theirs = makeDataFile(
    [
      makeBusiness({
        clients: [client('a', 'Ann', { stamp: T0 }), client('b', 'Bob', { stamp: T0 }), client('c', 'Cy')],
        invoices: [invoiceOf('i1', 10), invoiceOf('i2', 20), invoiceOf('i3', 30)],
      }),
    ],
    { meta: { rev: 'r-theirs', savedAt: T2, savedBy: 'PC-NAME' } },
  );
  disk.copy('', "db (PC-NAME's conflicted copy 2026-12-16).json", theirs);
  disk.backup('', 'db-2026-12-01.json', '2026-12-02T08:00:00Z', base);
  // A backup holding one side's own version: taken as the base, it would make the other side's
  // invoices look deleted. No backup is read at all.
  disk.backup('', 'db-2026-12-15.json', '2026-12-15T10:00:00Z', theirs);
  loaded(disk);

  assert.equal(await mergeConflicts(), true);
  const written = disk.json('');
  const b = written.businesses[0];
  assert.deepEqual(b.clients.map((c) => c.name), ['Ann', 'Cy'], 'the deletion made here holds by its mark');
  assert.deepEqual(b.invoices.map((i) => i.id), ['i1', 'i2', 'i3']);
  assert.equal(written.meta.savedBy, 'This PC');
  assert.deepEqual(disk.moved, [['', "db (PC-NAME's conflicted copy 2026-12-16).json", MERGED_LABEL]]);
  assert.deepEqual(addedCounts(makeDataFile([makeBusiness({ clients: [client('a', 'Ann')] })]), written).invoices, 3);

  // Nothing is left to merge: the next run writes nothing.
  const writes = disk.writes().length;
  assert.equal(await mergeConflicts(), false);
  assert.equal(disk.writes().length, writes);
});

test('a payment deleted before its invoice stays deleted when the other computer changed the invoice later', () => {
  // Times from the present: deletion marks are kept for a bounded time measured from it.
  const DAY = 24 * 60 * 60 * 1000;
  const start = normalizeStore(makeDataFile([makeBusiness({
    clients: [client('c1', 'Ann')],
    invoices: [invoiceOf('i1', 100, { payments: [makePayment({ id: 'p1', amount: 30 }), makePayment({ id: 'p2', amount: 20 })] })],
  })], { meta: null }));
  stampChanges(start, referenceFrom([]), { c: makeClock(() => Date.now() - 10 * DAY) });
  // A computer that read the same file and stamps each write with its own clock.
  const computer = (name, daysAgo) => {
    const store = structuredClone(start);
    let wall = Date.now() - daysAgo * DAY;
    const c = makeClock(() => wall);
    let ref = referenceFrom([store], c);
    return {
      write(change) {
        wall += 60 * 60 * 1000;
        change(store.businesses[0]);
        ref = stampChanges(store, ref, { c });
      },
      file: () => ({ ...structuredClone(store), meta: { rev: name, savedAt: new Date(wall).toISOString(), savedBy: name } }),
    };
  };
  // One computer takes a payment off the invoice and later deletes the invoice; the other,
  // after that, records a payment on it, which keeps the invoice.
  const desk = computer('Desktop', 9);
  desk.write((b) => deletePayment(b.invoices[0], 'p1'));
  desk.write((b) => deleteDocument(b, b.invoices[0]));
  const lap = computer('Laptop', 5);
  let p3;
  lap.write((b) => (p3 = recordPayment(b.invoices[0], { amount: 10, method: 'Cash', note: '' }, '2026-12-01').payment.id));

  for (const [ours, theirs] of [[desk.file(), lap.file()], [lap.file(), desk.file()]]) {
    const paid = (content) => content.businesses[0].invoices.find((i) => i.id === 'i1').payments.map((p) => p.id);
    const { content } = mergeWithoutBase(ours, theirs);
    assert.deepEqual(paid(content), ['p2', p3], `${ours.meta.savedBy} in db.json`);
    // Merged once more with the other computer's file as it still was, it stays out.
    const again = mergeWithoutBase({ ...content, meta: { rev: 'm', savedAt: new Date().toISOString() } }, lap.file()).content;
    assert.deepEqual(paid(again), ['p2', p3], `${ours.meta.savedBy} in db.json, merged again`);
  }
});

test('each side deleting the business the other kept leaves none: the file is kept first, and no business counts as added', async () => {
  const shop = (id, name) =>
    makeBusiness({ id, settings: { business: { name } }, stamp: T0, clients: [client(id + 'c', name, { stamp: T0 })] });
  const mark = (id) => ({ id, kind: 'business', at: T1 });
  const ours = makeDataFile([shop('s', 'South')], {
    settings: { businessDeletions: [mark('n')] }, meta: { rev: 'r-ours', savedAt: T1 },
  });
  const theirs = makeDataFile([shop('n', 'North')], {
    settings: { businessDeletions: [mark('s')] }, meta: { rev: 'r-theirs', savedAt: T2, savedBy: 'Desk' },
  });
  const disk = cloudDisk({ '': ours });
  disk.copy('', 'db (Desk).json', theirs);
  loaded(disk);
  assert.equal(await mergeConflicts(), true);
  assert.deepEqual(disk.snapshots.map((x) => [x.label, JSON.parse(x.text).meta.rev]), [['before-merge', 'r-ours']]);
  const written = disk.json('');
  assert.deepEqual(written.businesses.map((b) => b.clients.length), [0], 'only the blank business a store is given');
  // The blank business is new to this side and to the copy alike: the copy brought nothing.
  assert.equal(mergedSentence('Desk', addedCounts(ours, written, theirs)), 'Merged a conflicting copy from Desk: no new records');
  assert.equal(addedCounts(ours, written, { ...theirs, businesses: written.businesses }).businesses, 1);
});

test('records on one side only are kept from both sides', async () => {
  const disk = cloudDisk({
    '': makeDataFile([makeBusiness({ clients: [client('a', 'Ann')] })], { meta: { rev: 'r1', savedAt: T1 } }),
  });
  disk.copy(
    '',
    'db (1).json',
    makeDataFile(
      [makeBusiness({ clients: [client('b', 'Bob')] })],
      { meta: { rev: 'r2', savedAt: T2, savedBy: 'Desk' } },
    ),
  );
  loaded(disk);
  await mergeConflicts();
  assert.deepEqual(disk.json('').businesses[0].clients.map((c) => c.name).sort(), ['Ann', 'Bob']);
});

test('another writer landing during the merge is merged too', async () => {
  const disk = cloudDisk({
    '': makeDataFile([makeBusiness({ clients: [client('a', 'Ann')] })], { meta: { rev: 'r1', savedAt: T1 } }),
  });
  disk.copy(
    '',
    'db 2.json',
    makeDataFile(
      [makeBusiness({ clients: [client('b', 'Bob')] })],
      { meta: { rev: 'r2', savedAt: T2, savedBy: 'Desk' } },
    ),
  );
  loaded(disk);
  let once = true;
  disk.beforeWrite = () => {
    if (!once) return;
    once = false;
    disk.other('', (c) => c.businesses[0].clients.push(client('z', 'Zoe')));
  };
  await mergeConflicts();
  assert.deepEqual(disk.json('').businesses[0].clients.map((c) => c.name).sort(), ['Ann', 'Bob', 'Zoe']);
  assert.equal(disk.moved.length, 1);
});

test('a copy replaced while it was being merged stays, and its new content is merged next time', async () => {
  const disk = cloudDisk({
    '': makeDataFile([makeBusiness({ clients: [client('a', 'Ann')] })], { meta: { rev: 'r1', savedAt: T1 } }),
  });
  const copy = (clients, rev) => makeDataFile(
    [makeBusiness({ clients })],
    { meta: { rev, savedAt: T2, savedBy: 'Desk' } },
  );
  disk.copy('', 'db (1).json', copy([client('b', 'Bob')], 'c1'));
  loaded(disk);
  // The cloud client brings a newer copy of the same name while the page writes.
  disk.beforeWrite = () => {
    disk.beforeWrite = null;
    disk.copy('', 'db (1).json', copy([client('b', 'Bob'), client('c', 'Cy')], 'c2'));
  };
  await mergeConflicts();
  assert.deepEqual(disk.moved, []);
  assert.match(unmergedCopies()[0].reason, /could not be moved to the backups: the conflicted copy changed/);
  await mergeConflicts();
  assert.deepEqual(disk.json('').businesses[0].clients.map((c) => c.name).sort(), ['Ann', 'Bob', 'Cy']);
  assert.equal(disk.moved.length, 1);
  assert.deepEqual(unmergedCopies(), []);
});

test('a copy that cannot be merged stays, is listed, and is tried again only when asked', async () => {
  const file = makeDataFile([makeBusiness()], { meta: { rev: 'r1', savedAt: T1 } });
  const disk = cloudDisk({ '': file });
  disk.copy('', 'db-Desk.json', { version: 3, settings: {}, businesses: [] });
  disk.copy('', 'db (2).json', '{"settings": {}, "businesses": [');
  loaded(disk);
  assert.equal(await mergeConflicts(), false);
  assert.deepEqual(disk.writes(), []);
  assert.deepEqual(disk.moved, []);
  const listed = unmergedCopies();
  assert.deepEqual(listed.map((c) => [c.name, c.reason]).sort(), [
    ['db (2).json', 'It cannot be read as a data file.'],
    ['db-Desk.json', 'It was saved by a newer version of Invoicing.'],
  ]);

  // A copy that changed since (synced again, saved by a current version) is tried on its own.
  disk.copy(
    '',
    'db-Desk.json',
    makeDataFile(
      [makeBusiness({ clients: [client('d', 'Dee')] })],
      { meta: { rev: 'r9', savedAt: T2, savedBy: 'Desk' } },
    ),
  );
  await mergeConflicts();
  assert.deepEqual(disk.json('').businesses[0].clients.map((c) => c.name), ['Dee']);
  assert.deepEqual(unmergedCopies().map((c) => c.name), ['db (2).json']);

  // One that did not change is left alone until a retry is asked for.
  const reads = [];
  const call = storage.call;
  storage.call = (type, args) => {
    if (type === 'readConflict') reads.push(args.name);
    return call(type, args);
  };
  await mergeConflicts();
  assert.deepEqual(reads, []);
  await mergeConflicts({ retry: unmergedCopies()[0].key });
  assert.deepEqual(reads, ['db (2).json']);
  assert.equal(unmergedCopies().length, 1, 'still unreadable');
});

test('a copy beside a business folder\'s file is merged into that file', async () => {
  const shop = makeBusiness({ id: 'b2', settings: { business: { name: 'Studio' } }, clients: [client('a', 'Ann')] });
  const disk = cloudDisk({
    '': makeDataFile(
      [makeBusiness()],
      {
        settings: { locations: { b2: { name: 'Studio', paths: { 'This PC': '/biz' } } } },
        meta: { rev: 'r1', savedAt: T1 },
      },
    ),
    '/biz': makeFolderFile(shop, { meta: { rev: 'f1', savedAt: T1 } }),
  });
  disk.copy(
    '/biz',
    'db (Desk).json',
    makeFolderFile(
      makeBusiness({ id: 'b2', settings: { business: { name: 'Studio' } }, invoices: [invoiceOf('i9', 5)] }),
      { meta: { rev: 'f2', savedAt: T2, savedBy: 'Desk' } },
    ),
  );
  state.units = { main: { folder: null, base: disk.json('') }, b2: { folder: '/biz', base: disk.json('/biz') } };
  await mergeConflicts();
  const b = disk.json('/biz').businesses[0];
  assert.deepEqual([b.clients.map((c) => c.name), b.invoices.map((i) => i.id)], [['Ann'], ['i9']]);
  assert.deepEqual(disk.moved, [['/biz', 'db (Desk).json', MERGED_LABEL]]);
  assert.deepEqual(disk.writes(), ['/biz']);
});

test('a copy the host lists as not readable is listed as such and never read, merged or moved', async () => {
  const file = makeDataFile([makeBusiness()], { meta: { rev: 'r1', savedAt: T1 } });
  const disk = cloudDisk({ '': file });
  const good = (name) => makeDataFile([makeBusiness({ clients: [client(name, name)] })], { meta: { rev: name, savedAt: T2, savedBy: 'Desk' } });
  // Even a copy whose text would merge is left alone when the host says it cannot read it.
  disk.copy('', 'db (Desk).json', good('cut'));
  disk.readable.set('db (Desk).json', false);
  disk.copy('', 'db (1).json', good('plain')); // no field: readable, as an older host lists
  disk.copy('', 'db-Desk.json', good('told'));
  disk.readable.set('db-Desk.json', true);
  loaded(disk);
  const reads = [];
  const call = storage.call;
  storage.call = (type, args) => {
    if (type === 'readConflict') reads.push(args.name);
    return call(type, args);
  };
  assert.equal(await mergeConflicts(), true);
  assert.deepEqual(reads.sort(), ['db (1).json', 'db-Desk.json']);
  assert.deepEqual(disk.json('').businesses[0].clients.map((c) => c.name).sort(), ['plain', 'told']);
  assert.deepEqual(disk.moved.map(([, name]) => name).sort(), ['db (1).json', 'db-Desk.json']);
  assert.deepEqual(unmergedCopies().map((c) => [c.name, c.unreadable, c.reason]), [['db (Desk).json', true, NOT_READABLE]]);

  // Asked again while still not readable: still untouched. Once whole, the next run merges it
  // like any copy, though its size and time are as they were.
  await mergeConflicts({ retry: unmergedCopies()[0].key });
  assert.deepEqual(reads.filter((n) => n === 'db (Desk).json'), []);
  assert.equal(unmergedCopies().length, 1);
  disk.readable.delete('db (Desk).json');
  await mergeConflicts();
  assert.deepEqual(unmergedCopies(), []);
  assert.ok(disk.json('').businesses[0].clients.some((c) => c.name === 'cut'));
  assert.ok(disk.moved.some(([, name]) => name === 'db (Desk).json'));
});
