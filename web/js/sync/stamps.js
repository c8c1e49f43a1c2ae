// When each record last changed, and which records were deleted: what lets two versions of the
// data be merged without knowing the version both came from.
//
// Every record (a business's settings, a client, an item, a document, a payment) carries
// `stamp`, the time of its last change, and `fieldStamps`, the time each of its fields last
// changed after the record was made. A deleted client, item or document leaves a mark
// { id, kind, at } in its business's `deletions` (a deleted invoice's keeps the marks of the
// payments deleted from it before), a deleted payment in its invoice's `paymentDeletions`, a
// deleted business in the store settings' `businessDeletions`. These are plain keys inside
// records and settings, which a page of an earlier version reads and carries along; a record
// that has no stamp yet counts as changed at its own times (updatedAt, createdAt) or, lacking
// those, when its file was saved.
//
// Nothing else in the page has to remember to stamp: before each write, stampChanges compares
// every record with its text as last written or read (the reference) and stamps what differs.
// The record texts it makes are handed on, so the file's text is not made twice.
//
// The times come from a hybrid logical clock: never behind the newest stamp this page has read,
// so a computer whose clock runs slow still stamps its edits later than what it has seen.
import { isRecord } from '../foundation/util.js';

// How long a deletion mark is kept: longer than two computers realistically stay apart.
export const MARK_DAYS = 400;
const DAY_MS = 24 * 60 * 60 * 1000;

// The record lists of a business, with the kind their deletion marks name.
export const LISTS = Object.freeze({
  clients: 'client',
  items: 'item',
  invoices: 'invoice',
  estimates: 'estimate',
  credits: 'credit',
});

// The keys this module keeps in records; they say when, not what, so they never count as an
// edit of their own.
export const META_KEYS = Object.freeze(['stamp', 'fieldStamps', 'deletions', 'paymentDeletions']);
const isMeta = (k) => META_KEYS.includes(k);

// ---- the clock ----

// A stamp is an ISO time to the millisecond and a four-digit counter that orders stamps within
// one millisecond: "2026-12-17T09:30:00.000Z.0003". Stamps compare as strings; a bare ISO time
// (a record's updatedAt) sorts before every stamp of its own millisecond.
const COUNTER_DIGITS = 4;

function parseStamp(s) {
  if (typeof s !== 'string' || s.length < 24) return null;
  const ms = Date.parse(s.slice(0, 24));
  if (!Number.isFinite(ms)) return null;
  const n = s.length > 25 ? parseInt(s.slice(25), 10) : -1;
  return { ms, n: Number.isFinite(n) ? n : -1 };
}

const format = (ms, n) => new Date(ms).toISOString() + '.' + String(n).padStart(COUNTER_DIGITS, '0');

export function makeClock(wall = () => Date.now()) {
  let last = { ms: 0, n: 0 };
  return {
    // A stamp later than every stamp made or seen here.
    now() {
      const t = wall();
      last = t > last.ms ? { ms: t, n: 0 } : { ms: last.ms, n: last.n + 1 };
      // A counter past its digits moves on to the next millisecond, keeping stamps ordered.
      if (last.n >= 10 ** COUNTER_DIGITS) last = { ms: last.ms + 1, n: 0 };
      return format(last.ms, last.n);
    },
    // Takes note of a stamp read from a file.
    observe(s) {
      const p = parseStamp(s);
      if (p && (p.ms > last.ms || (p.ms === last.ms && p.n > last.n))) last = { ms: p.ms, n: Math.max(p.n, 0) };
    },
  };
}

export const clock = makeClock();

const STAMP_SHAPE = /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z(\.\d+)?$/;

// A time read from a record or file as a stamp: "" when it holds none.
export function asStamp(time) {
  if (typeof time !== 'string' || time === '') return '';
  if (STAMP_SHAPE.test(time) && parseStamp(time)) return time;
  const ms = Date.parse(time);
  return Number.isFinite(ms) ? new Date(ms).toISOString() : '';
}

// When a record last changed: its stamp, else its own times, else `fallback` (its file's save
// time), else "" (older than anything stamped).
export function stampOf(rec, fallback = '') {
  if (!isRecord(rec)) return fallback;
  return asStamp(rec.stamp) || asStamp(rec.updatedAt) || asStamp(rec.createdAt) || fallback;
}

export const later = (a, b) => (a >= b ? a : b);

// ---- deletion marks ----

function markList(holder, key) {
  if (!Array.isArray(holder[key])) holder[key] = [];
  return holder[key];
}

// Leaves (or moves on) the mark of a deletion in `holder[key]`, dropping marks older than the
// keep time.
export function addMark(holder, key, mark) {
  const list = markList(holder, key).filter((m) => isRecord(m) && m.id !== mark.id && !expired(m, mark.at));
  list.push(mark);
  holder[key] = list;
}

export function expired(mark, now) {
  const at = Date.parse(String(mark.at).slice(0, 24));
  const t = Date.parse(String(now).slice(0, 24));
  return Number.isFinite(at) && Number.isFinite(t) && t - at > MARK_DAYS * DAY_MS;
}

// The deletion of a business: a mark in the store settings, which every computer's main file
// carries.
export function markBusinessDeleted(store, id, at = clock.now()) {
  if (!isRecord(store.settings)) store.settings = {};
  addMark(store.settings, 'businessDeletions', { id, kind: 'business', at });
}

// Stamps `fields` of a record changed outside an edit (a repair after a merge), as an edit
// would. The record's field stamps are its own copy afterwards.
export function touch(rec, fields, c = clock) {
  const t = c.now();
  rec.fieldStamps = { ...(isRecord(rec.fieldStamps) ? rec.fieldStamps : {}) };
  for (const f of fields) rec.fieldStamps[f] = t;
  rec.stamp = t;
}

// ---- the reference: each record's text as last written or read ----

// { businesses: Map(id -> { settings: text, lists: Map(list -> Map(id -> text)) }) }
function emptyReference() {
  return { businesses: new Map() };
}

const textOf = (v) => JSON.stringify(v);

function describeBusiness(b, seen) {
  const lists = new Map();
  for (const key of Object.keys(LISTS)) {
    const m = new Map();
    for (const r of Array.isArray(b[key]) ? b[key] : []) {
      if (!isRecord(r) || typeof r.id !== 'string') continue;
      m.set(r.id, textOf(r));
      seen(r);
    }
    lists.set(key, m);
  }
  seen(b);
  return { settings: textOf(b.settings), lists };
}

// Every stamp inside a record, payments included, for the clock.
function observeRecord(c, r) {
  c.observe(r.stamp);
  if (isRecord(r.fieldStamps)) for (const s of Object.values(r.fieldStamps)) c.observe(s);
  if (Array.isArray(r.payments)) for (const p of r.payments) if (isRecord(p)) c.observe(p.stamp);
  for (const key of ['deletions', 'paymentDeletions']) {
    if (Array.isArray(r[key])) for (const m of r[key]) if (isRecord(m)) c.observe(m.at);
  }
}

// The reference made from the contents of the files as read or written (the bases); the clock
// takes note of every stamp in them.
export function referenceFrom(contents, c = clock) {
  const ref = emptyReference();
  for (const content of contents) {
    if (!isRecord(content) || !Array.isArray(content.businesses)) continue;
    if (isRecord(content.settings) && Array.isArray(content.settings.businessDeletions)) {
      for (const m of content.settings.businessDeletions) if (isRecord(m)) c.observe(m.at);
    }
    for (const b of content.businesses) {
      if (isRecord(b) && typeof b.id === 'string') ref.businesses.set(b.id, describeBusiness(b, (r) => observeRecord(c, r)));
    }
  }
  return ref;
}

// ---- stamping ----

function parsed(text) {
  try {
    return JSON.parse(text);
  } catch {
    return null;
  }
}

function fieldStampsOf(rec) {
  if (!isRecord(rec.fieldStamps)) rec.fieldStamps = {};
  return rec.fieldStamps;
}

// Stamps the fields of `rec` that differ from `old`, and `rec` itself.
function stampFields(rec, old, now, skip = () => false) {
  const keys = new Set([...Object.keys(rec), ...Object.keys(old)]);
  let changed = false;
  for (const k of keys) {
    if (isMeta(k) || skip(k)) continue;
    if (textOf(rec[k]) === textOf(old[k])) continue;
    fieldStampsOf(rec)[k] = now;
    changed = true;
  }
  return changed;
}

// A record new to the reference: made here now, or brought from a file this page has not
// compared against (a business moved between folders). Stamps it already carries for its
// fields and payments stay: they still say when those changed.
function stampNew(rec, now, isInvoice) {
  rec.stamp = now;
  if (isInvoice && Array.isArray(rec.payments)) for (const p of rec.payments) if (isRecord(p) && !p.stamp) p.stamp = now;
}

// Payments of an invoice changed since `old`: each new or changed one is stamped, each gone
// leaves a mark. Answers whether any changed.
function stampPayments(inv, old, now) {
  const before = new Map();
  for (const p of Array.isArray(old.payments) ? old.payments : []) if (isRecord(p) && p.id) before.set(p.id, p);
  let changed = false;
  const here = new Set();
  for (const p of Array.isArray(inv.payments) ? inv.payments : []) {
    if (!isRecord(p)) continue;
    here.add(p.id);
    const was = before.get(p.id);
    if (was && textOf(was) === textOf(p)) continue;
    p.stamp = now;
    changed = true;
  }
  for (const id of before.keys()) {
    if (here.has(id)) continue;
    addMark(inv, 'paymentDeletions', { id, kind: 'payment', at: now });
    changed = true;
  }
  return changed;
}

// Stamps one record against its text in the reference (undefined when the reference lacks it).
// Answers its text as it now stands.
function stampRecord(rec, oldText, now, isInvoice) {
  const text = textOf(rec);
  if (text === oldText) return text;
  if (oldText === undefined) {
    stampNew(rec, now(), isInvoice);
    return textOf(rec);
  }
  const old = parsed(oldText);
  if (!isRecord(old)) {
    stampNew(rec, now(), isInvoice);
    return textOf(rec);
  }
  const t = now();
  let changed = stampFields(rec, old, t, (k) => isInvoice && k === 'payments');
  if (isInvoice && stampPayments(rec, old, t)) changed = true;
  // Only stamps differ (a merge moved them on): nothing of the record itself changed here.
  if (changed) rec.stamp = t;
  return textOf(rec);
}

function stampSettings(b, oldText, now) {
  const text = textOf(b.settings);
  if (text === oldText) return text;
  const old = oldText === undefined ? null : parsed(oldText);
  const t = now();
  if (!isRecord(old)) {
    b.stamp = t;
  } else {
    const keys = new Set([...Object.keys(isRecord(b.settings) ? b.settings : {}), ...Object.keys(old)]);
    for (const k of keys) {
      const a = isRecord(b.settings) ? b.settings[k] : undefined;
      if (textOf(a) !== textOf(old[k])) fieldStampsOf(b)[k] = t;
    }
    b.stamp = t;
  }
  return text;
}

// The mark of a record deleted here, `text` being the record as last written or read. An
// invoice's payment deletions go with the invoice, but the invoice may come back (the other
// computer changed it after this deletion, so its copy is kept): the mark keeps them, so that
// the payments deleted here before stay deleted.
function deletionMark(id, kind, at, text) {
  const mark = { id, kind, at };
  if (kind !== 'invoice' || !text.includes('"paymentDeletions"')) return mark;
  const old = parsed(text);
  if (isRecord(old) && Array.isArray(old.paymentDeletions) && old.paymentDeletions.length > 0) {
    mark.paymentDeletions = old.paymentDeletions;
  }
  return mark;
}

// Stamps every change of `store` since the reference, in steps: a generator that yields after
// each record so the caller can let the page's thread go. Records of a business in `skip`
// (one whose folder is missing here) are left alone. Answers, when done, the reference that
// now describes the store; `texts` (a WeakMap) receives each record's text.
export function* stampSteps(store, ref, { c = clock, texts = null, skip = () => false } = {}) {
  let stampNow = null;
  const now = () => (stampNow === null ? (stampNow = c.now()) : stampNow);
  const next = emptyReference();
  for (const b of Array.isArray(store.businesses) ? store.businesses : []) {
    if (!isRecord(b) || typeof b.id !== 'string') continue;
    if (skip(b)) {
      if (ref.businesses.has(b.id)) next.businesses.set(b.id, ref.businesses.get(b.id));
      continue;
    }
    const old = ref.businesses.get(b.id);
    const entry = { settings: stampSettings(b, old && old.settings, now), lists: new Map() };
    for (const [key, kind] of Object.entries(LISTS)) {
      const list = Array.isArray(b[key]) ? b[key] : [];
      const oldList = old ? old.lists.get(key) || new Map() : new Map();
      const m = new Map();
      for (const r of list) {
        if (!isRecord(r) || typeof r.id !== 'string') continue;
        const t = stampRecord(r, oldList.get(r.id), now, key === 'invoices');
        m.set(r.id, t);
        if (texts) texts.set(r, t);
        yield;
      }
      // A record the reference holds and the business no longer does was deleted here.
      if (old) for (const [id, text] of oldList) if (!m.has(id)) addMark(b, 'deletions', deletionMark(id, kind, now(), text));
      entry.lists.set(key, m);
    }
    next.businesses.set(b.id, entry);
  }
  return next;
}

// stampSteps in one go.
export function stampChanges(store, ref, opts) {
  const steps = stampSteps(store, ref, opts);
  for (;;) {
    const r = steps.next();
    if (r.done) return r.value;
  }
}
