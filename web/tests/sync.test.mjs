// The three-way merge and the write of all data files, against a fake disk that plays the host
// (with its compare-and-swap) and lets a test act as the other computer.
import { test, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { merge3, mergeStores, stamp } from '../js/sync/sync.js';
import { withoutMeta } from '../js/sync/bases.js';
import { adoptAll, writeParts } from '../js/sync/files.js';
import { describeFindings } from '../js/sync/mergeNotice.js';
import { normalizeStore } from '../js/foundation/schema.js';
import { readAll, isMissing } from '../js/foundation/store.js';
import { state } from '../js/foundation/state.js';
import { fakeDisk, resetState } from './fake-disk.mjs';
import {
  makeBusiness, makeClient, makeCreditPayment, makeDataFile, makeEstimate, makeFolderFile, makePayment, invoiceOf, creditOf,
  rng,
} from './factories.mjs';
import { pacing } from '../js/foundation/stepwise.js';

const names = (list) => list.map((c) => c.name);

test('merge3 keeps what each side changed; ours wins where both changed', () => {
  const inv = { id: 'i1', number: 'INV-0001', notes: '', payments: [] };
  const pay = { id: 'p1', amount: 50 };
  const rows = [
    // [what, base, ours, theirs, expected]
    ['rename on one side, add on the other',
      [makeClient({ id: 'a', name: 'Ann' })], [makeClient({ id: 'a', name: 'Anna' })], [makeClient({ id: 'a', name: 'Ann' }), makeClient({ id: 'b', name: 'Bob' })],
      [makeClient({ id: 'a', name: 'Anna' }), makeClient({ id: 'b', name: 'Bob' })]],
    ['notes here, a payment there',
      [inv], [{ ...inv, notes: 'Thanks' }], [{ ...inv, payments: [pay] }],
      [{ ...inv, notes: 'Thanks', payments: [pay] }]],
    ['deleted here, untouched there: gone',
      [makeClient({ id: 'a', name: 'A' }), makeClient({ id: 'b', name: 'B' })], [makeClient({ id: 'a', name: 'A' })], [makeClient({ id: 'a', name: 'A' }), makeClient({ id: 'b', name: 'B' })],
      [makeClient({ id: 'a', name: 'A' })]],
    ['deleted here, changed there: survives with their change',
      [makeClient({ id: 'a', name: 'A' }), makeClient({ id: 'b', name: 'B' })], [makeClient({ id: 'a', name: 'A' })], [makeClient({ id: 'a', name: 'A' }), makeClient({ id: 'b', name: 'B2' })],
      [makeClient({ id: 'a', name: 'A' }), makeClient({ id: 'b', name: 'B2' })]],
    ['deleted there, changed here: survives with our change',
      [makeClient({ id: 'a', name: 'A' }), makeClient({ id: 'b', name: 'B' })], [makeClient({ id: 'a', name: 'A' }), makeClient({ id: 'b', name: 'B2' })], [makeClient({ id: 'a', name: 'A' })],
      [makeClient({ id: 'a', name: 'A' }), makeClient({ id: 'b', name: 'B2' })]],
    ['each side deletes another record',
      [makeClient({ id: 'a', name: 'A' }), makeClient({ id: 'b', name: 'B' }), makeClient({ id: 'c', name: 'C' })], [makeClient({ id: 'a', name: 'A' }), makeClient({ id: 'c', name: 'C' })],
      [makeClient({ id: 'a', name: 'A' }), makeClient({ id: 'b', name: 'B' })], [makeClient({ id: 'a', name: 'A' })]],
    ['taxRate changed on both sides: ours', { taxRate: 0 }, { taxRate: 10 }, { taxRate: 15 }, { taxRate: 10 }],
    ['order changed on both sides: ours as a whole',
      { order: ['a', 'b', 'c'] }, { order: ['c', 'a', 'b'] }, { order: ['b', 'a', 'c', 'd'] }, { order: ['c', 'a', 'b'] }],
    ['equal numbers, different ids: both kept',
      [], [{ id: 'x', number: 'INV-0005' }], [{ id: 'y', number: 'INV-0005' }],
      [{ id: 'x', number: 'INV-0005' }, { id: 'y', number: 'INV-0005' }]],
    ['the same recurring copy made on both sides: one record',
      [{ id: 't' }], [{ id: 't' }, { id: 't-2024-02-01', number: 'INV-0007' }],
      [{ id: 't' }, { id: 't-2024-02-01', number: 'INV-0009' }], [{ id: 't' }, { id: 't-2024-02-01', number: 'INV-0007' }]],
    ['no base: everything survives, ours wins on differences',
      undefined, { a: 1, list: [makeClient({ id: 'x', name: 'X1' })] }, { a: 2, b: 3, list: [makeClient({ id: 'x', name: 'X2' }), makeClient({ id: 'y', name: 'Y' })] },
      { a: 1, list: [makeClient({ id: 'x', name: 'X1' }), makeClient({ id: 'y', name: 'Y' })], b: 3 }],
    ['key deleted here and untouched there stays deleted', { a: 1, b: 2 }, { a: 1 }, { a: 1, b: 2 }, { a: 1 }],
    ['a list with an element without id is a plain value: ours',
      [makeClient({ id: 'a', name: 'A' })], [makeClient({ id: 'a', name: 'A' }), { name: 'no id' }], [makeClient({ id: 'a', name: 'A' }), makeClient({ id: 'b', name: 'B' })],
      [makeClient({ id: 'a', name: 'A' }), { name: 'no id' }]],
    ['object against a non-object: ours', { x: { y: 1 } }, { x: 5 }, { x: { y: 2 } }, { x: 5 }],
    ['only theirs changed: theirs', { n: 1 }, { n: 1 }, { n: 2, m: 1 }, { n: 2, m: 1 }],
  ];
  for (const [what, base, ours, theirs, expected] of rows) {
    assert.deepEqual(merge3(base, ours, theirs), expected, what);
  }
});

test('merge3 keeps key order: ours first, then keys only theirs has', () => {
  const out = merge3({ a: 1 }, { c: 1, a: 2 }, { a: 1, b: 5 });
  assert.deepEqual(Object.keys(out), ['c', 'a', 'b']);
});

test('merge3 carries a "__proto__" key from a file as an ordinary key', () => {
  const theirs = JSON.parse('{"a":1,"__proto__":{"polluted":true}}');
  const out = merge3({ a: 0 }, { a: 2 }, theirs);
  assert.equal(Object.getPrototypeOf(out), Object.prototype);
  assert.ok(Object.hasOwn(out, '__proto__'));
  assert.equal({}.polluted, undefined);
});

// --- randomised property ---------------------------------------------------------------

function randomSide(base, rand, tag) {
  const side = structuredClone(base);
  const log = { added: new Set(), deleted: new Set(), changed: new Set(), addedLines: [] };
  const ops = 1 + Math.floor(rand() * 6);
  for (let k = 0; k < ops; k++) {
    const r = rand();
    const baseIds = side.filter((c) => base.some((b) => b.id === c.id));
    if (r < 0.3) {
      const id = `${tag}${k}`;
      side.splice(Math.floor(rand() * (side.length + 1)), 0, { id, name: id, lines: [] });
      log.added.add(id);
    } else if (r < 0.5 && baseIds.length) {
      const victim = baseIds[Math.floor(rand() * baseIds.length)];
      if (log.changed.has(victim.id)) continue; // a side either changes a record or deletes it
      side.splice(side.indexOf(victim), 1);
      log.deleted.add(victim.id);
    } else if (baseIds.length) {
      const c = baseIds[Math.floor(rand() * baseIds.length)];
      if (r < 0.75) c.name = `${c.name}+${tag}`;
      else {
        const lineId = `${tag}l${k}`;
        c.lines.push({ id: lineId, q: k });
        log.addedLines.push([c.id, lineId]);
      }
      log.changed.add(c.id);
    }
  }
  return { side, log };
}

test('property: a merge never loses an addition and drops a record only for a clean deletion', () => {
  for (let seed = 1; seed <= 400; seed++) {
    const rand = rng(seed);
    const base = [];
    const n = Math.floor(rand() * 6);
    for (let i = 0; i < n; i++) {
      base.push({ id: `b${i}`, name: `B${i}`, lines: [{ id: `b${i}l`, q: 1 }] });
    }
    const o = randomSide(base, rand, 'o');
    const t = randomSide(base, rand, 't');
    const merged = merge3(structuredClone(base), o.side, t.side);
    const ids = new Set(merged.map((c) => c.id));
    const why = `seed ${seed}`;

    for (const id of [...o.log.added, ...t.log.added]) assert.ok(ids.has(id), `${why}: added ${id} lost`);
    for (const [cid, lid] of [...o.log.addedLines, ...t.log.addedLines]) {
      const c = merged.find((x) => x.id === cid);
      assert.ok(c && c.lines.some((l) => l.id === lid), `${why}: line ${lid} of ${cid} lost`);
    }
    for (const b of base) {
      const dropO = o.log.deleted.has(b.id);
      const dropT = t.log.deleted.has(b.id);
      const clean = (dropO && (dropT || !t.log.changed.has(b.id))) || (dropT && !o.log.changed.has(b.id));
      assert.equal(!ids.has(b.id), clean, `${why}: ${b.id} ${clean ? 'kept' : 'dropped'} wrongly`);
    }
    assert.equal(ids.size, merged.length, `${why}: duplicate ids`);
  }
});

// --- writeParts against the fake disk -------------------------------------------------

let disk;
beforeEach(() => resetState());

async function loadFrom(files) {
  disk = fakeDisk(files);
  adoptAll(await readAll());
  disk.log.length = 0;
}

const onDisk = (folder = '') => disk.json(folder);
const clientsOnDisk = (folder = '', i = 0) => names(onDisk(folder).businesses[i].clients);

test('writes our rename merged with the client the other computer added, and takes it into memory', async () => {
  await loadFrom({ '': makeDataFile([makeBusiness({ clients: [makeClient({ id: 'a', name: 'Ann' })] })]) });
  state.db.clients[0].name = 'Anna';
  disk.other('', (c) => c.businesses[0].clients.push(makeClient({ id: 'b', name: 'Bob' })));

  assert.equal(await writeParts(false), true);
  assert.deepEqual(clientsOnDisk(), ['Anna', 'Bob']);
  assert.deepEqual(names(state.db.clients), ['Anna', 'Bob']);
  assert.equal(onDisk().meta.savedBy, 'This PC');
  assert.equal(state.units.main.base.meta.rev, onDisk().meta.rev);
  assert.deepEqual(state.store.meta, onDisk().meta);
});

test('a file whose revision equals the base is overwritten without a merge', async () => {
  await loadFrom({ '': makeDataFile([makeBusiness({ clients: [makeClient({ id: 'a', name: 'Ann' })] })]) });
  // Same revision, other content: not a write by another computer as far as the sync can tell.
  const f = onDisk();
  f.businesses[0].clients.push(makeClient({ id: 'z', name: 'Zed' }));
  disk.put('', f);
  state.db.clients[0].name = 'Anna';

  assert.equal(await writeParts(false), false);
  assert.deepEqual(clientsOnDisk(), ['Anna']);
  assert.notEqual(onDisk().meta.rev, 'r0');
});

test('nothing changed since the last read or write: no file is read or written', async () => {
  const b2 = makeBusiness({ id: 'b2', settings: { business: { name: 'Studio' } } });
  await loadFrom({
    '': makeDataFile(
      [makeBusiness()],
      { settings: { locations: { b2: { name: 'Studio', paths: { 'This PC': '/f/b2' } } } } },
    ),
    '/f/b2': makeFolderFile(b2),
  });
  assert.equal(await writeParts(false), false);
  assert.deepEqual(disk.log, []);
  state.db.clients.push(makeClient({ id: 'c', name: 'Cy' }));
  await writeParts(false);
  assert.deepEqual(disk.writes(), ['']);
  disk.log.length = 0;
  await writeParts(false);
  assert.deepEqual(disk.log, []);
});

test('a business folder is written with its own file, the main file keeps only its location', async () => {
  await loadFrom({
    '': makeDataFile(
      [makeBusiness()],
      { settings: { locations: { b2: { name: 'Studio', paths: { 'This PC': '/f/b2' } } } } },
    ),
    '/f/b2': makeFolderFile(makeBusiness({ id: 'b2', settings: { business: { name: 'Studio' } } })),
  });
  state.store.businesses.find((b) => b.id === 'b2').clients.push(makeClient({ id: 'c', name: 'Cy' }));
  await writeParts(false);
  assert.deepEqual(disk.writes(), ['/f/b2']);
  const f = onDisk('/f/b2');
  assert.deepEqual(f.settings, { activeBusiness: 'b2', businessFolder: true });
  assert.deepEqual(Object.keys(f), ['version', 'settings', 'businesses', 'meta']);
  assert.deepEqual(clientsOnDisk('/f/b2'), ['Cy']);
});

test('forced mode writes changed files without reading them, leaves equal ones alone and never overwrites another computer\'s save', async () => {
  await loadFrom({
    '': makeDataFile([makeBusiness()], {
      settings: {
        locations: {
          b2: { name: 'Studio', paths: { 'This PC': '/f/b2' } },
          b3: { name: 'Cafe', paths: { 'This PC': '/f/b3' } },
        },
      },
    }),
    '/f/b2': makeFolderFile(makeBusiness({ id: 'b2', settings: { business: { name: 'Studio' } } })),
    '/f/b3': makeFolderFile(makeBusiness({ id: 'b3', settings: { business: { name: 'Cafe' } } })),
  });
  const b2 = state.store.businesses.find((b) => b.id === 'b2');
  b2.clients.push(makeClient({ id: 'c', name: 'Ours' }));

  assert.equal(await writeParts(true), false);
  assert.deepEqual(disk.reads(), []);
  assert.deepEqual(disk.writes(), ['/f/b2']);
  assert.deepEqual(clientsOnDisk('/f/b2'), ['Ours']);

  // A replacement names the revision it last wrote: the other computer's save is refused, not lost.
  disk.other('/f/b2', (c) => c.businesses[0].clients.push(makeClient({ id: 'x', name: 'Theirs' })));
  b2.clients.push(makeClient({ id: 'd', name: 'Ours too' }));
  await assert.rejects(writeParts(true), { status: 409 });
  assert.deepEqual(clientsOnDisk('/f/b2'), ['Ours', 'Theirs']);
});

test('the write names the revision it merged against; a copy arriving in between is merged too', async () => {
  await loadFrom({ '': makeDataFile([makeBusiness({ clients: [makeClient({ id: 'a', name: 'Ann' })] })]) });
  state.db.clients.push(makeClient({ id: 'c', name: 'Cy' }));
  // Between our read and our write a cloud client brings in another computer's file.
  let raced = false;
  disk.beforeWrite = () => {
    if (raced) return;
    raced = true;
    disk.other('', (c) => c.businesses[0].clients.push(makeClient({ id: 'b', name: 'Bob' })));
  };
  assert.equal(await writeParts(false), true);
  assert.deepEqual(clientsOnDisk(), ['Ann', 'Cy', 'Bob']);
  assert.deepEqual(names(state.db.clients), ['Ann', 'Cy', 'Bob']);
});

test('a write reads the file only after the host refused it, then merges and writes again', async () => {
  await loadFrom({ '': makeDataFile([makeBusiness({ clients: [makeClient({ id: 'a', name: 'Ann' })] })]) });
  state.db.clients[0].name = 'Anna';
  assert.equal(await writeParts(false), false);
  assert.deepEqual(disk.log, [['write', '']], 'a file still at its base revision is not read');

  disk.log.length = 0;
  disk.other('', (c) => c.businesses[0].clients.push(makeClient({ id: 'b', name: 'Bob' })));
  state.db.clients.push(makeClient({ id: 'c', name: 'Cy' }));
  assert.equal(await writeParts(false), true);
  assert.deepEqual(disk.log, [['read', ''], ['write', '']], 'refused, read, merged, written');
  assert.deepEqual(clientsOnDisk(), ['Anna', 'Cy', 'Bob']);
  assert.deepEqual(names(state.db.clients), ['Anna', 'Cy', 'Bob']);
});

test('the base of a file is what was read or written, whatever memory does since', async () => {
  // One business lacks an id, so shaping the file makes one up: the base must carry the same.
  await loadFrom({ '': makeDataFile([makeBusiness({ clients: [makeClient({ id: 'a', name: 'Ann' })] }), { settings: {} }]) });
  const madeUp = state.store.businesses[1].id;
  assert.ok(madeUp);
  assert.deepEqual(state.units.main.base.businesses.map((b) => b.id), ['b1', madeUp]);

  await loadFrom({ '': makeDataFile([makeBusiness({ clients: [makeClient({ id: 'a', name: 'Ann' })] })]) });
  state.db.clients[0].name = 'Anna';
  assert.deepEqual(names(state.units.main.base.businesses[0].clients), ['Ann']);
  await writeParts(false);
  state.db.clients[0].name = 'Annie';
  assert.deepEqual(names(state.units.main.base.businesses[0].clients), ['Anna']);
  assert.deepEqual(state.units.main.base, onDisk());
});

test('a change made while the text of a write is being made goes out whole, never half', async () => {
  // The user renames both clients as one change (save() moves the count), between two steps of
  // the text; every step it can come at is tried.
  const usual = { ...pacing };
  pacing.stepMs = 0;
  try {
    for (let at = 1; ; at++) {
      await loadFrom({ '': makeDataFile([makeBusiness({ clients: [makeClient({ id: 'a', name: 'Ann' }), makeClient({ id: 'z', name: 'Zed' })] })]) });
      state.db.clients[0].name = 'Anna';
      let steps = 0;
      pacing.pause = async () => {
        if (++steps !== at) return;
        state.db.clients[0].name = 'Annie';
        state.db.clients[1].name = 'Zoe';
        state.changes++;
      };
      await writeParts(false);
      if (steps < at) break; // the text took fewer steps: every step has been tried
      assert.deepEqual(clientsOnDisk(), ['Annie', 'Zoe'], `a change at step ${at}`);
      assert.deepEqual(disk.writes(), ['']);
      assert.deepEqual(names(state.units.main.base.businesses[0].clients), ['Annie', 'Zoe']);
    }
  } finally {
    Object.assign(pacing, usual);
  }
});

test('a file that keeps changing under every attempt fails the write with the conflict', async () => {
  await loadFrom({ '': makeDataFile([makeBusiness()]) });
  state.db.clients.push(makeClient({ id: 'c', name: 'Cy' }));
  disk.beforeWrite = () => disk.other('', (c) => c.businesses[0].clients.push(makeClient({ id: 'n' + Math.random(), name: 'N' })));
  await assert.rejects(writeParts(false), { status: 409 });
  assert.ok(names(state.db.clients).includes('Cy'));
});

test('a failed write keeps the base, so the next write retries the file and merges', async () => {
  await loadFrom({ '': makeDataFile([makeBusiness({ clients: [makeClient({ id: 'a', name: 'Ann' })] })]) });
  state.db.clients[0].name = 'Anna';
  disk.beforeWrite = () => {
    throw new TypeError('Failed to fetch');
  };
  await assert.rejects(writeParts(false), /Failed to fetch/);
  assert.equal(state.units.main.base.meta.rev, 'r0');
  disk.beforeWrite = null;
  disk.other('', (c) => c.businesses[0].clients.push(makeClient({ id: 'b', name: 'Bob' })));
  await writeParts(false);
  assert.deepEqual(clientsOnDisk(), ['Anna', 'Bob']);
});

test('a write failing after a merged file takes the merged file into memory first', async () => {
  await loadFrom({
    '': makeDataFile([makeBusiness({ clients: [makeClient({ id: 'a', name: 'Ann' })] })], {
      settings: {
        locations: { b2: { name: 'Studio', paths: { 'This PC': '/f/b2' } } },
      },
    }),
    '/f/b2': makeFolderFile(makeBusiness({ id: 'b2', settings: { business: { name: 'Studio' } } })),
  });
  const studio = () => state.store.businesses.find((b) => b.id === 'b2');
  state.db.clients[0].name = 'Anna';
  studio().clients.push(makeClient({ id: 's', name: 'Sue' }));
  disk.other('', (c) => c.businesses[0].clients.push(makeClient({ id: 'b', name: 'Bob' })));
  disk.beforeWrite = (folder) => {
    if (folder === '/f/b2') throw new Error('unexpected data shape');
  };

  await assert.rejects(writeParts(false), /unexpected data shape/);
  // The main file holds Bob now; memory must have him, or the next write would drop him.
  assert.deepEqual(clientsOnDisk(), ['Anna', 'Bob']);
  assert.deepEqual(names(state.db.clients), ['Anna', 'Bob']);
  // The business not written keeps its unsaved change and its old base.
  assert.deepEqual(names(studio().clients), ['Sue']);
  assert.equal(state.units.b2.base.meta.rev, 'f0');

  disk.beforeWrite = null;
  disk.log.length = 0;
  await writeParts(false);
  assert.deepEqual(disk.writes(), ['/f/b2']);
  assert.deepEqual(clientsOnDisk(), ['Anna', 'Bob']);
  assert.deepEqual(clientsOnDisk('/f/b2'), ['Sue']);
});

test('a change made while a merged file is on its way stays in memory and goes out next', async () => {
  await loadFrom({ '': makeDataFile([makeBusiness({ clients: [makeClient({ id: 'a', name: 'Ann' })] })]) });
  state.db.clients[0].name = 'Anna';
  disk.other('', (c) => c.businesses[0].clients.push(makeClient({ id: 'b', name: 'Bob' })));
  disk.beforeWrite = () => {
    disk.beforeWrite = null;
    state.db.clients.push(makeClient({ id: 'c', name: 'Cy' }));
  };
  assert.equal(await writeParts(false), true);
  assert.deepEqual(clientsOnDisk(), ['Anna', 'Bob']);
  assert.deepEqual(names(state.db.clients), ['Anna', 'Cy', 'Bob']);
  disk.log.length = 0;
  assert.equal(await writeParts(false), false);
  assert.deepEqual(clientsOnDisk(), ['Anna', 'Cy', 'Bob']);
});

test('a business another computer moved into a folder during our write is missing, not overwritten', async () => {
  await loadFrom({
    '': makeDataFile([
      makeBusiness(),
      makeBusiness({ id: 'b2', settings: { business: { name: 'Studio' } }, clients: [makeClient({ id: 's', name: 'Sue' })] }),
    ]),
  });
  state.db.clients.push(makeClient({ id: 'c', name: 'Cy' }));
  disk.put(
    '/f/b2',
    makeFolderFile(
      makeBusiness({ id: 'b2', settings: { business: { name: 'Studio' } }, clients: [makeClient({ id: 's', name: 'Sue' })] }),
      { meta: { rev: 'moved', savedAt: '2024-02-01T00:00:00.000Z', savedBy: 'Other PC' } },
    ),
  );
  disk.other('', (c) => {
    c.businesses.splice(1, 1);
    c.settings.locations = { b2: { name: 'Studio', paths: { 'This PC': '/f/b2' } } };
  });
  assert.equal(await writeParts(false), true);
  assert.ok(isMissing(state.store.businesses.find((b) => b.id === 'b2')));
  disk.log.length = 0;
  state.db.clients.push(makeClient({ id: 'd', name: 'Di' }));
  await writeParts(false);
  assert.deepEqual(disk.writes(), ['']);
  assert.deepEqual(clientsOnDisk('/f/b2'), ['Sue']);
});

test('a missing business folder is never written, and its location stays in the main file', async () => {
  await loadFrom({
    '': makeDataFile(
      [makeBusiness()],
      { settings: { locations: { b2: { name: 'Studio', paths: { 'Other PC': '/nowhere' } } } } },
    ),
  });
  const ph = state.store.businesses.find((b) => b.id === 'b2');
  assert.ok(isMissing(ph));
  ph.clients.push(makeClient({ id: 'x', name: 'X' }));
  state.db.clients.push(makeClient({ id: 'c', name: 'Cy' }));
  await writeParts(false);
  assert.deepEqual(disk.writes(), ['']);
  assert.deepEqual(onDisk().settings.order, ['b1', 'b2']);
  assert.deepEqual(Object.keys(onDisk().settings.locations), ['b2']);
  assert.equal(onDisk().businesses.length, 1);
});

test('a business whose location names no folder here is never written over the main data file', async () => {
  // A store taken in whole (an imported export, say) may carry a location without any path.
  await loadFrom({
    '': makeDataFile([
      makeBusiness(),
      makeBusiness({ id: 'b2', settings: { business: { name: 'Studio' } }, clients: [makeClient({ id: 's', name: 'Sue' })] }),
    ]),
  });
  state.store.settings.locations = { b2: { name: 'Studio', paths: {} } };

  for (const force of [true, false]) {
    disk.log.length = 0;
    state.db.clients.push(makeClient({ id: 'c' + force, name: 'Cy' }));
    await writeParts(force);
    assert.deepEqual(disk.writes(), [''], `force ${force}`);
    const main = onDisk();
    assert.deepEqual(Object.keys(main.settings.locations), ['b2']);
    assert.deepEqual(main.settings.order, ['b1', 'b2']);
    assert.deepEqual(main.businesses.map((b) => b.id), ['b1']);
  }
});

test('stamp and withoutMeta', () => {
  state.syncInfo = { device: 'Desk' };
  const s = stamp();
  assert.deepEqual(Object.keys(s), ['rev', 'savedAt', 'savedBy']);
  assert.equal(s.savedBy, 'Desk');
  assert.match(s.savedAt, /^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z$/);
  assert.notEqual(stamp().rev, s.rev);
  const c = { version: 2, settings: {}, businesses: [], meta: s };
  assert.deepEqual(withoutMeta(c), { version: 2, settings: {}, businesses: [] });
  assert.ok(c.meta);
});

test('the adaptor sends the base revision and keeps the status of a refused write', async () => {
  const { createStorage } = await import('../js/foundation/storage.js');
  const urls = [];
  const fetch = async (url, init) => {
    urls.push([init.method, url, init.body]);
    return new Response('{"error":"conflict"}', { status: 409, statusText: 'Conflict' });
  };
  const s = createStorage({ fetch, window: null });
  await assert.rejects(s.save({ settings: {} }, 'a b&c'), { status: 409, message: 'Conflict' });
  await assert.rejects(s.call('writeData', { folder: '/f', data: '{}', base: '' }), { status: 409, message: 'conflict' });
  await assert.rejects(s.save({ settings: {} }), { status: 409 });
  assert.deepEqual(urls.map((u) => u.slice(0, 2)), [
    ['PUT', '/api/db?base=a%20b%26c'], ['POST', '/api/writeData'], ['PUT', '/api/db'],
  ]);
  assert.equal(JSON.parse(urls[1][2]).base, '');
});

// --- the repair after a merge -------------------------------------------------------------

// A store of one business b1; each side is a copy of the base changed as a computer would.
function books({ invoices = [], credits = [], estimates = [], settings = {} } = {}) {
  const numbering = { nextInvoiceNumber: 2, nextEstimateNumber: 2, nextCreditNumber: 2 };
  const b = makeBusiness({
    settings: { business: { name: 'Shop' }, ...numbering, ...settings },
    clients: [makeClient({ name: 'Acme' })],
    invoices, credits, estimates,
  });
  return normalizeStore(makeDataFile([b], { meta: null }));
}
const side = (base, change) => {
  const s = structuredClone(base);
  change(s.businesses[0]);
  return s;
};
// An id as uid() makes it at the given millisecond, so its order in time is known.
const idAt = (ms, tail = 'aaaa') => ms.toString(36) + tail;
const T0 = Date.UTC(2025, 0, 1);
const creditsOn = (b) => b.invoices.map((i) => i.payments.filter((p) => p.creditId).map((p) => p.amount));

test('after a merge counters keep the larger and the next number offered is free', () => {
  // Sent, so that a number both sides gave stays as it is and only the counter moves.
  const inv = (id, number) => invoiceOf(id, 100, { number, sent: true });
  const rows = [
    // [what, base settings and invoices, ours change, theirs change, expected counter]
    ['each side numbered apart: the larger counter wins',
      [inv('i1', 'INV-0001')],
      (b) => { b.invoices.push(inv('o2', 'INV-0002')); b.settings.nextInvoiceNumber = 3; },
      (b) => { b.invoices.push(inv('t2', 'INV-0002'), inv('t3', 'INV-0003')); b.settings.nextInvoiceNumber = 4; },
      4],
    ['ours larger: ours',
      [inv('i1', 'INV-0001')],
      (b) => { b.invoices.push(inv('o2', 'INV-0002'), inv('o3', 'INV-0003')); b.settings.nextInvoiceNumber = 4; },
      (b) => { b.invoices.push(inv('t2', 'INV-0002')); b.settings.nextInvoiceNumber = 3; },
      4],
    ['the larger counter offers a number taken on the other side: stepped past it',
      [inv('i1', 'INV-0001')],
      (b) => { b.invoices.push(inv('o2', 'INV-0002')); b.settings.nextInvoiceNumber = 3; },
      (b) => { b.invoices.push(inv('t3', 'INV-0003'), inv('t4', 'INV-0004')); b.settings.nextInvoiceNumber = 3; },
      5],
    ['set back in Settings on one side only: kept where its number is free',
      [inv('i1', 'INV-0001')],
      (b) => { b.invoices[0].number = 'INV-0009'; b.settings.nextInvoiceNumber = 1; },
      (b) => { b.invoices[0].notes = 'seen'; },
      1],
  ];
  for (const [what, invoices, ours, theirs, expected] of rows) {
    const base = books({ invoices });
    const { content } = mergeStores(base, side(base, ours), side(base, theirs));
    assert.equal(content.businesses[0].settings.nextInvoiceNumber, expected, what);
  }
});

test('after a merge, credit from a credit note the merge removed goes with it and is named', () => {
  const cn = creditOf('k1', 50, { number: 'CN-0001' });
  const base = books({ invoices: [invoiceOf('i1', 100), invoiceOf('i2', 100)], credits: [cn] });
  // This computer deletes the credit note; the other applies 30 of it to INV-i2.
  const ours = side(base, (b) => { b.credits = []; });
  const theirs = side(base, (b) => { b.invoices[1].payments.push(makeCreditPayment(cn, 30, { id: idAt(T0), date: '2025-01-02' })); });
  const { content, findings } = mergeStores(base, ours, theirs);
  assert.deepEqual(creditsOn(content.businesses[0]), [[], []]);
  assert.deepEqual(findings.map((f) => [f.kind, f.credit.number, f.invoice.number, f.amount]), [
    ['creditRemoved', 'CN-0001', 'INV-i2', 30],
  ]);
});

test('a credit note applied beyond its total gives up the applications made last', () => {
  const cn = creditOf('k1', 50);
  const rows = [
    // [what, ours applies [amount, id], theirs applies [amount, id], expected amounts on i1 and i2]
    ['both apply all of it: the later one goes', [50, idAt(T0)], [50, idAt(T0 + 1000)], [[50], []]],
    ['ours later: ours goes', [50, idAt(T0 + 1000)], [50, idAt(T0)], [[], [50]]],
    ['40 and 30: the later is cut to 10', [40, idAt(T0)], [30, idAt(T0 + 5)], [[40], [10]]],
    ['same millisecond: the greater id counts as later', [50, idAt(T0, 'bbbb')], [50, idAt(T0, 'aaaa')], [[], [50]]],
    ['ids not made by this app count as made first', [50, 'p-import'], [50, idAt(T0)], [[50], []]],
  ];
  for (const [what, [oa, oid], [ta, tid], expected] of rows) {
    const base = books({ invoices: [invoiceOf('i1', 100), invoiceOf('i2', 100)], credits: [cn] });
    const ours = side(base, (b) => b.invoices[0].payments.push(makeCreditPayment(cn, oa, { id: oid, date: '2025-01-02' })));
    const theirs = side(base, (b) => b.invoices[1].payments.push(makeCreditPayment(cn, ta, { id: tid, date: '2025-01-02' })));
    const { content, findings } = mergeStores(base, ours, theirs);
    assert.deepEqual(creditsOn(content.businesses[0]), expected, what);
    assert.equal(findings.length, 1, what);
    assert.equal(findings[0].kind, 'creditTrimmed', what);
  }
  // A stored time stamp on the application counts before the one in its id.
  const base = books({ invoices: [invoiceOf('i1', 100), invoiceOf('i2', 100)], credits: [cn] });
  const ours = side(base, (b) => b.invoices[0].payments.push(
    makeCreditPayment(cn, 50, { id: idAt(T0 + 9), date: '2025-01-02', createdAt: new Date(T0).toISOString() }),
  ));
  const theirs = side(base, (b) => b.invoices[1].payments.push(makeCreditPayment(cn, 50, { id: idAt(T0 + 5), date: '2025-01-02' })));
  assert.deepEqual(creditsOn(mergeStores(base, ours, theirs).content.businesses[0]), [[50], []]);
});

test('what a merge did not bring about is neither changed nor reported', () => {
  const cn = creditOf('k1', 50);
  // Already applied beyond its total, already overpaid, a number already used twice.
  const base = books({
    invoices: [
      invoiceOf('i1', 100, { number: 'INV-0001', payments: [makeCreditPayment(cn, 80, { id: 'old', date: '2025-01-02' })] }),
      invoiceOf('i2', 100, { number: 'INV-0001', payments: [makePayment({ id: 'p1', date: '2025-01-02', amount: 150 })] }),
    ],
    credits: [cn],
  });
  const ours = side(base, (b) => { b.invoices[0].notes = 'here'; });
  const theirs = side(base, (b) => { b.invoices[1].notes = 'there'; });
  const { content, findings } = mergeStores(base, ours, theirs);
  assert.deepEqual(findings, []);
  assert.deepEqual(creditsOn(content.businesses[0]), [[80], []]);
});

test('a merge reports invoices overpaid, numbers used twice and estimates converted twice', () => {
  const est = makeEstimate({ items: [], status: 'accepted' });
  const base = books({ invoices: [invoiceOf('i1', 100, { number: 'INV-0001' })], estimates: [est] });
  const convert = (id) => (b) => {
    // Sent on both computers: the shared number can only be the user's call.
    b.invoices.push(invoiceOf(id, 100, { number: 'INV-0002', fromEstimate: 'e1', sent: true }));
    b.estimates[0].status = 'invoiced';
    b.estimates[0].invoiceId = id;
    b.settings.nextInvoiceNumber = 3;
  };
  const ours = side(base, (b) => { convert('o2')(b); b.invoices[0].payments.push(makePayment({ id: idAt(T0), date: '2025-01-02', amount: 100 })); });
  const theirs = side(base, (b) => { convert('t2')(b); b.invoices[0].payments.push(makePayment({ id: idAt(T0 + 1), date: '2025-01-02', amount: 100 })); });
  const { content, findings } = mergeStores(base, ours, theirs);
  // Both payments stay: only the user can tell whether they are one.
  assert.equal(content.businesses[0].invoices[0].payments.length, 2);
  assert.deepEqual(findings.map((f) => f.kind), ['overpaid', 'duplicateNumber', 'convertedTwice']);
  assert.equal(findings[0].invoice.id, 'i1');
  assert.equal(findings[0].amount, 100);
  assert.deepEqual(findings[1].docs.map((d) => [d.id, d.number, d.client]), [['o2', 'INV-0002', 'Acme'], ['t2', 'INV-0002', 'Acme']]);
  assert.deepEqual(findings[2].invoices.map((d) => d.id), ['o2', 't2']);
  assert.equal(content.businesses[0].settings.nextInvoiceNumber, 3);

  // The notice: one line each, with links to the documents; another business is named.
  state.db = content.businesses[0];
  const lines = describeFindings(findings, 'Desktop');
  assert.deepEqual(lines[0], ['Changes from Desktop were merged in. Please check:']);
  const links = lines.slice(1).map((l) => l.filter((p) => typeof p !== 'string').map((p) => p.href));
  assert.deepEqual(links, [['#/invoices/i1'], ['#/invoices/o2', '#/invoices/t2'], ['#/estimates/e1', '#/invoices/o2', '#/invoices/t2']]);
  const text = (l) => l.map((p) => (typeof p === 'string' ? p : p.text)).join('');
  assert.equal(text(lines[1]), 'Invoice INV-0001 is now overpaid by $100.00: the same payment may have been recorded on both computers.');
  assert.equal(text(lines[2]), 'INV-0002 is now the number of 2 invoices: INV-0002 for Acme, INV-0002 for Acme.');
  state.db = makeBusiness({ id: 'other', settings: {} });
  const elsewhere = describeFindings(findings.slice(0, 1), '');
  assert.deepEqual(elsewhere[1], ['In Shop: ', 'Invoice ', 'INV-0001', ' is now overpaid by ', '$100.00', ': the same payment may have been recorded on both computers.']);
});

test('a write that merges hands the repair\'s findings on with the name of the other computer', async () => {
  const cn = creditOf('k1', 50);
  await loadFrom({
    '': makeDataFile([makeBusiness({ invoices: [invoiceOf('i1', 100), invoiceOf('i2', 100)], credits: [cn] })]),
  });
  disk.other('', (c) => c.businesses[0].invoices[0].payments.push(makeCreditPayment(cn, 50, { id: idAt(T0), date: '2025-01-02' })), 'Desktop');
  state.db.invoices[1].payments.push(makeCreditPayment(cn, 50, { id: idAt(T0 + 1), date: '2025-01-02' }));
  const found = [];
  assert.equal(await writeParts(false, found), true);
  assert.deepEqual(found.map((f) => [f.kind, f.invoice.id, f.from, f.to, f.savedBy]), [['creditTrimmed', 'i2', 50, 0, 'Desktop']]);
  assert.deepEqual(creditsOn(onDisk().businesses[0]), [[50], []]);
  assert.deepEqual(creditsOn(state.db), [[50], []]);
});
