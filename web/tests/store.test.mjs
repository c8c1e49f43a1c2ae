// Locations, the assembly of all data files into one store and its split back into files.
import { test, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import {
  providerOf, joinPath, cloudRootFor, makeLocation, resolveLocation, describeLocation, splitStore, readAll,
  signature, isMissing, isPlaceholder, bizName, revOf, useStore,
} from '../js/foundation/store.js';
import { adoptAll } from '../js/sync/files.js';
import { state } from '../js/foundation/state.js';
import { fakeDisk, resetState } from './fake-disk.mjs';
import { makeBusiness, makeDataFile, makeFolderFile } from './factories.mjs';

beforeEach(() => resetState());

test('providerOf', () => {
  const rows = [
    ['C:\\Users\\ann\\Library\\Mobile Documents\\com~apple~CloudDocs', 'iCloud Drive'],
    ['C:\\Users\\ann\\iCloudDrive\\Invoicing', 'iCloud Drive'],
    ['G:\\My Drive\\Invoicing', 'Google Drive'],
    ['/Users/ann/GoogleDrive/x', 'Google Drive'],
    ['C:\\Users\\ann\\OneDrive - Contoso\\Invoicing', 'OneDrive'],
    ['/home/ann/dropbox/inv', 'Dropbox'],
    ['C:\\Users\\ann\\Box\\Invoicing', 'Box'],
    ['/Users/ann/Box-Box/Invoicing', 'Box'],
    ['C:\\Users\\ann\\Box Sync', 'Box'],
    ['C:\\Users\\ann\\Boxes', ''],
    ['C:\\Users\\ann\\Box', ''],
    // Order matters: a Dropbox folder inside OneDrive counts as OneDrive.
    ['C:\\OneDrive\\Dropbox', 'OneDrive'],
    ['C:\\Users\\ann\\Documents', ''],
    [null, ''],
    [undefined, ''],
  ];
  for (const [path, want] of rows) assert.equal(providerOf(path), want, String(path));
});

test('joinPath', () => {
  const rows = [
    ['C:\\Users\\ann\\OneDrive', 'Invoicing/Shop', 'C:\\Users\\ann\\OneDrive\\Invoicing\\Shop'],
    ['C:\\Users\\ann\\OneDrive\\', 'a\\b', 'C:\\Users\\ann\\OneDrive\\a\\b'],
    ['/Users/ann/Dropbox/', 'a/b', '/Users/ann/Dropbox/a/b'],
    ['C:/mixed\\root', 'a', 'C:/mixed\\root/a'],
    ['/root', 'a//b/', '/root/a/b'],
  ];
  for (const [root, rel, want] of rows) assert.equal(joinPath(root, rel), want, `${root} + ${rel}`);
});

const laptop = {
  device: 'Laptop',
  cloudFolders: [
    { name: 'OneDrive', path: 'C:\\Users\\ann\\OneDrive', root: 'C:\\Users\\ann\\OneDrive' },
    { name: 'Google Drive', path: 'G:\\My Drive', root: 'G:\\My Drive' },
  ],
};
const desktop = {
  device: 'Desktop',
  cloudFolders: [{ name: 'Google Drive', path: '/Volumes/GoogleDrive/My Drive', root: '/Volumes/GoogleDrive/My Drive/' }],
};

test('cloudRootFor: inside a root, never the root itself, whatever case and slashes', () => {
  state.syncInfo = laptop;
  assert.equal(cloudRootFor('g:/my drive/Invoicing/Shop').name, 'Google Drive');
  assert.equal(cloudRootFor('C:\\Users\\ann\\OneDrive\\Shop').name, 'OneDrive');
  assert.equal(cloudRootFor('C:\\Users\\ann\\OneDrive'), null);
  assert.equal(cloudRootFor('C:\\Users\\ann\\OneDriveOther\\x'), null);
});

test('a location made inside a cloud drive resolves on another computer under its own root', () => {
  state.syncInfo = laptop;
  const loc = makeLocation('G:\\My Drive\\Invoicing\\Shop', 'Shop');
  assert.deepEqual(loc, {
    name: 'Shop', paths: { Laptop: 'G:\\My Drive\\Invoicing\\Shop' }, kind: 'Google Drive', rel: 'Invoicing/Shop',
  });
  assert.equal(resolveLocation(loc), 'G:\\My Drive\\Invoicing\\Shop');
  assert.equal(describeLocation(loc), 'Google Drive › Invoicing/Shop');

  state.syncInfo = desktop;
  assert.equal(resolveLocation(loc), '/Volumes/GoogleDrive/My Drive/Invoicing/Shop');
  // A path recorded for this computer wins over the drive.
  loc.paths.Desktop = '/elsewhere/Shop';
  assert.equal(resolveLocation(loc), '/elsewhere/Shop');
});

test('a location outside any drive resolves to the other computer\'s path, or to nothing', () => {
  state.syncInfo = laptop;
  const loc = makeLocation('D:\\Books\\Shop', 'Shop');
  assert.deepEqual(loc, { name: 'Shop', paths: { Laptop: 'D:\\Books\\Shop' } });
  state.syncInfo = desktop;
  assert.equal(resolveLocation(loc), 'D:\\Books\\Shop');
  assert.equal(describeLocation(loc), 'D:\\Books\\Shop');
  assert.equal(resolveLocation(null), null);
  assert.equal(resolveLocation({ name: 'x', paths: {} }), null);
  assert.equal(describeLocation({ name: 'x', paths: {} }), 'Unknown folder');
  // A drive kind this computer has no folder for falls back to the recorded path.
  assert.equal(resolveLocation({ name: 'x', paths: { Laptop: '/a' }, kind: 'Dropbox', rel: 'a' }), '/a');
});

test('before the host answers, resolution knows only the default device name', () => {
  state.syncInfo = null;
  const loc = { name: 'x', paths: { Laptop: '/l', 'This computer': '/here' }, kind: 'OneDrive', rel: 'x' };
  assert.equal(resolveLocation(loc), '/here');
});

test('splitStore: main file with order and folder-less businesses, one file per found folder', () => {
  const a = makeBusiness({ id: 'a', settings: { business: { name: 'A' } } });
  const b = makeBusiness({ id: 'b', settings: { business: { name: 'B' } } });
  const c = makeBusiness({ id: 'c', settings: { business: { name: 'C' } } });
  const s = {
    version: 2,
    settings: { activeBusiness: 'a', locations: { b: { name: 'B', paths: {} }, c: { name: 'C', paths: {} } } },
    businesses: [b, a, c],
  };
  state.missingIds = new Set(['c']);
  const parts = splitStore(s);
  assert.deepEqual(parts.map((p) => p.key), ['main', 'b']);
  const main = parts[0].content;
  assert.deepEqual(Object.keys(main), ['version', 'settings', 'businesses']);
  assert.deepEqual(main.settings.order, ['b', 'a', 'c']);
  assert.equal(main.businesses[0], a, 'the record itself, not a copy');
  assert.equal(main.businesses.length, 1);
  assert.equal(s.settings.order, undefined, 'the store settings are copied, not changed');
  assert.deepEqual(parts[1].content, { version: 2, settings: { activeBusiness: 'b', businessFolder: true }, businesses: [b] });
});

async function readFrom(files, syncInfo) {
  fakeDisk(files);
  if (syncInfo) state.syncInfo = syncInfo;
  return readAll();
}

test('adoptAll orders businesses by settings.order, unlisted ones last in their own order', async () => {
  const r = await readFrom({
    '': makeDataFile(
      [
        makeBusiness({ id: 'a', settings: { business: { name: 'A' } } }),
        makeBusiness({ id: 'x', settings: { business: { name: 'X' } } }),
        makeBusiness({ id: 'b', settings: { business: { name: 'B' } } }),
        makeBusiness({ id: 'y', settings: { business: { name: 'Y' } } }),
      ],
      { settings: { order: ['b', 'f', 'a'], locations: { f: { name: 'F', paths: { 'This PC': '/f' } } } } },
    ),
    '/f': makeFolderFile(makeBusiness({ id: 'f', settings: { business: { name: 'F' } } })),
  });
  adoptAll(r);
  assert.deepEqual(state.store.businesses.map((b) => b.id), ['b', 'f', 'a', 'x', 'y']);
  assert.equal(state.units.f.folder, '/f');
  assert.equal(state.units.f.base.meta.rev, 'f0');
  assert.equal(state.units.main.base.businesses.length, 4, 'the main base holds only the file\'s businesses');
});

test('a missing folder gives a placeholder named after the location; a readable one later takes its place', async () => {
  const files = {
    '': makeDataFile(
      [makeBusiness({ id: 'a', settings: { business: { name: 'A' } } })],
      { settings: { locations: { f: { name: 'Studio', paths: { 'This PC': '/f' } } }, order: ['f', 'a'] } },
    ),
  };
  adoptAll(await readFrom(files));
  const ph = state.store.businesses[0];
  assert.equal(ph.id, 'f');
  assert.equal(bizName(ph), 'Studio');
  assert.ok(isMissing(ph));
  assert.ok(isPlaceholder(ph));
  assert.ok(isPlaceholder(structuredClone(ph)), 'a copy is still recognised');
  assert.equal(state.db.id, 'a', 'the first business that is not missing is worked on');
  assert.deepEqual(ph.clients, []);
  const missingSig = state.loadedSig;

  files['/f'] = makeFolderFile(makeBusiness({
    id: 'f',
    settings: { business: { name: 'Studio Ltd' } },
    clients: [{ id: 'c1', name: 'C' }],
  }));
  const r = await readFrom(files);
  assert.notEqual(signature(r), missingSig);
  adoptAll(r);
  const real = state.store.businesses[0];
  assert.equal(bizName(real), 'Studio Ltd');
  assert.ok(!isMissing(real));
  assert.ok(!isPlaceholder(real));
});

test('a business folder file whose business has another id gives its first business the location id', async () => {
  adoptAll(
    await readFrom({
      '': makeDataFile(
        [makeBusiness({ id: 'a', settings: { business: { name: 'A' } } })],
        { settings: { locations: { f: { name: 'F', paths: { 'This PC': '/f' } } } } },
      ),
      '/f': makeFolderFile(makeBusiness({ id: 'other', settings: { business: { name: 'Moved' } } })),
    }),
  );
  assert.deepEqual(state.store.businesses.map((b) => [b.id, bizName(b)]), [['a', 'A'], ['f', 'Moved']]);
});

test('a folder whose file does not parse counts as missing; an unreadable main file fails the read', async () => {
  const r = await readFrom({
    '': makeDataFile(
      [makeBusiness({ id: 'a', settings: { business: { name: 'A' } } })],
      { settings: { locations: { f: { name: 'F', paths: { 'This PC': '/f' } } } } },
    ),
    '/f': '{"version":2,',
  });
  assert.deepEqual([...r.missing], ['f']);
  await assert.rejects(readFrom({ '': '{"version":' }));
});

test('the business being worked on stays so after a read; a stored choice of nothing gets the first found', async () => {
  const files = {
    '': makeDataFile(
      [
        makeBusiness({ id: 'a', settings: { business: { name: 'A' } } }),
        makeBusiness({ id: 'b', settings: { business: { name: 'B' } } }),
      ],
      { settings: { activeBusiness: 'a' } },
    ),
  };
  adoptAll(await readFrom(files));
  assert.equal(state.db.id, 'a');
  state.store.settings.activeBusiness = 'b';
  useStore(state.store);
  adoptAll(await readFrom(files)); // the file still says "a"
  assert.equal(state.db.id, 'b');
  assert.equal(state.store.settings.activeBusiness, 'b');

  resetState();
  adoptAll(
    await readFrom({
      '': makeDataFile(
        [],
        { settings: { activeBusiness: 'gone', locations: { m: { name: 'M', paths: {} }, f: { name: 'F', paths: { 'This PC': '/f' } } } } },
      ),
      '/f': makeFolderFile(makeBusiness({ id: 'f', settings: { business: { name: 'F' } } })),
    }),
  );
  assert.equal(state.db.id, 'f');
});

test('signature: equal for unchanged files, changed by a new revision or a folder that became readable', async () => {
  const files = {
    '': makeDataFile(
      [makeBusiness({ id: 'a', settings: { business: { name: 'A' } } })],
      { settings: { locations: { f: { name: 'F', paths: { 'This PC': '/f' } }, g: { name: 'G', paths: {} } } } },
    ),
    '/f': makeFolderFile(makeBusiness({ id: 'f', settings: { business: { name: 'F' } } })),
  };
  const s1 = signature(await readFrom(files));
  assert.equal(signature(await readFrom(files)), s1);
  assert.equal(s1, JSON.stringify(['r0', [['f', 'f0']], ['g']]));
  files['/f'] = makeFolderFile(
    makeBusiness({ id: 'f', settings: { business: { name: 'F' } } }),
    { meta: { rev: 'f1' } },
  );
  assert.notEqual(signature(await readFrom(files)), s1);
});

test('revOf', () => {
  assert.equal(revOf(null), '');
  assert.equal(revOf({}), '');
  assert.equal(revOf({ meta: { rev: 'x' } }), 'x');
});

test('business folders are found with the device information that arrives after the main file', async () => {
  // At start-up the device information is asked for beside the main file; until it answers
  // only the default name is known, under which this computer's own path is not found.
  const disk = fakeDisk({
    '': makeDataFile([makeBusiness({ id: 'a', settings: { business: { name: 'A' } } })], {
      settings: {
        locations: { f: { name: 'Studio', paths: { 'Other PC': '/elsewhere/f', 'This PC': '/f' } } },
      },
    }),
    '/f': makeFolderFile(makeBusiness({ id: 'f', settings: { business: { name: 'Studio' } } })),
  });
  state.syncInfo = { device: 'This computer' };
  let answer;
  const device = new Promise((resolve) => (answer = resolve));
  disk.afterRead = (folder) => {
    if (folder !== '') return;
    setTimeout(() => {
      state.syncInfo = { device: 'This PC', cloudFolders: [] };
      answer();
    }, 5);
  };
  adoptAll(await readAll(device));
  assert.deepEqual(disk.reads(), ['', '/f']);
  assert.ok(!isMissing(state.store.businesses.find((b) => b.id === 'f')));
  assert.equal(state.units.f.folder, '/f');
});
