// The save pipeline's guards, with a fake disk and just enough of a document: a remote check
// must never replace a change it did not see, writes never overlap, and writeStore never writes
// a placeholder into a business folder.
import { test, before, after, beforeEach, mock } from 'node:test';
import assert from 'node:assert/strict';
import { state } from '../js/foundation/state.js';
import { setRouter } from '../js/foundation/shell.js';
import { readAll, isMissing } from '../js/foundation/store.js';
import { adoptAll } from '../js/sync/files.js';
import { fakeDisk, resetState } from './fake-disk.mjs';
import { makeBusiness, makeDataFile, makeFolderFile } from './factories.mjs';

function fakeElement() {
  const classes = new Set();
  return {
    textContent: '',
    innerHTML: '',
    classList: {
      add: (c) => classes.add(c),
      remove: (c) => classes.delete(c),
      toggle: (c, on) => (on ? classes.add(c) : classes.delete(c)),
      contains: (c) => classes.has(c),
    },
    addEventListener() {},
    removeEventListener() {},
  };
}

const elements = new Map();
let routed = 0;
let saveMod;

before(async () => {
  globalThis.document = {
    visibilityState: 'visible',
    getElementById(id) {
      if (!elements.has(id)) elements.set(id, fakeElement());
      return elements.get(id);
    },
  };
  globalThis.location = { hash: '#/dashboard' };
  globalThis.window = { scrollTo() {}, addEventListener() {} };
  document.getElementById('modal').classList.add('hidden');
  setRouter(() => routed++);
  saveMod = await import('../js/sync/files.js');
  // The save delay and the notice's time run on a mock clock: tests call flushSave where they
  // need a write, and no test waits for a notice to go away.
  mock.timers.enable({ apis: ['setTimeout'] });
});

after(() => mock.timers.reset());

let disk;
beforeEach(() => {
  resetState();
  routed = 0;
  location.hash = '#/dashboard';
  document.getElementById('toast').textContent = '';
});

async function start(files) {
  disk = fakeDisk(files);
  adoptAll(await readAll());
  disk.log.length = 0;
}

const names = (list) => list.map((c) => c.name);
const saveLine = () => document.getElementById('saveState');

test('a change made while the remote check is reading is not replaced by what it read', async () => {
  const { save, flushSave, checkRemote } = saveMod;
  await start({ '': makeDataFile([makeBusiness({ clients: [{ id: 'a', name: 'Ann' }] })]) });
  disk.other('', (c) => c.businesses[0].clients.push({ id: 'b', name: 'Bob' }));
  disk.afterRead = () => {
    disk.afterRead = null;
    state.db.clients.push({ id: 'c', name: 'Cy' });
    save();
  };
  await checkRemote();
  assert.deepEqual(names(state.db.clients), ['Ann', 'Cy']);
  assert.equal(routed, 0);
  await flushSave();
  assert.deepEqual(names(state.db.clients), ['Ann', 'Cy', 'Bob']);
  assert.deepEqual(names(disk.json().businesses[0].clients), ['Ann', 'Cy', 'Bob']);
  assert.equal(saveLine().textContent, 'All changes saved');
});

test('after a failed write the remote check keeps the unsaved change; the next write merges', async () => {
  const { save, flushSave, checkRemote } = saveMod;
  await start({ '': makeDataFile([makeBusiness({ clients: [{ id: 'a', name: 'Ann' }] })]) });
  disk.beforeWrite = () => {
    throw new TypeError('Failed to fetch');
  };
  state.db.clients[0].name = 'Anna';
  save();
  await flushSave();
  assert.equal(saveLine().textContent, 'Save failed: Failed to fetch');
  assert.ok(saveLine().classList.contains('err'));

  disk.other('', (c) => c.businesses[0].clients.push({ id: 'b', name: 'Bob' }));
  await checkRemote();
  assert.deepEqual(names(state.db.clients), ['Anna']);

  disk.beforeWrite = null;
  save();
  assert.ok(!saveLine().classList.contains('err'));
  await flushSave();
  assert.deepEqual(names(disk.json().businesses[0].clients), ['Anna', 'Bob']);
  assert.deepEqual(names(state.db.clients), ['Anna', 'Bob']);
  assert.equal(saveLine().textContent, 'All changes saved');
});

test('the remote check adopts another computer\'s file with a toast, and stays away while editing', async () => {
  const { checkRemote } = saveMod;
  await start({ '': makeDataFile([makeBusiness()]) });
  disk.other('', (c) => c.businesses[0].clients.push({ id: 'b', name: 'Bob' }), 'Laptop');

  location.hash = '#/invoices/new';
  await checkRemote();
  assert.deepEqual(disk.reads(), []);

  location.hash = '#/clients';
  await checkRemote();
  assert.deepEqual(names(state.db.clients), ['Bob']);
  assert.equal(routed, 1);
  assert.equal(document.getElementById('toast').textContent, 'Updated with changes from Laptop');

  // Nothing new: no redraw.
  await checkRemote();
  assert.equal(routed, 1);

  // A newer file written by this computer (say, by another window) redraws without a toast.
  document.getElementById('toast').textContent = '';
  disk.other('', (c) => c.businesses[0].clients.push({ id: 'c', name: 'Cy' }), 'This PC');
  await checkRemote();
  assert.equal(routed, 2);
  assert.equal(document.getElementById('toast').textContent, '');
});

test('writes run one at a time; a change during a write gives a second write after it', async () => {
  const { save, flushSave, writeNow } = saveMod;
  await start({ '': makeDataFile([makeBusiness()]) });
  let inFlight = 0;
  let most = 0;
  let changedDuringWrite = false;
  disk.beforeWrite = () => {
    inFlight++;
    most = Math.max(most, inFlight);
    if (!changedDuringWrite) {
      changedDuringWrite = true;
      state.db.clients.push({ id: 'late', name: 'Late' });
      save();
    }
    return Promise.resolve().then(() => inFlight--);
  };
  state.db.clients.push({ id: 'a', name: 'Ann' });
  const first = writeNow();
  const second = writeNow();
  await Promise.all([first, second]);
  await flushSave();
  assert.equal(most, 1);
  assert.deepEqual(names(disk.json().businesses[0].clients), ['Ann', 'Late']);
  assert.equal(disk.writes().length, 2);
  // Nothing pending: returns without a write.
  await flushSave();
  assert.equal(disk.writes().length, 2);
});

test('writeStore never writes a placeholder copy into a folder that has become readable since', async () => {
  const { writeStore, checkRemote } = saveMod;
  const files = {
    '': makeDataFile(
      [makeBusiness()],
      { settings: { locations: { f: { name: 'Studio', paths: { 'This PC': '/f' } } } } },
    ),
  };
  await start(files);
  assert.ok(isMissing(state.store.businesses[1]));
  const earlier = structuredClone(state.store); // holds the placeholder

  disk.put(
    '/f',
    makeFolderFile(makeBusiness({
      id: 'f',
      settings: { business: { name: 'Studio Ltd' } },
      clients: [{ id: 'x', name: 'Real' }],
    })),
  );
  await checkRemote();
  assert.ok(!isMissing(state.store.businesses[1]));
  state.store.settings.activeBusiness = 'f';
  state.db = state.store.businesses[1];

  earlier.businesses[0].clients.push({ id: 'n', name: 'New' });
  disk.log.length = 0;
  await writeStore(earlier);
  assert.deepEqual(disk.writes(), ['']);
  assert.deepEqual(names(disk.json('/f').businesses[0].clients), ['Real']);
  // Reloaded: the real business is back, and the user stays on it.
  assert.equal(state.db.id, 'f');
  assert.deepEqual(names(state.db.clients), ['Real']);
  assert.deepEqual(names(state.store.businesses[0].clients), ['New']);
});

test('load failure puts up the card and fails', async () => {
  const { load } = saveMod;
  disk = fakeDisk({ '': '{"version":' });
  await assert.rejects(load());
  const view = document.getElementById('view').innerHTML;
  assert.match(view, /^<div class="card empty">Could not load your data\. /);
});

test('a main data file that has vanished is not adopted as an empty store', async () => {
  const { checkRemote } = saveMod;
  await start({ '': makeDataFile([makeBusiness({ clients: [{ id: 'a', name: 'Ann' }] })]) });
  disk.files.delete('');
  await checkRemote();
  assert.deepEqual(names(state.db.clients), ['Ann']);
  assert.equal(routed, 0);
});

test('a change pending as the window closes during a write goes out against the revision that write lands with', async () => {
  const { save, writeNow, startSaveListeners } = saveMod;
  await start({ '': makeDataFile([makeBusiness()]) });
  const listeners = {};
  const { addEventListener } = window;
  const { setInterval: realInterval } = globalThis;
  window.addEventListener = (name, fn) => (listeners[name] = fn);
  globalThis.setInterval = () => 0; // no remote check keeps the test process alive
  try {
    startSaveListeners();
  } finally {
    window.addEventListener = addEventListener;
    globalThis.setInterval = realInterval;
  }
  const beacons = [];
  const sendBeacon = (url, blob) => beacons.push({ url, blob }) > 0;
  Object.defineProperty(globalThis, 'navigator', { value: { sendBeacon }, configurable: true, writable: true });

  // The first write is on its way when the user adds Bob and closes the window at once.
  disk.beforeWrite = () => {
    disk.beforeWrite = null;
    state.db.clients.push({ id: 'b', name: 'Bob' });
    save();
    listeners.pagehide();
  };
  state.db.clients.push({ id: 'a', name: 'Ann' });
  await writeNow();

  assert.equal(beacons.length, 1);
  const base = new URL(beacons[0].url, 'http://127.0.0.1/').searchParams.get('base');
  // The host keeps the beacon's content only while the file still has the revision it names.
  assert.equal(base, disk.json().meta.rev);
  const sent = JSON.parse(await beacons[0].blob.text());
  assert.deepEqual(names(sent.businesses[0].clients), ['Ann', 'Bob']);
});
