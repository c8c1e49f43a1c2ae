// Keeps two computers' changes together when a cloud drive copies the same files between them.
// Every file remembers its base (content as last read or written). A write names the base's
// revision and the host refuses it when the file has moved on (its compare-and-swap); only then
// is the file read, and base, ours and theirs are merged record by record (merge3) and written
// naming the revision merged against. Reading the whole file before every write would cost a
// large data file a second per save for the rare case that another computer wrote it.
import { state } from '../foundation/state.js';
import { clone, uid, isRecord } from '../foundation/util.js';
import { normalizeStore } from '../foundation/schema.js';
import { repairMerge } from '../model/repair.js';
import {
  adoptAll, deviceName, lazyBase, readFolder, resolveLocation, revOf, signature, splitStore,
  writeFolderText,
} from '../foundation/store.js';
import { breather, stringifyInSteps } from '../foundation/stepwise.js';
import { isBlank } from '../foundation/folders.js';

// How often a write retries after the host refused it because the file changed underneath.
// Each retry reads and merges again, so this only gives up when another writer keeps racing us.
const CAS_ATTEMPTS = 5;



// Whether two values would be written as the same JSON text. Key order counts: the page
// writes keys in a stable order, so equal records give equal text. The values are walked side
// by side and the walk stops at the first difference: merge3 asks this at every level of a
// 15 MB store, and serialising each subtree again at every level cost the page seconds.
// An absent value equals only another absent value.
function same(a, b) {
  if (a === undefined || b === undefined) return a === b;
  return sameJson(a, b);
}

function sameJson(a, b) {
  if (a === b) return true;
  if (typeof a !== 'object' || typeof b !== 'object' || a === null || b === null) {
    // JSON writes NaN and the infinities as null, so they equal null and one another.
    return jsonNull(a) && jsonNull(b);
  }
  const arr = Array.isArray(a);
  if (arr !== Array.isArray(b)) return false;
  if (arr) {
    if (a.length !== b.length) return false;
    for (let i = 0; i < a.length; i++) if (!sameJson(a[i], b[i])) return false;
    return true;
  }
  const ka = Object.keys(a);
  const kb = Object.keys(b);
  if (ka.length !== kb.length) return false;
  for (let i = 0; i < ka.length; i++) {
    const k = ka[i];
    if (k !== kb[i] || !sameJson(a[k], b[k])) return false;
  }
  return true;
}

const jsonNull = (v) => v === null || (typeof v === 'number' && !Number.isFinite(v));

function isRecordList(v) {
  return Array.isArray(v) && v.every((e) => isRecord(e) && typeof e.id === 'string' && e.id !== '');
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
  const base = isRecord(b) ? b : {};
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
  for (const e of list) if (isRecord(e)) m.set(e.id, e);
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
  if (isRecord(ours) && isRecord(theirs)) return mergeObjects(b, ours, theirs);
  if (isRecordList(ours) && isRecordList(theirs)) return mergeRecords(b, ours, theirs);
  return ours;
}

// A store brought to the current shape without changing the one given. normalizeStore changes
// only the store, its settings, its list of businesses and each business record itself (each
// gets new settings), so copying those levels is enough: a deep copy of a 15 MB store costs
// more than the whole merge.
function normalizedCopy(s) {
  if (!isRecord(s) || !Array.isArray(s.businesses)) return normalizeStore(clone(s));
  const top = { ...s };
  if (isRecord(s.settings)) top.settings = { ...s.settings };
  top.businesses = s.businesses.map((b) => (isRecord(b) ? { ...b } : b));
  return normalizeStore(top);
}

// The merge of two stores as a write makes it: merged, brought to the current shape and
// repaired. Returns the content and what the repair found. The content shares unchanged records
// with the inputs (merge3 hands back parts of them, and the repair copies a record before it
// changes it); the inputs are left as they were.
export function mergeStores(b, ours, theirs) {
  const content = normalizedCopy(merge3(b, ours, theirs));
  const findings = repairMerge(content, ours, theirs, b);
  return { content, findings };
}

// Both stores joined: against an empty base every business, client, item and document of
// either side survives, and where both hold different values for the same field of the same
// record, `mine` wins. Blank businesses go when anything else is left; the business worked on
// stays the one `mine` was working on when the result holds it.
export function combineStores(mine, theirs) {
  const base = { version: 2, settings: {}, businesses: [] };
  const out = normalizeStore(clone(merge3(base, clone(mine), clone(theirs))));
  const locs = isRecord(out.settings.locations) ? out.settings.locations : {};
  // A business kept in a folder of its own is never dropped: its folder holds its data.
  const droppable = (b) => isBlank(b) && !Object.hasOwn(locs, b.id);
  if (out.businesses.some((b) => !droppable(b))) out.businesses = out.businesses.filter((b) => !droppable(b));
  const want = mine && isRecord(mine.settings) ? mine.settings.activeBusiness : undefined;
  const ids = out.businesses.map((b) => b.id);
  out.settings.order = ids;
  if (ids.length > 0) out.settings.activeBusiness = ids.includes(want) ? want : ids[0];
  return out;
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

export function baseText(base) {
  let t = baseTexts.get(base);
  if (t === undefined) {
    t = JSON.stringify(withoutMeta(base));
    baseTexts.set(base, t);
  }
  return t;
}

// A unit whose file this page has just written knows its base as the text written: the base
// object is parsed from it only when a merge or a move asks for it, so a save does not spend a
// long task parsing ten million characters back into a copy that is seldom needed.
const writtenTexts = new WeakMap(); // unit -> { text, rev }

// Once the base is made, its text is known through baseTexts; once another is assigned, the
// text written no longer describes it.
function baseFromText(unit, text, meta) {
  const make = () => {
    const made = { ...JSON.parse(text), meta };
    baseTexts.set(made, text);
    return made;
  };
  lazyBase(unit, make, () => writtenTexts.delete(unit));
  writtenTexts.set(unit, { text, rev: meta.rev });
}

// The text of a unit's base without its meta, or null when it has none.
export function unitText(unit) {
  if (!unit) return null;
  const known = writtenTexts.get(unit);
  if (known) return known.text;
  return unit.base ? baseText(unit.base) : null;
}

// The revision of a unit's base: what a write names so that the host refuses it when the file
// has moved on.
export function unitRev(unit) {
  if (!unit) return '';
  const known = writtenTexts.get(unit);
  return known ? String(known.rev) : revOf(unit.base);
}

// baseText made in steps that keep the window responsive. A base never changes, so no step can
// find it changed; a write that needs the text meanwhile makes it in one go.
async function textInSteps(base) {
  if (baseTexts.has(base)) return;
  const made = await stringifyInSteps(withoutMeta(base), { blobs: false });
  if (!baseTexts.has(base)) baseTexts.set(base, made.text);
}

// A unit's base text, with the page's thread let go before each long step: a base made on
// first use (see store.js) is parsed, and a base not yet turned into text is turned into text.
async function unitBaseText(unit) {
  if (writtenTexts.has(unit)) return unitText(unit);
  const known = Object.getOwnPropertyDescriptor(unit, 'base');
  if (known && known.get) {
    await breather();
    if (!unit.base) return null;
  }
  if (!unit.base) return null;
  if (!baseTexts.has(unit.base)) await breather();
  return baseText(unit.base);
}

// Readies the bases of the files just read for the first write (each made and turned into text),
// one step at a time while the page is idle, so that the first save after start-up does not
// pay for them. Stops when the files are read again meanwhile. Called once the screen is drawn
// after a read.
export function readyBases() {
  if (typeof requestIdleCallback !== 'function') return;
  const units = state.units;
  const steps = [];
  for (const unit of Object.values(units)) {
    steps.push(() => unit.base, () => unit.base && textInSteps(unit.base));
  }
  const next = async () => {
    if (state.units !== units || steps.length === 0) return;
    await steps.shift()();
    requestIdleCallback(next, { timeout: 2000 });
  };
  requestIdleCallback(next, { timeout: 2000 });
}

const isConflict = (err) => !!err && err.status === 409;

// The revision each file is being written with while its write is on its way (key "main" or a
// business id). The close-time write names it: by the time the beacon reaches the host the
// write already sent has usually landed, and the file then carries this revision.
const landing = new Map();

export function revInFlight(key) {
  return landing.get(key);
}

// Sends the write and answers its promise at once, so that the caller can work while it is on
// its way; a refusal is for the caller, who awaits the promise after that work.
function writeLanding(key, folder, text, meta, base, blobs) {
  landing.set(key, meta.rev);
  const sent = writeFolderText(folder, text, meta, base, blobs).finally(() => landing.delete(key));
  sent.catch(() => {});
  return sent;
}

// Writes the file, naming the revision of its base: the host takes it only while the file
// still has that revision. When it has moved on (another computer wrote it), the file is read
// and merged with, and the merge is written naming the revision merged against; a copy arriving
// in between makes the host refuse again, and the next attempt merges with that one. Returns
// the meta written, and after a merge the content and text written, what the repair after the
// merge found, and who wrote the version merged in.
//
// `part` holds the content as text and a copy of it made on demand (`snapshot()`), which only
// a merge needs.
async function writeMerged(key, folder, unit, part) {
  let against = unitRev(unit);
  let merged = null; // { content, text, findings, from } once a merge took place
  for (let attempt = 1; ; attempt++) {
    const meta = stamp();
    const landed = merged
      ? writeLanding(key, folder, merged.text, meta, against)
      : writeLanding(key, folder, part.text, meta, against, part.blobs);
    try {
      await landed;
      return merged ? { meta, merged: true, ...merged } : { meta, merged: false, findings: [], from: '' };
    } catch (err) {
      if (!isConflict(err) || attempt >= CAS_ATTEMPTS) throw err;
    }
    const raw = await readFolder(folder);
    if (raw === null) {
      // The file went away after refusing us: ours goes in as it is.
      against = '';
      merged = null;
      continue;
    }
    const theirs = normalizeStore(raw);
    against = revOf(theirs);
    const b = unit.base ? normalizedCopy(unit.base) : undefined;
    const { content, findings } = mergeStores(b, part.snapshot(), theirs);
    delete content.meta;
    const from = isRecord(theirs.meta) && typeof theirs.meta.savedBy === 'string' ? theirs.meta.savedBy : '';
    merged = { content, text: JSON.stringify(content), findings, from };
  }
}

// The signature of what the units now hold as bases: what the files hold after this write.
function unitsSignature() {
  // Only the revisions count, so a base known as text is not parsed for them.
  const revHolder = (u) => (u && (writtenTexts.has(u) || u.base) ? { meta: { rev: unitRev(u) } } : null);
  const main = revHolder(state.units.main);
  const parts = new Map();
  for (const id of Object.keys(locationsIn(state.store))) {
    const held = revHolder(state.units[id]);
    if (held && !state.missingIds.has(id)) parts.set(id, { folder: state.units[id].folder, content: held });
  }
  return signature({ main, parts, missing: state.missingIds });
}

function locationsIn(s) {
  return s && isRecord(s.settings) && isRecord(s.settings.locations) ? s.settings.locations : {};
}

// Rebuilds memory after a merge, so the other computer's changes show and the next write does
// not drop them. For a file now on disk (`handled`), memory becomes what was written, plus any
// change the user made while the write was under way: merge3 of the content as it was when the
// write began, memory now, and what was written. A file not written keeps memory as it is and
// its old base, so the next write still sees it as changed and merges against the right base.
// A business that has a location but no content here (another computer just moved it into a
// folder, say) counts as missing until the next read: its placeholder must not reach its folder.
function reconcile(parts, handled) {
  const before = new Map(parts.map((p) => [p.key, p]));
  const nowLocs = locationsIn(state.store);
  const now = new Map(
    splitStore(state.store).map((p) => [
      p.key,
      { content: p.content, folder: p.key === 'main' ? null : resolveLocation(nowLocs[p.key]) },
    ]),
  );
  const contentOf = (key) => {
    const current = now.get(key);
    if (!handled.has(key)) return current ? current.content : before.has(key) ? before.get(key).content : undefined;
    const written = handled.get(key).base;
    return current ? merge3(before.get(key).content, current.content, written) : written;
  };
  const folderOf = (key) => {
    if (handled.has(key)) return handled.get(key).folder;
    return (now.get(key) || before.get(key)).folder;
  };

  const r = { main: normalizeStore(clone(contentOf('main'))), parts: new Map(), missing: new Set(state.missingIds) };
  for (const id of Object.keys(locationsIn(r.main))) {
    if (r.missing.has(id)) continue;
    const c = contentOf(id);
    if (c === undefined) r.missing.add(id);
    else r.parts.set(id, { folder: folderOf(id), content: normalizeStore(clone(c)) });
  }
  const oldUnits = state.units;
  adoptAll(r);
  // adoptAll took memory's contents as bases; the bases are what the files hold.
  for (const key of new Set([...before.keys(), ...now.keys()])) {
    const old = oldUnits[key];
    if (handled.has(key)) state.units[key] = handled.get(key);
    else if (old && r.parts.has(key) && r.parts.get(key).folder === old.folder) state.units[key] = old;
    else if (key !== 'main') delete state.units[key];
  }
  const mainBase = state.units.main && state.units.main.base;
  if (mainBase && mainBase.meta) state.store.meta = mainBase.meta;
  else delete state.store.meta;
  state.loadedSig = unitsSignature();
}

// How often the text of a write is begun again because memory changed while it was being made;
// the last attempt makes it in one go, so that constant typing cannot hold a write back.
const TEXT_ATTEMPTS = 3;

// Every file's content as text (see splitStore), made in steps that keep the window responsive
// (see stepwise.js). A change between two steps begins them all again: a file must receive
// memory as it was at one moment, not half of a change. `snapshot()` parses a part's text back
// into a copy of its own, which only a merge needs.
async function partsAsText() {
  for (let attempt = 1; ; attempt++) {
    const store = state.store;
    const seen = state.changes;
    const stale = () => state.changes !== seen || state.store !== store;
    const split = splitStore(store);
    const texts = [];
    for (const p of split) {
      const t =
        attempt < TEXT_ATTEMPTS
          ? await stringifyInSteps(p.content, { stale, blobs: p.key === 'main' })
          : { text: JSON.stringify(p.content), blobs: null };
      if (t === null) break;
      texts.push(t);
    }
    if (texts.length < split.length) continue;
    const locs = locationsIn(store);
    return split.map((p, i) => {
      const { text, blobs } = texts[i];
      let copy;
      const snapshot = () => (copy === undefined ? (copy = JSON.parse(text)) : copy);
      return {
        key: p.key,
        folder: p.key === 'main' ? null : resolveLocation(locs[p.key]),
        text,
        blobs: p.key === 'main' ? blobs : null,
        snapshot,
        get content() {
          return snapshot();
        },
      };
    });
  }
}

// Writes every file whose content changed since its base and answers whether any merge took
// place. Normal mode writes each file naming its base's revision and merges only when the host
// says another computer wrote it since; forced mode replaces changed files as they are. Files
// are written one after another, main data file first. `found` (optional) receives what the
// repair after each merge found, with `savedBy` naming the computer whose version was merged
// in, as soon as that file is written: also when a later file fails.
//
// The contents are turned into text when the write begins: the user may change records while
// a file is on its way, and what becomes the base must be exactly what the file received. The
// text is what goes out and is the base; the base as an object is parsed from it only when a
// merge needs it.
export async function writeParts(force, found) {
  const parts = await partsAsText();
  const handled = new Map(); // key -> the unit whose base is what the file now holds
  let merged = false;
  let mainMeta = null; // the meta the main data file was just written with
  try {
    for (const part of parts) {
      const { key, folder, text } = part;
      // No folder means the data folder to writeFolder: a business whose location names no
      // folder on this computer would replace the main data file with its own file.
      if (key !== 'main' && !folder) continue;
      let unit = state.units[key];
      if (!unit || unit.folder !== folder) {
        unit = { folder, base: null };
        state.units[key] = unit;
      }
      const before = await unitBaseText(unit);
      if (before !== null && text === before) {
        handled.set(key, unit);
        continue;
      }
      let meta;
      if (force) {
        meta = stamp();
        await writeLanding(key, folder, text, meta, undefined, part.blobs);
        baseFromText(unit, text, meta);
      } else {
        const res = await writeMerged(key, folder, unit, part);
        meta = res.meta;
        if (res.merged) {
          merged = true;
          const written = { ...res.content, meta };
          baseTexts.set(written, res.text);
          unit.base = written;
        } else {
          baseFromText(unit, text, meta);
        }
        if (found) for (const f of res.findings) found.push({ ...f, savedBy: res.from });
      }
      handled.set(key, unit);
      if (key === 'main') mainMeta = meta;
    }
  } catch (err) {
    if (merged) reconcile(parts, handled);
    throw err;
  }
  if (merged) {
    reconcile(parts, handled);
  } else {
    if (mainMeta) state.store.meta = mainMeta;
    state.loadedSig = unitsSignature();
  }
  return merged;
}
