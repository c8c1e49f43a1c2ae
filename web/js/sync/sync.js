// Keeps two computers' changes together when a cloud drive copies the same files between them.
// Every file remembers its base (content as last read or written). A write names the base's
// revision and the host refuses it when the file has moved on (its compare-and-swap); only then
// is the file read, and base, ours and theirs are merged record by record (merge3) and written
// naming the revision merged against. Reading the whole file before every write would cost a
// large data file a second per save for the rare case that another computer wrote it.
import { state } from '../foundation/state.js';
import { clone, uid, isRecord } from '../foundation/util.js';
import { normalizeStore, FORMAT } from '../foundation/schema.js';
import { repairMerge } from '../model/repair.js';
import {
  deviceName, isMissing, locationsOf, readFolder, resolveLocation, revOf, splitStore, writeFolderText,
} from '../foundation/store.js';
import { pacing, stringifyInSteps } from '../foundation/stepwise.js';
import { unitRev } from './bases.js';
import { isBlank } from '../foundation/folders.js';
import { LISTS, clock, expired, later, referenceFrom, stampChanges, stampSteps, touch } from './stamps.js';
import { snapshot } from '../foundation/host.js';
import { mergeUnrelated, same, withoutDeletedInside } from './stamped.js';

// How often a write retries after the host refused it because the file changed underneath.
// Each retry reads and merges again, so this only gives up when another writer keeps racing us.
const CAS_ATTEMPTS = 5;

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
  const stamped = isRecord(ours.fieldStamps) || isRecord(theirs.fieldStamps);
  for (const k of keys) {
    // A field both sides changed, of a record that says when: the later change stands.
    if (stamped && laterTheirs(base, ours, theirs, k)) {
      put(out, k, theirs[k]);
      continue;
    }
    const e = mergeEntry(
      Object.hasOwn(base, k), base[k], Object.hasOwn(ours, k), ours[k], Object.hasOwn(theirs, k), theirs[k],
    );
    if (e.keep) put(out, k, e.value);
  }
  return out;
}

// Whether field `k` changed on both sides to values that cannot be merged, theirs later.
function laterTheirs(base, ours, theirs, k) {
  if (!Object.hasOwn(ours, k) || !Object.hasOwn(theirs, k)) return false;
  const [b, o, t] = [base[k], ours[k], theirs[k]];
  if (same(o, t) || same(o, b) || same(t, b)) return false;
  if ((isRecord(o) && isRecord(t)) || (isRecordList(o) && isRecordList(t))) return false;
  const at = (r) => (isRecord(r.fieldStamps) && typeof r.fieldStamps[k] === 'string' ? r.fieldStamps[k] : '');
  return at(theirs) > at(ours);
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
  // When a record or field changed (see stamps.js) moves on to the later of the two times.
  if (isStamp(ours) && isStamp(theirs)) return later(ours, theirs);
  return ours;
}

const STAMP = /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z\.\d{4}$/;
const isStamp = (v) => typeof v === 'string' && STAMP.test(v);

// Deletion marks of records the merge kept (one side deleted a record the other changed) go,
// and so do marks past their keep time.
function settleMarks(store) {
  const now = new Date().toISOString();
  const settle = (holder, key, present) => {
    if (!Array.isArray(holder[key])) return;
    const kept = holder[key].filter((m) => !isRecord(m) || (!present(m) && !expired(m, now)));
    if (kept.length !== holder[key].length) holder[key] = kept;
  };
  const bizIds = new Set(store.businesses.map((b) => b && b.id));
  settle(store.settings, 'businessDeletions', (m) => bizIds.has(m.id));
  for (const b of store.businesses) {
    if (!isRecord(b) || !Array.isArray(b.deletions) || b.deletions.length === 0) continue;
    // Only the records that have a mark are looked for: a set of every id costs a large
    // business more than the rest of this.
    const marked = new Set(b.deletions.map((m) => (isRecord(m) ? m.id : undefined)));
    const ids = new Set();
    for (const key of Object.keys(LISTS)) {
      for (const r of Array.isArray(b[key]) ? b[key] : []) if (isRecord(r) && marked.has(r.id)) ids.add(r.id);
    }
    keepDeletedInside(b, now);
    settle(b, 'deletions', (m) => ids.has(m.id));
  }
}

// An invoice one side deleted and the other changed is kept, but the payments the deleting side
// had removed from it before stay removed (its deletion mark carries them), unless they changed
// later. The merged invoice is a copy: the versions merged share their records with the result.
function keepDeletedInside(b, now) {
  const marks = new Map();
  for (const m of b.deletions) if (isRecord(m) && Array.isArray(m.paymentDeletions)) marks.set(m.id, m);
  if (marks.size === 0 || !Array.isArray(b.invoices)) return;
  let copied = false;
  b.invoices.forEach((inv, i) => {
    if (!isRecord(inv) || !marks.has(inv.id)) return;
    const kept = withoutDeletedInside(inv, marks.get(inv.id), now);
    if (kept === inv) return;
    if (!copied) {
      b.invoices = b.invoices.slice();
      copied = true;
    }
    b.invoices[i] = kept;
  });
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
// `c` is the clock that stamps what the repair changes.
export function mergeStores(b, ours, theirs, c = clock) {
  const merged = merge3(b, ours, theirs);
  const noneLeft = noBusinessLeft(merged, ours, theirs);
  const content = normalizedCopy(merged);
  settleMarks(content);
  const findings = repairMerge(content, ours, theirs, b, (rec, fields) => touch(rec, fields, c));
  if (noneLeft) findings.push(noneLeft);
  return { content, findings };
}

// Each computer deleted a business and none is left: the merge says so (the caller keeps a
// snapshot of the file as it was).
function noBusinessLeft(merged, ours, theirs) {
  const count = (s) => (isRecord(s) && Array.isArray(s.businesses) ? s.businesses.length : 0);
  if (count(merged) > 0 || isRecord(merged.settings) && hasLocations(merged.settings)) return null;
  if (count(ours) === 0 && count(theirs) === 0) return null;
  return { kind: 'noBusinessLeft', business: { id: '', name: '' } };
}

const hasLocations = (settings) => isRecord(settings.locations) && Object.keys(settings.locations).length > 0;

// Two stores merged without the version both came from (a conflicted copy): see stamped.js.
// Answers { content, findings } as mergeStores does; findings also name each record where
// `theirs`'s edit gave way.
export function mergeWithoutBase(ours, theirs, c = clock) {
  const { content: merged, gaveWay } = mergeUnrelated(ours, theirs, new Date().toISOString());
  const noneLeft = noBusinessLeft(merged, ours, theirs);
  const content = normalizedCopy(merged);
  settleMarks(content);
  const findings = repairMerge(content, ours, theirs, undefined, (rec, fields) => touch(rec, fields, c));
  for (const g of gaveWay) findings.push(gaveWayFinding(g));
  if (noneLeft) findings.push(noneLeft);
  return { content, findings };
}

function gaveWayFinding(g) {
  const b = g.business;
  const name = isRecord(b.settings) && isRecord(b.settings.business) ? String(b.settings.business.name || '') : '';
  const business = { id: b.id, name };
  if (g.kind === 'settings') return { kind: 'editGaveWay', record: { type: 'settings' }, fields: g.fields, business };
  const v = g.value;
  const label = LABEL_OF[g.kind] ? String(v[LABEL_OF[g.kind]] || '') : '';
  return { kind: 'editGaveWay', record: { type: g.kind, id: v.id, number: label }, fields: g.fields, business };
}

// What names a record of each kind in a notice.
const LABEL_OF = { client: 'name', item: 'name', invoice: 'number', estimate: 'number', credit: 'number' };

// Both stores joined ("Combine both", for the data folder and for a business's own folder):
// against an empty base every business, client, item and document of either side survives, and
// where both hold different values for the same field of the same record, `mine` wins. The
// result is repaired as any merge is (counters past both sides' numbers, credit applied no more
// than once). Blank businesses go when anything else is left; the business worked on stays the
// one `mine` was working on when the result holds it.
export function combineStores(mine, theirs) {
  const base = { version: FORMAT, settings: {}, businesses: [] };
  const out = mergeStores(base, clone(mine), clone(theirs)).content;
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
export function writeLanding(key, folder, text, meta, base, blobs) {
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
export async function writeMerged(key, folder, unit, part) {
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
    // Neither side's businesses are left: the file as the other computer left it is kept.
    if (findings.some((f) => f.kind === 'noBusinessLeft')) await snapshot('before-merge', folder);
    const from = isRecord(theirs.meta) && typeof theirs.meta.savedBy === 'string' ? theirs.meta.savedBy : '';
    merged = { content, text: JSON.stringify(content), findings, from };
  }
}

// What the records of memory were as last stamped, for the store object they belong to. Memory
// replaced by what files hold (a read, a merge) is compared with those files instead.
let reference = null;

function referenceFor(store) {
  if (reference && reference.store === store) return reference.ref;
  const bases = [];
  for (const unit of Object.values(state.units || {})) if (unit && unit.base) bases.push(unit.base);
  return referenceFrom(bases, clock);
}

// Stamps what changed in memory since it was last stamped or read (see stamps.js), in steps
// when `stale` is given (answering null when memory changed meanwhile), else in one go.
// Answers the reference that now describes memory; `texts` receives each record's text.
async function stampInSteps(store, texts, stale) {
  const steps = stampSteps(store, referenceFor(store), { texts, skip: (b) => isMissing(b) });
  let started = performance.now();
  for (;;) {
    const r = steps.next();
    if (r.done) return r.value;
    if (stale && performance.now() - started >= pacing.stepMs) {
      await pacing.pause();
      if (stale()) return null;
      started = performance.now();
    }
  }
}

// Stamps memory's changes in one go: for the close-time write, which cannot wait.
export function stampMemory() {
  const store = state.store;
  reference = { store, ref: stampChanges(store, referenceFor(store), { skip: (b) => isMissing(b) }) };
}

// How often the text of a write is begun again because memory changed while it was being made;
// the last attempt makes it in one go, so that constant typing cannot hold a write back.
const TEXT_ATTEMPTS = 3;

// Every file's content as text (see splitStore), made in steps that keep the window responsive
// (see stepwise.js). A change between two steps begins them all again: a file must receive
// memory as it was at one moment, not half of a change. `snapshot()` parses a part's text back
// into a copy of its own, which only a merge needs.
export async function partsAsText() {
  for (let attempt = 1; ; attempt++) {
    const store = state.store;
    const seen = state.changes;
    const stale = () => state.changes !== seen || state.store !== store;
    const recordTexts = new WeakMap();
    const stamped = await stampInSteps(store, recordTexts, attempt < TEXT_ATTEMPTS ? stale : null);
    if (!stamped) continue;
    const split = splitStore(store);
    const texts = [];
    for (const p of split) {
      const t =
        attempt < TEXT_ATTEMPTS
          ? await stringifyInSteps(p.content, { stale, blobs: p.key === 'main', texts: recordTexts })
          : { text: JSON.stringify(p.content), blobs: null };
      if (t === null) break;
      texts.push(t);
    }
    if (texts.length < split.length) continue;
    reference = { store, ref: stamped };
    const locs = locationsOf(store);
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

