// Backups, export and import as rules of data: what a backup's name says, sizes and order of
// the list, which file an import holds (the older format included) and what it replaces, the
// id a restored business keeps, and the shapes of the full export and the clients sheet.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { normalize } from '../js/foundation/schema.js';
import {
  backupParts, shownParts, sizeText, sortBackups, exportStore, clientRows, readImport, importTarget, placeImport, restoredFor,
  checkedBackup, isRefusal,
} from '../js/foundation/backups.js';
import { makeBusiness, makeClient, makeDataFile, makeFolderFile, makeInvoice } from './factories.mjs';

test('a backup name gives its date, its time as hours and minutes, and its label as words', () => {
  const rows = [
    ['db-2025-03-04.json', { date: '2025-03-04', time: '', label: '' }],
    ['db-2025-03-04-before-restore-142530.json', { date: '2025-03-04', time: '14:25', label: 'before a restore' }],
    ['db-2025-03-04-replaced-090000.json', { date: '2025-03-04', time: '09:00', label: "replaced by another computer's data" }],
    ['db-2025-03-04-moved-090000.json', { date: '2025-03-04', time: '09:00', label: 'before moving' }],
    ['db-2025-03-04-before-delete-090000.json', { date: '2025-03-04', time: '09:00', label: 'before deleting a business' }],
    ['db-2025-03-04-end-of-year-235959.json', { date: '2025-03-04', time: '23:59', label: 'end of year' }],
    ['db-2025-03-04-manual.json', { date: '2025-03-04', time: '', label: 'manual' }],
  ];
  for (const [name, want] of rows) assert.deepEqual(backupParts(name), want, name);
  for (const name of ['notes.txt', 'db-.json', 'db-2025-3-4.json', 'db-2025-03-04.json.bak', 'xdb-2025-03-04.json']) {
    assert.equal(backupParts(name), null, name);
  }
});

test('a list shows seconds only on backups that would otherwise read the same', () => {
  const cases = [
    // [names, times shown]
    [
      ['db-2025-03-04-before-restore-142530.json', 'db-2025-03-04-before-restore-142559.json', 'db-2025-03-04-before-restore-142600.json'],
      ['14:25:30', '14:25:59', '14:26'],
    ],
    // Same minute, but another label or another day reads apart already.
    [['db-2025-03-04-before-restore-142530.json', 'db-2025-03-04-replaced-142531.json'], ['14:25', '14:25']],
    [['db-2025-03-04-moved-090000.json', 'db-2025-03-05-moved-090001.json'], ['09:00', '09:00']],
    [['db-2025-03-04.json', 'db-2025-03-04-moved-090000.json', 'notes.txt'], ['', '09:00', null]],
  ];
  for (const [names, times] of cases) {
    const shown = shownParts(names);
    assert.deepEqual(shown.map((p) => (p ? p.time : null)), times, names.join(' '));
    assert.deepEqual(shown.map((p) => p && p.label), names.map((n) => backupParts(n) && backupParts(n).label));
  }
});

test('sizes are whole kilobytes rounded to nearest, never below one', () => {
  const rows = [[0, '1 KB'], [1536, '2 KB'], [1535, '1 KB'], [10 * 1024, '10 KB'], [undefined, '1 KB']];
  for (const [size, want] of rows) assert.equal(sizeText(size), want, String(size));
});

test('backups are listed newest first, ties by name descending', () => {
  const list = [
    { name: 'db-2025-01-01.json', modified: '2025-01-01T10:00:00' },
    { name: 'db-2025-01-03-a-100000.json', modified: '2025-01-03T10:00:00' },
    { name: 'db-2025-01-03-b-100000.json', modified: '2025-01-03T10:00:00' },
    { name: 'db-2025-01-02.json', modified: '2025-01-02T10:00:00' },
  ];
  assert.deepEqual(sortBackups(list).map((b) => b.name), [
    'db-2025-01-03-b-100000.json', 'db-2025-01-03-a-100000.json', 'db-2025-01-02.json', 'db-2025-01-01.json',
  ]);
  assert.deepEqual(sortBackups(null), []);
});

test('the full export holds every business found here and leaves out the missing one', () => {
  const own = makeBusiness({ id: 'b2', settings: { business: { name: 'Own Folder' } } });
  const gone = makeBusiness({ id: 'b3', settings: { business: { name: 'Gone' } } });
  const s = makeDataFile([makeBusiness({ id: 'b1', settings: { business: { name: 'Main' } } }), own, gone], {
    settings: {
      order: ['b1', 'b2', 'b3'],
      locations: { b2: { name: 'Own Folder', paths: { PC: '/x' } }, b3: { name: 'Gone', paths: { PC: '/y' } } },
    },
    meta: { rev: 'r1' },
  });
  const out = exportStore(s, new Set(['b3']));
  assert.deepEqual(Object.keys(out), ['version', 'settings', 'businesses', 'meta']);
  assert.deepEqual(out.businesses.map((b) => b.id), ['b1', 'b2']);
  assert.equal(out.businesses[1], own);
  assert.equal(s.businesses.length, 3, 'the store itself is left as it was');
});

test('the clients sheet lists every business\'s clients under the business name, notes included', () => {
  const ann = makeClient({ id: 'c1', name: 'Ann', notes: 'pays late', taxId: 'T1' });
  const s = makeDataFile(
    [
      makeBusiness({ id: 'b1', settings: { business: { name: 'Acme' } }, clients: [ann, makeClient({ id: 'c2', name: 'Bob' })] }),
      makeBusiness({ id: 'b2', settings: { business: { name: '' } }, clients: [makeClient({ id: 'c3', name: 'Cy' })] }),
    ],
    { meta: null },
  );
  assert.deepEqual(clientRows(s), [
    ['Business', 'Name', 'Contact', 'Email', 'Phone', 'Tax ID', 'Address', 'Notes'],
    ['Acme', 'Ann', '', '', '', 'T1', '', 'pays late'],
    ['Acme', 'Bob', '', '', '', '', '', ''],
    ['Untitled business', 'Cy', '', '', '', '', '', ''],
  ]);
});

test('an import is a whole data set, one business (the older format included), or no backup', () => {
  const whole = readImport({ businesses: [{ id: 'x', settings: {} }, { id: 'y' }] });
  assert.equal(whole.kind, 'store');
  assert.equal(whole.count, 2);
  assert.equal(whole.store.version, 2);

  // A data file of the older format: one business at the top level, with a version key.
  const old = readImport({ version: 1, settings: { business: { name: 'Old Co' } }, clients: [], invoices: [makeInvoice()] });
  assert.equal(old.kind, 'business');
  assert.equal(old.hadId, false);
  assert.equal(old.business.settings.business.name, 'Old Co');
  assert.equal(old.business.version, undefined);
  assert.deepEqual(old.business.credits, []);
  assert.ok(old.business.id);

  assert.equal(readImport({ id: 'b9', settings: {}, invoices: [] }).hadId, true);

  const refused = [null, [], 'text', { settings: {} }, { settings: null, invoices: [] }, { settings: {}, invoices: {} }, { invoices: [] }];
  for (const raw of refused) assert.equal(readImport(raw), null, JSON.stringify(raw));
});

test('a file that reads as a backup but cannot be right is refused for import and restore, untouched', () => {
  const biz = () => makeBusiness({ id: 'b1' });
  const rows = [
    // [what, file, the refusal's words]
    ['no business', { version: 2, settings: {}, businesses: [] }, /holds no business/],
    ['no business, but locations', { settings: { locations: { b9: { name: 'X' } } }, businesses: [] }, /holds no business/],
    ['a business that is no record', { businesses: [biz(), null] }, /Business 2 .* not a business record/],
    ['a business that is a list', { businesses: [[biz()]] }, /Business 1 .* not a business record/],
    ['a business without an id', { businesses: [biz(), { ...biz(), id: undefined }] }, /Business 2 .* has no id/],
    ['a business with an empty id', { businesses: [{ ...biz(), id: '' }] }, /Business 1 .* has no id/],
    ['a business with a number for an id', { businesses: [{ ...biz(), id: 7 }] }, /Business 1 .* has no id/],
    ['a newer data set', { version: 3, settings: {}, businesses: [biz()] }, /made by a newer version of Invoicing \(file version 3\)/],
    ['a newer single business', { version: 4, id: 'b1', settings: {}, invoices: [] }, /made by a newer version of Invoicing/],
    ['a newer file of no known shape', { version: 3 }, /made by a newer version of Invoicing/],
  ];
  for (const [what, file, words] of rows) {
    const bytes = JSON.stringify(file);
    for (const read of [readImport, checkedBackup]) {
      assert.throws(() => read(file), (err) => isRefusal(err) && words.test(err.message), `${read.name}: ${what}`);
      assert.equal(JSON.stringify(file), bytes, `${read.name} leaves the file as it was: ${what}`);
    }
  }
  // Not a backup at all: an import says so, a restore refuses it as holding no business.
  for (const file of [{}, { clients: [] }, { settings: {}, invoices: {} }]) {
    assert.equal(readImport(file), null, JSON.stringify(file));
    assert.throws(() => checkedBackup(file), /holds no business/, JSON.stringify(file));
  }
  // A failure that is no refusal (a broken file, say) is not taken for one.
  assert.equal(isRefusal(new SyntaxError('Unexpected token')), false);
});

test('a backup to restore may be a data set or a data file of the older format', () => {
  const set = checkedBackup({ settings: {}, businesses: [makeBusiness({ id: 'b1' })] });
  assert.deepEqual(set.businesses.map((b) => b.id), ['b1']);
  const old = checkedBackup({ version: 1, settings: { business: { name: 'Old Co' } }, invoices: [makeInvoice({ id: 'i1' })] });
  assert.equal(old.version, 2);
  assert.deepEqual(old.businesses.map((b) => b.invoices.map((i) => i.id)), [['i1']]);
});

test('an imported business replaces the one with its id, else the first of its name, else it is added', () => {
  const a = makeBusiness({ id: 'a', settings: { business: { name: 'Acme' } } });
  const b = makeBusiness({ id: 'b', settings: { business: { name: 'Beta' } } });
  const s = makeDataFile([a, b, makeBusiness({ id: 'c', settings: { business: { name: 'Beta' } } })], { meta: null });
  const rows = [
    [{ id: 'b', name: 'Renamed' }, true, b],
    [{ id: 'zz', name: 'Acme' }, true, null], // an id that names nobody adds, even with a known name
    [{ name: 'Beta' }, false, b],
    [{ name: 'Gamma' }, false, null],
  ];
  for (const [rec, hadId, want] of rows) {
    const imp = normalize({ ...(rec.id ? { id: rec.id } : {}), settings: { business: { name: rec.name } } });
    assert.equal(importTarget(s, imp, hadId), want, JSON.stringify(rec));
  }

  const incoming = normalize({ settings: { business: { name: 'Beta' } }, invoices: [makeInvoice()] });
  placeImport(s, incoming, b);
  assert.deepEqual(s.businesses.map((x) => x.id), ['a', 'b', 'c']);
  assert.equal(s.businesses[1], incoming);
  assert.equal(s.settings.activeBusiness, 'b');

  const added = normalize({ id: 'n', settings: { business: { name: 'New' } } });
  placeImport(s, added, null);
  assert.deepEqual(s.businesses.map((x) => x.id), ['a', 'b', 'c', 'n']);
  assert.equal(s.settings.activeBusiness, 'n');
});

test('a business-folder backup restored keeps the business\'s id', () => {
  const backup = makeFolderFile(makeBusiness({ id: 'old-id', settings: { business: { name: 'Acme' } } }), { meta: null });
  restoredFor(backup, 'b1');
  assert.deepEqual(backup.businesses.map((b) => b.id), ['b1']);
  assert.equal(backup.settings.activeBusiness, 'b1');
});

test('"Backups of" is offered only beside a business kept in a folder of its own that was read here', async () => {
  const { state } = await import('../js/foundation/state.js');
  const { backupsColumnsHTML } = await import('../js/screens/settings/backups.js');
  const own = makeBusiness({ id: 'f1', settings: { business: { name: 'Folder <Co>' } } });
  const lost = makeBusiness({ id: 'g1', settings: { business: { name: 'Lost' } } });
  state.store = makeDataFile([makeBusiness({ id: 'm1', settings: { business: { name: 'Main' } } }), own, lost], {
    settings: {
      order: ['m1', 'f1', 'g1'],
      locations: { f1: { name: 'Folder <Co>', paths: { PC: '/f' } }, g1: { name: 'Lost', paths: { PC: '/g' } } },
    },
    meta: null,
  });
  state.units = { main: { folder: null }, f1: { folder: '/f' } };
  const out = String(backupsColumnsHTML());
  assert.deepEqual([...out.matchAll(/<option value="([^"]*)"[^>]*>([^<]*)</g)].map((m) => [m[1], m[2]]), [
    ['main', 'Main data folder'],
    ['f1', 'Folder &lt;Co&gt; (its own folder)'],
  ]);
  state.units = { main: { folder: null } };
  assert.doesNotMatch(String(backupsColumnsHTML()), /Backups of/);
});
