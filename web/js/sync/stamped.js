// Two versions of the data merged without the version both came from (a conflicted copy a
// cloud drive left beside the data file), using what the records carry (see stamps.js):
//   - a record on one side only is kept, unless a deletion mark newer than its last change says
//     the other side deleted it; kept, it leaves out what that side deleted inside it before;
//   - a record on both sides keeps each side's changes field by field, the later change winning
//     where both changed one field; payments and credit applications merge as records of their
//     own inside their invoice;
//   - deletion marks of both sides are kept (for as long as marks are kept).
// The records where the other version's edit gave way are listed; that version stays in the
// copy, which is filed among the backups.
import { isRecord } from '../foundation/util.js';
import { LISTS, META_KEYS, asStamp, expired, later, stampOf } from './stamps.js';

// Whether two values would be written as the same JSON text. Key order counts: the page
// writes keys in a stable order, so equal records give equal text. The values are walked side
// by side and the walk stops at the first difference: merge3 asks this at every level of a
// 15 MB store, and serialising each subtree again at every level cost the page seconds.
// An absent value equals only another absent value.
export function same(a, b) {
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


function put(obj, key, value) {
  Object.defineProperty(obj, key, { value, writable: true, enumerable: true, configurable: true });
}

// ---- marks ----

// The marks of both sides, one per id (the later), without those past the keep time.
function joinMarks(a, b, now) {
  const m = new Map();
  for (const list of [a, b]) {
    for (const mark of Array.isArray(list) ? list : []) {
      if (!isRecord(mark) || typeof mark.id !== 'string') continue;
      if (now && expired(mark, now)) continue;
      const had = m.get(mark.id);
      if (!had || String(mark.at) > String(had.at)) m.set(mark.id, mark);
    }
  }
  return m;
}

const markAt = (marks, id) => (marks.has(id) ? asStamp(String(marks.get(id).at)) : '');

// ---- one record ----

// When a field of a record last changed, or "" when it has not changed since the record was
// made (or the record predates field stamps).
function fieldStamp(rec, k) {
  const fs = rec.fieldStamps;
  return isRecord(fs) && typeof fs[k] === 'string' ? fs[k] : '';
}

// Which side's value of field `k` stands: 'o' or 't'; `both` when both sides changed it (the
// other's edit then gave way). Fields changed on neither side by their stamps (older records)
// go with the record changed later.
function pickField(o, t, k, ot, tt) {
  const fo = fieldStamp(o, k);
  const ft = fieldStamp(t, k);
  if (fo === '' && ft === '') return { side: tt > ot ? 't' : 'o', both: true };
  if (fo === ft) return { side: 'o', both: true };
  return { side: ft > fo ? 't' : 'o', both: fo !== '' && ft !== '' };
}

// Lists inside a record that hold records of their own, with the key of their deletion marks.
const INNER = { payments: 'paymentDeletions' };

// `o` and `t` are one record as each side holds it; `ot`, `tt` when each last changed. Answers
// { value, gaveWay } with gaveWay the fields where the other side's edit was not kept.
export function mergeRecord(o, t, ot, tt, now) {
  if (same(o, t)) return { value: o, gaveWay: [] };
  const out = {};
  const gaveWay = [];
  const fieldStamps = {};
  const keys = Object.keys(o);
  for (const k of Object.keys(t)) if (!Object.hasOwn(o, k)) keys.push(k);
  for (const k of keys) {
    if (META_KEYS.includes(k)) continue;
    if (Object.hasOwn(INNER, k) && (Array.isArray(o[k]) || Array.isArray(t[k]))) {
      const marks = joinMarks(o[INNER[k]], t[INNER[k]], now);
      const r = mergeList(o[k], t[k], marks, ot, tt, now);
      put(out, k, r.list);
      if (r.gaveWay.length) gaveWay.push(k);
      if (marks.size) put(out, INNER[k], [...marks.values()].filter((m) => !r.ids.has(m.id)));
      continue;
    }
    const inO = Object.hasOwn(o, k);
    const inT = Object.hasOwn(t, k);
    const { side, both } = pickField(o, t, k, ot, tt);
    let from = side;
    if (!inT) from = 'o';
    else if (!inO) from = 't';
    else if (same(o[k], t[k])) from = 'o';
    else if (both && side === 'o') gaveWay.push(k);
    const rec = from === 'o' ? o : t;
    put(out, k, rec[k]);
    const fs = fieldStamp(rec, k);
    if (fs) fieldStamps[k] = fs;
  }
  for (const k of Object.keys(INNER)) {
    if (!Object.hasOwn(out, INNER[k]) && (Object.hasOwn(o, INNER[k]) || Object.hasOwn(t, INNER[k]))) {
      const marks = joinMarks(o[INNER[k]], t[INNER[k]], now);
      if (marks.size) put(out, INNER[k], [...marks.values()]);
    }
  }
  const st = later(asStamp(o.stamp) || ot, asStamp(t.stamp) || tt);
  if (st) out.stamp = st;
  if (Object.keys(fieldStamps).length) out.fieldStamps = fieldStamps;
  return { value: out, gaveWay };
}

// A record kept although the other side deleted it (it changed here after that deletion): the
// other side's mark carries what it had deleted inside the record before (an invoice's payments),
// and those stay deleted unless they changed here later. Answers `r` itself when nothing of it
// changes.
export function withoutDeletedInside(r, mark, now) {
  let out = r;
  for (const [k, key] of Object.entries(INNER)) {
    if (!isRecord(mark) || !Array.isArray(mark[key]) || !Array.isArray(r[k])) continue;
    const marks = joinMarks(r[key], mark[key], now);
    const kept = r[k].filter((x) => !(isRecord(x) && typeof x.id === 'string' && markAt(marks, x.id) > stampOf(x)));
    const ids = new Set(kept.filter(isRecord).map((x) => x.id));
    if (out === r) out = { ...r };
    put(out, k, kept);
    put(out, key, [...marks.values()].filter((m) => !ids.has(m.id)));
  }
  return out;
}

// ---- lists of records ----

// Two lists of one kind of record merged by id, in `ours` order then the records only
// `theirs` holds. `marks` are the deletion marks of both sides; `ot`/`tt` stand for records
// without times of their own. Answers { list, gaveWay: [{ o, t, value, fields }], ids } with
// `ids` the ids kept.
function mergeList(ours, theirs, marks, ot, tt, now) {
  const o = Array.isArray(ours) ? ours : [];
  const t = Array.isArray(theirs) ? theirs : [];
  const tById = new Map();
  for (const r of t) if (isRecord(r) && typeof r.id === 'string') tById.set(r.id, r);
  const list = [];
  const ids = new Set();
  const gaveWay = [];
  // A record one side holds alone stays unless a mark newer than its last change deletes it.
  // One that carries no time of its own has not changed since records were stamped (a change
  // would have stamped it): its file's save time says nothing of when it last changed, and a
  // deletion made since stands.
  const alone = (r) => {
    const at = markAt(marks, r.id);
    if (at && at > stampOf(r)) return;
    list.push(at ? withoutDeletedInside(r, marks.get(r.id), now) : r);
    ids.add(r.id);
  };
  for (const r of o) {
    if (!isRecord(r) || typeof r.id !== 'string') {
      list.push(r);
      continue;
    }
    if (ids.has(r.id)) continue;
    const other = tById.get(r.id);
    if (!other) {
      alone(r);
      continue;
    }
    // Most records are the same on both sides: kept without working out when they changed.
    if (same(r, other)) {
      list.push(r);
      ids.add(r.id);
      continue;
    }
    const m = mergeRecord(r, other, stampOf(r, ot), stampOf(other, tt), now);
    list.push(m.value);
    ids.add(r.id);
    if (m.gaveWay.length) gaveWay.push({ o: r, t: other, value: m.value, fields: m.gaveWay });
  }
  for (const r of t) {
    if (!isRecord(r) || typeof r.id !== 'string' || ids.has(r.id)) continue;
    alone(r);
  }
  return { list, gaveWay, ids };
}

// ---- businesses ----

// The newest stamp anywhere in a business: a business deleted on one side stays when the other
// changed anything in it later. Records without times of their own count as unchanged since.
function newestIn(b) {
  let s = stampOf(b);
  for (const key of Object.keys(LISTS)) {
    for (const r of Array.isArray(b[key]) ? b[key] : []) {
      if (!isRecord(r)) continue;
      s = later(s, stampOf(r));
      if (Array.isArray(r.payments)) for (const p of r.payments) if (isRecord(p)) s = later(s, asStamp(p.stamp));
    }
  }
  return s;
}

function mergeSettings(o, t, ob, tb) {
  const os = isRecord(o) ? o : {};
  const ts = isRecord(t) ? t : {};
  const out = {};
  const fieldStamps = {};
  const gaveWay = [];
  const keys = Object.keys(os);
  for (const k of Object.keys(ts)) if (!Object.hasOwn(os, k)) keys.push(k);
  for (const k of keys) {
    let from = 'o';
    if (!Object.hasOwn(ts, k)) from = 'o';
    else if (!Object.hasOwn(os, k)) from = 't';
    else if (!same(os[k], ts[k])) {
      const { side, both } = pickField(ob, tb, k, ob.stampAt, tb.stampAt);
      from = side;
      if (both && side === 'o') gaveWay.push(k);
    }
    const src = from === 'o' ? ob : tb;
    put(out, k, (from === 'o' ? os : ts)[k]);
    const fs = fieldStamp(src, k);
    if (fs) fieldStamps[k] = fs;
  }
  return { settings: out, fieldStamps, gaveWay };
}

function mergeBusiness(o, t, ot, tt, now, gaveWay) {
  const out = {};
  const marks = joinMarks(o.deletions, t.deletions, now);
  const so = { ...o, stampAt: stampOf(o, ot) };
  const st = { ...t, stampAt: stampOf(t, tt) };
  const keys = Object.keys(o);
  for (const k of Object.keys(t)) if (!Object.hasOwn(o, k)) keys.push(k);
  const bizRef = { id: o.id, settings: null };
  for (const k of keys) {
    if (META_KEYS.includes(k)) continue;
    if (k === 'settings') {
      const s = mergeSettings(o.settings, t.settings, so, st);
      put(out, k, s.settings);
      bizRef.fieldStamps = s.fieldStamps;
      if (s.gaveWay.length) gaveWay.push({ kind: 'settings', business: out, fields: s.gaveWay, theirs: t });
      continue;
    }
    if (Object.hasOwn(LISTS, k)) {
      const r = mergeList(o[k], t[k], marks, ot, tt, now);
      put(out, k, r.list);
      for (const g of r.gaveWay) gaveWay.push({ kind: LISTS[k], list: k, business: out, ...g });
      for (const id of r.ids) marks.delete(id);
      continue;
    }
    put(out, k, Object.hasOwn(o, k) ? o[k] : t[k]);
  }
  const stamp = later(asStamp(o.stamp), asStamp(t.stamp));
  if (stamp) out.stamp = stamp;
  if (bizRef.fieldStamps && Object.keys(bizRef.fieldStamps).length) out.fieldStamps = bizRef.fieldStamps;
  if (marks.size) out.deletions = [...marks.values()];
  return out;
}

// A file's save time as a stamp, or "".
export function fileStamp(content) {
  return isRecord(content) && isRecord(content.meta) ? asStamp(content.meta.savedAt) : '';
}

// The two stores merged. `now` is a stamp of the present (marks older than the keep time go).
// Answers { content, gaveWay } with gaveWay [{ kind, business, value, t, fields }]: records
// (or a business's settings) where the other side's edit gave way. `ours` wins where nothing
// else tells the sides apart. The inputs are not changed; the result shares records with them.
export function mergeUnrelated(ours, theirs, now = '') {
  const ot = fileStamp(ours);
  const tt = fileStamp(theirs);
  const os = isRecord(ours.settings) ? ours.settings : {};
  const ts = isRecord(theirs.settings) ? theirs.settings : {};
  const bizMarks = joinMarks(os.businessDeletions, ts.businessDeletions, now);
  const gaveWay = [];
  const tById = new Map();
  for (const b of Array.isArray(theirs.businesses) ? theirs.businesses : []) if (isRecord(b)) tById.set(b.id, b);
  const businesses = [];
  const kept = new Set();
  const alone = (b) => {
    const at = markAt(bizMarks, b.id);
    if (at && at > newestIn(b)) return;
    businesses.push(b);
    kept.add(b.id);
  };
  for (const b of Array.isArray(ours.businesses) ? ours.businesses : []) {
    if (!isRecord(b) || kept.has(b.id)) continue;
    const other = tById.get(b.id);
    if (!other) alone(b);
    else {
      businesses.push(mergeBusiness(b, other, ot, tt, now, gaveWay));
      kept.add(b.id);
    }
  }
  for (const b of tById.values()) if (!kept.has(b.id)) alone(b);
  for (const id of kept) bizMarks.delete(id);

  const settings = { ...ts, ...os };
  // The order of both, ours first; locations of both, ours where both name one.
  const order = [...(Array.isArray(os.order) ? os.order : []), ...(Array.isArray(ts.order) ? ts.order : [])];
  if (order.length) settings.order = [...new Set(order)];
  if (isRecord(os.locations) || isRecord(ts.locations)) {
    const where = { ...(isRecord(ts.locations) ? ts.locations : {}), ...(isRecord(os.locations) ? os.locations : {}) };
    put(settings, 'locations', where);
  }
  if (bizMarks.size) settings.businessDeletions = [...bizMarks.values()];
  else delete settings.businessDeletions;
  const content = { ...theirs, ...ours, settings, businesses };
  delete content.meta;
  return { content, gaveWay };
}
