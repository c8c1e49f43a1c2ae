// The storage owner's verbs against a fake disk: where a business is kept changes only once
// every file involved took its part, and a file this page cannot read whole is never written.
import { test, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { fakeDisk, resetState } from './fake-disk.mjs';
import { makeBusiness, makeDataFile, makeFolderFile, makeInvoice } from './factories.mjs';
import { state } from '../js/foundation/state.js';
import { load, moveBusiness } from '../js/sync/files.js';
import { folderData } from '../js/foundation/folders.js';
import { folderVerdict } from '../js/foundation/bizfolders.js';

beforeEach(() => resetState());

async function opened(files) {
  const disk = fakeDisk(files);
  await load();
  return disk;
}

const acme = () => makeBusiness({ invoices: [makeInvoice({ id: 'i1' })] });
const keptIn = (disk) => Object.keys(disk.json('').settings.locations || {});

test('a business moves into a folder: its file is written there first, then the main file lets go of it', async () => {
  const disk = await opened({ '': makeDataFile([acme()]) });
  assert.deepEqual(await moveBusiness(state.db, '/f', 'move'), {});
  assert.deepEqual(disk.writes(), ['/f', '']);
  assert.deepEqual(disk.json('/f').businesses.map((b) => b.invoices[0].id), ['i1']);
  assert.deepEqual(disk.json('').businesses, []);
  assert.deepEqual(keptIn(disk), ['b1']);
  assert.equal(state.units.b1.folder, '/f');
});

test('a move that cannot be recorded leaves the business where it was', async () => {
  const cases = [
    // The folder refuses the business's file: nothing has changed anywhere.
    ['the folder refuses', '/f', { stays: true }],
    // The folder took it, the main file did not: memory goes back, the folder keeps a copy.
    ['the main file refuses', '', {}],
  ];
  for (const [what, refusing, extra] of cases) {
    resetState();
    const disk = await opened({ '': makeDataFile([acme()]) });
    const before = disk.files.get('');
    const b = state.db;
    disk.beforeWrite = (folder) => {
      if (folder === refusing) throw new Error('Access is denied');
    };
    const r = await moveBusiness(b, '/f', 'move');
    assert.match(r.error, /Access is denied/, what);
    for (const [k, v] of Object.entries(extra)) assert.equal(r[k], v, what);
    assert.equal(disk.files.get(''), before, what + ': the main file is as it was');
    assert.equal(state.db, b, what);
    assert.equal(state.units.b1, undefined, what);
    assert.deepEqual(Object.keys(state.store.settings.locations || {}), [], what);
  }
});

test('a folder holding a newer version\'s file of the business is refused, and its bytes stay', async () => {
  const disk = await opened({ '': makeDataFile([acme()]) });
  const newer = { ...makeFolderFile(acme()), version: 3, taxRegime: 'kept by the newer version' };
  disk.put('/f', newer);
  const bytes = disk.files.get('/f');
  const there = folderData({ exists: true, data: bytes });
  assert.equal(folderVerdict(there, 'b1'), 'newer');

  // Even asked to take it, the owner reads it as a checked store first.
  const r = await moveBusiness(state.db, '/f', 'use', there);
  assert.match(r.error, /newer version/);
  assert.equal(r.stays, true);
  assert.equal(disk.files.get('/f'), bytes);
  assert.deepEqual(disk.writes(), []);
});

test('combining two data sets repairs the books as any merge does', async () => {
  const { combineStores } = await import('../js/sync/sync.js');
  const numbering = (next) => ({ business: { name: 'Shop' }, invoicePrefix: 'INV-', numberDigits: 4, nextInvoiceNumber: next });
  const mine = makeDataFile([makeBusiness({ settings: numbering(3), invoices: [makeInvoice({ id: 'i2', number: 'INV-0002' })] })]);
  const theirs = makeDataFile([makeBusiness({ settings: numbering(9), invoices: [makeInvoice({ id: 'i8', number: 'INV-0008' })] })]);
  const out = combineStores(mine, theirs);
  const b = out.businesses[0];
  assert.deepEqual(b.invoices.map((d) => d.number), ['INV-0002', 'INV-0008']);
  // This computer's settings win, but its counter would hand out INV-0008 again.
  assert.equal(b.settings.nextInvoiceNumber, 9);
});

// A main data file with Acme in it and Beta kept in the folder /beta.
function withOwnFolder() {
  const main = makeDataFile([acme()], {
    settings: { locations: { b2: { name: 'Beta', paths: { 'This PC': '/beta' } } } },
  });
  const beta = makeBusiness({ id: 'b2', settings: { business: { name: 'Beta' } }, invoices: [makeInvoice({ id: 'i2' })] });
  return { '': main, '/beta': makeFolderFile(beta) };
}

test('deleting a business first snapshots every file that holds it, with any pending change in it', async () => {
  const cases = [
    // [business deleted, folders snapshotted, the invoice each snapshot must hold]
    ['b1', [''], 'i1'],
    ['b2', ['', '/beta'], 'i2'],
  ];
  for (const [id, folders, invoice] of cases) {
    resetState();
    const { deleteBusiness, save, flushSave } = await import('../js/sync/files.js');
    const disk = await opened(withOwnFolder());
    // A change not yet written when the user deletes: the snapshot must hold it.
    const b = state.store.businesses.find((x) => x.id === id);
    b.notes = 'unsaved';
    save();
    assert.deepEqual(await deleteBusiness(id), {}, id);
    assert.deepEqual(disk.snapshots.map((s) => [s.label, s.folder]), folders.map((f) => ['before-delete', f]), id);
    const kept = JSON.parse(disk.snapshots.at(-1).text).businesses.find((x) => x.id === id);
    assert.equal(kept.notes, 'unsaved', id);
    assert.deepEqual(kept.invoices.map((i) => i.id), [invoice], id);
    assert.ok(!state.store.businesses.some((x) => x.id === id), id);
    save();
    await flushSave();
    assert.ok(!disk.json('').businesses.some((x) => x.id === id), id);
    assert.equal(Object.hasOwn(disk.json('').settings.locations, id), false, id);
    // A copy from another computer that still holds the business must learn it was deleted.
    assert.deepEqual(disk.json('').settings.businessDeletions.map((m) => [m.id, m.kind]), [[id, 'business']], id);
  }
});

test('what a write sends carries when each record changed and what was deleted; a file not edited keeps its bytes', async () => {
  const { save, flushSave } = await import('../js/sync/files.js');
  const disk = await opened({ '': makeDataFile([acme()]) });
  const b = state.db;
  b.clients.push({ id: 'c9', name: 'New' });
  b.invoices[0].notes = 'edited';
  save();
  await flushSave();
  let written = disk.json('').businesses[0];
  const inv = written.invoices[0];
  assert.deepEqual(Object.keys(inv.fieldStamps), ['notes']);
  assert.equal(inv.stamp, inv.fieldStamps.notes);
  assert.ok(written.clients[0].stamp);

  // Read again from the file, saved with no edit: nothing to write.
  resetState();
  const writes = disk.writes().length;
  await load();
  save();
  await flushSave();
  assert.equal(disk.writes().length, writes);

  state.db.invoices.splice(0, 1);
  save();
  await flushSave();
  written = disk.json('').businesses[0];
  assert.deepEqual(written.deletions.map((m) => [m.id, m.kind]), [['i1', 'invoice']]);
  assert.ok(written.deletions[0].at > inv.stamp);
});

test('a business whose snapshot fails is not deleted, and no file is written', async () => {
  for (const refusing of ['', '/beta']) {
    resetState();
    const { deleteBusiness } = await import('../js/sync/files.js');
    const disk = await opened(withOwnFolder());
    const before = new Map(disk.files);
    disk.beforeSnapshot = (folder) => {
      if (folder === refusing) throw new Error('The backups folder cannot be written');
    };
    const r = await deleteBusiness('b2');
    assert.match(r.error, /backups folder cannot be written/, refusing);
    assert.deepEqual(state.store.businesses.map((x) => x.id).sort(), ['b1', 'b2'], refusing);
    assert.equal(state.units.b2.folder, '/beta', refusing);
    assert.ok(Object.hasOwn(state.store.settings.locations, 'b2'), refusing);
    assert.deepEqual(disk.writes(), [], refusing);
    assert.deepEqual(disk.files, before, refusing);
  }
});

test('a backup that cannot be right is refused before any snapshot or write, memory as it was', async () => {
  const { restoreBackup } = await import('../js/sync/files.js');
  const bad = [
    { version: 2, settings: {}, businesses: [] },
    { version: 3, settings: {}, businesses: [makeBusiness({ id: 'b1' })] },
    { settings: {}, businesses: [{ settings: {} }] },
  ];
  for (const backup of bad) {
    resetState();
    const disk = await opened({ '': makeDataFile([acme()]) });
    const bytes = disk.files.get('');
    const memory = JSON.stringify(state.store);
    await assert.rejects(restoreBackup(null, null, backup), JSON.stringify(backup));
    assert.equal(disk.files.get(''), bytes);
    assert.deepEqual(disk.log.filter(([op]) => op !== 'read'), []);
    assert.equal(JSON.stringify(state.store), memory);
  }
});

test('restoring or importing never writes over a save another computer lands meanwhile', async () => {
  const { restoreBackup, importData, SAVED_MEANWHILE } = await import('../js/sync/files.js');
  const backup = makeDataFile([makeBusiness({ invoices: [] })], { meta: null });
  const cases = [
    ['restore', () => restoreBackup(null, null, structuredClone(backup))],
    ['import', async () => {
      const r = await importData({ kind: 'store', store: structuredClone(backup), count: 1 });
      if (r.error) throw new Error(r.error);
    }],
  ];
  // A file read without a revision (made by hand or by another program) is no exception.
  const reads = [['', {}], [' (a file without a revision)', null]];
  for (const [how, meta] of reads) for (const [kind, replace] of cases) {
    const what = kind + how;
    resetState();
    const disk = await opened({ '': makeDataFile([acme()], { meta }) });
    // The other computer's save lands after this page last read the file, just before its write.
    let landed = false;
    disk.beforeWrite = (folder) => {
      if (landed || folder !== '') return;
      landed = true;
      disk.other('', (c) => c.businesses[0].invoices.push(makeInvoice({ id: 'theirs' })));
    };
    await assert.rejects(replace(), { message: SAVED_MEANWHILE }, what);
    const kept = disk.json('').businesses[0].invoices.map((d) => d.id);
    assert.deepEqual(kept, ['i1', 'theirs'], what + ': their save stays');
    assert.deepEqual(state.db.invoices.map((d) => d.id), ['i1', 'theirs'], what + ': and is read in');

    // Asked again, with their save now read, the replacement goes through.
    await replace();
    assert.deepEqual(disk.json('').businesses[0].invoices, [], what + ': replaced once asked again');
  }
});

test('an import the host refuses to write leaves memory as the files hold it', async () => {
  const { importData, writeProblem } = await import('../js/sync/files.js');
  const disk = await opened({ '': makeDataFile([acme()]) });
  const before = disk.files.get('');
  disk.beforeWrite = () => {
    throw new Error('request body too large');
  };
  const big = makeDataFile([makeBusiness({ id: 'big', invoices: [] })], { meta: null });
  const r = await importData({ kind: 'store', store: big, count: 1 });
  assert.equal(r.error, 'request body too large');
  assert.equal(disk.files.get(''), before);
  assert.deepEqual(state.store.businesses.map((b) => b.id), ['b1'], 'the import is not left in memory');
  assert.equal(writeProblem(), '', 'so later saves do not keep failing on it');
});
