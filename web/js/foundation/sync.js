// Keeps two computers' changes together when a cloud drive copies the same files between them.
// Every file remembers its base (content as last read or written); before a file is written it is
// read again, and when another computer has written it since, base, ours and theirs are merged
// record by record (merge3). The host's compare-and-swap closes the gap between that read and
// the write: the write names the revision it merged against and is refused when the file has
// moved on, and then it is read and merged again.
import { state } from './state.js';
import { clone, uid } from './util.js';
import { normalizeStore } from './format.js';
import {
  adoptAll, deviceName, readFolder, resolveLocation, revOf, signature, splitStore, writeFolder,
} from './store.js';

// How often a write retries after the host refused it because the file changed underneath.
// Each retry reads and merges again, so this only gives up when another writer keeps racing us.
const CAS_ATTEMPTS = 5;

const isObj = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);

// Key order counts: the page writes keys in a stable order, so equal records give equal text.
function same(a, b) {
  if (a === undefined || b === undefined) return a === b;
  return a === b || JSON.stringify(a) === JSON.stringify(b);
}

function isRecordList(v) {
  return Array.isArray(v) && v.every((e) => isObj(e) && typeof e.id === 'string' && e.id !== '');
}

// Sets a key as an own data property; a "__proto__" key from a file stays an ordinary key.
function put(obj, key, value) {
  Object.defineProperty(obj, key, { value, writable: true, enumerable: true, configurable: true });
}

// One key (or record id) present on at least one side: both sides keep it, merged; a side that
// deleted it wins only when the other left it as it was in the base.
function mergeEntry(inBase, baseVal, inOurs, oursVal, inTheirs, theirsVal) {
  if (inOurs && inTheirs) return { keep: true, value: merge3(inBase ? baseVal : undefined, oursVal, theirsVal) };
  if (inOurs) return { keep: !(inBase && same(baseVal, oursVal)), value: oursVal };
  return { keep: !(inBase && same(baseVal, theirsVal)), value: theirsVal };
}

function mergeObjects(b, ours, theirs) {
  const base = isObj(b) ? b : {};
  const out = {};
  const keys = Object.keys(ours);
  for (const k of Object.keys(theirs)) if (!Object.hasOwn(ours, k)) keys.push(k);
  for (const k of keys) {
    const e = mergeEntry(
      Object.hasOwn(base, k), base[k], Object.hasOwn(ours, k), ours[k], Object.hasOwn(theirs, k), theirs[k],
    );
    if (e.keep) put(out, k, e.value);
  }
  return out;
}

function byId(list) {
  const m = new Map();
  for (const e of list) if (isObj(e)) m.set(e.id, e);
  return m;
}

function mergeRecords(b, ours, theirs) {
  const base = Array.isArray(b) ? byId(b) : new Map();
  const mo = byId(ours);
  const mt = byId(theirs);
  const ids = [...mo.keys()];
  for (const id of mt.keys()) if (!mo.has(id)) ids.push(id);
  const out = [];
  for (const id of ids) {
    const e = mergeEntry(base.has(id), base.get(id), mo.has(id), mo.get(id), mt.has(id), mt.get(id));
    if (e.keep) out.push(e.value);
  }
  return out;
}

// The merged value of base, ours and theirs. What each side changed relative to the base is
// kept; where both changed the same value, ours wins. Lists of records are merged per id, so
// additions on both sides survive; any other list is a value of its own and ours wins.
export function merge3(b, ours, theirs) {
  if (same(ours, theirs) || same(theirs, b)) return ours;
  if (same(ours, b)) return theirs;
  if (isObj(ours) && isObj(theirs)) return mergeObjects(b, ours, theirs);
  if (isRecordList(ours) && isRecordList(theirs)) return mergeRecords(b, ours, theirs);
  return ours;
}

export function stamp() {
  return { rev: uid(), savedAt: new Date().toISOString(), savedBy: deviceName() };
}

export function withoutMeta(content) {
  const out = { ...content };
  delete out.meta;
  return out;
}

// The text of a base without its meta, kept per base object: a 15 MB store would otherwise be
// serialised again on every save just to learn that it did not change.
const baseTexts = new WeakMap();

function baseText(base) {
  let t = baseTexts.get(base);
  if (t === undefined) {
    t = JSON.stringify(withoutMeta(base));
    baseTexts.set(base, t);
  }
  return t;
}

const isConflict = (err) => !!err && err.status === 409;

// Reads the file, merges when another computer wrote it since the base, stamps and writes it,
// naming the revision it merged against. Returns what was written and whether it merged.
async function writeMerged(folder, unit, content) {
  const base = unit.base;
  for (let attempt = 1; ; attempt++) {
    const raw = await readFolder(folder);
    let out = content;
    let merged = false;
    let against = '';
    if (raw !== null) {
      const theirs = normalizeStore(raw);
      against = revOf(theirs);
      if (against !== revOf(base)) {
        const b = base ? normalizeStore(clone(base)) : undefined;
        // merge3 hands back parts of `content`, which are the live records; normalizeStore
        // repairs in place, so it works on a copy.
        out = normalizeStore(clone(merge3(b, content, theirs)));
        merged = true;
      }
    }
    if (out === content) out = { ...content };
    out.meta = stamp();
    try {
      await writeFolder(folder, out, against);
      return { written: out, merged };
    } catch (err) {
      if (!isConflict(err) || attempt >= CAS_ATTEMPTS) throw err;
    }
  }
}

// The signature of what the units now hold as bases: what the files hold after this write.
function unitsSignature() {
  const main = state.units.main ? state.units.main.base : null;
  const parts = new Map();
  for (const id of Object.keys(locationsIn(state.store))) {
    const u = state.units[id];
    if (u && u.base && !state.missingIds.has(id)) parts.set(id, { folder: u.folder, content: u.base });
  }
  return signature({ main, parts, missing: state.missingIds });
}

function locationsIn(s) {
  return s && isObj(s.settings) && isObj(s.settings.locations) ? s.settings.locations : {};
}

// Rebuilds memory from the files' contents after a merge, so the other computer's changes show
// and the next write does not drop them. `handled` holds the contents now on disk (or equal to
// it); files not yet written keep their in-memory content and their old base, so the next write
// still sees them as changed and merges them against the right base.
function rebuild(handled, pending) {
  const contentOf = (key) => (handled.has(key) ? handled.get(key) : pending.get(key).content);
  const mainContent = contentOf('main');
  const r = { main: normalizeStore(clone(mainContent)), parts: new Map(), missing: new Set(state.missingIds) };
  for (const id of Object.keys(locationsIn(r.main))) {
    if (!handled.has(id) && !pending.has(id)) continue;
    const folder = handled.has(id) ? state.units[id].folder : pending.get(id).folder;
    r.parts.set(id, { folder, content: normalizeStore(clone(contentOf(id))) });
  }
  const oldUnits = state.units;
  adoptAll(r);
  for (const [key] of pending) {
    if (oldUnits[key] && oldUnits[key].folder === pending.get(key).folder) state.units[key] = oldUnits[key];
    else delete state.units[key];
  }
  if (state.units.main && state.units.main.base) {
    if (state.units.main.base.meta) state.store.meta = state.units.main.base.meta;
    else delete state.store.meta;
  }
  state.loadedSig = unitsSignature();
}

// Writes every file whose content changed since its base and answers whether any merge took
// place. Normal mode reads each file first and merges; forced mode replaces changed files as
// they are. Files are written one after another, main data file first.
export async function writeParts(force) {
  const locs = locationsIn(state.store);
  const parts = splitStore(state.store);
  for (const p of parts) p.folder = p.key === 'main' ? null : resolveLocation(locs[p.key]);
  const handled = new Map(); // key -> content now on disk
  let merged = false;
  let mainWritten = null;
  let i = 0;
  try {
    for (; i < parts.length; i++) {
      const { key, content, folder } = parts[i];
      let unit = state.units[key];
      if (!unit || unit.folder !== folder) {
        unit = { folder, base: null };
        state.units[key] = unit;
      }
      if (unit.base && JSON.stringify(content) === baseText(unit.base)) {
        handled.set(key, unit.base);
        continue;
      }
      let written;
      if (force) {
        written = { ...content, meta: stamp() };
        await writeFolder(folder, written);
      } else {
        const res = await writeMerged(folder, unit, content);
        written = res.written;
        if (res.merged) merged = true;
      }
      unit.base = clone(written);
      handled.set(key, written);
      if (key === 'main') mainWritten = written;
    }
  } catch (err) {
    if (merged) {
      const pending = new Map();
      for (const p of parts.slice(i)) pending.set(p.key, p);
      rebuild(handled, pending);
    }
    throw err;
  }
  if (merged) {
    rebuild(handled, new Map());
  } else {
    if (mainWritten) state.store.meta = mainWritten.meta;
    state.loadedSig = unitsSignature();
  }
  return merged;
}
