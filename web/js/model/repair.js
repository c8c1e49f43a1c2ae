// Puts the books right after two computers' changes were merged. The merge combines records one
// by one, which keeps every change but can leave a whole that neither computer would have made:
// a number counter that went back, credit applied from a credit note the other computer
// deleted, a credit note applied twice over, a client deleted while the other computer billed
// it, one repeating invoice copied on both, one number given to two unsent invoices. repairMerge fixes those in the merged store and
// lists what it changed; what it cannot decide (a payment recorded on both computers, an
// estimate converted on both, a number now used twice) it leaves as it is and lists too, so the
// page can say so once. Nothing is dropped without being listed.
//
// Only what the merge brought about is touched or listed: a problem that this computer's or the
// other computer's data already had before the merge is no news from the merge.
import { num, round2, text, isRecord, addPeriod } from '../foundation/util.js';
import { calc } from './totals.js';
import { nextNumber } from './documents.js';

// Amounts are cents; anything below half a cent is rounding noise.
const CENT = 0.005;

const KINDS = [
  ['invoice', 'invoices', 'nextInvoiceNumber'],
  ['estimate', 'estimates', 'nextEstimateNumber'],
  ['credit', 'credits', 'nextCreditNumber'],
];

const listOf = (b, key) => (b && Array.isArray(b[key]) ? b[key].filter(isRecord) : []);
const businessesOf = (s) => (isRecord(s) && Array.isArray(s.businesses) ? s.businesses.filter(isRecord) : []);

// Answers, for the records of a merged list asked in their order, whether each is the very
// record `side` holds in that list (the merge took it unchanged). The merge keeps that side's
// order, so a cursor finds them: a set or map of every record costs a large business more than
// the repairs themselves. A record found by neither is looked at as changed, which is safe.
function takenFrom(side, key) {
  const list = side && Array.isArray(side[key]) ? side[key] : [];
  let k = 0;
  return (r) => {
    for (let j = k; j < list.length && j < k + 16; j++) {
      if (list[j] === r) {
        k = j + 1;
        return true;
      }
    }
    return false;
  };
}

// Records by id, made in one loop: a large business's lists are long.
function idMap(records) {
  const m = new Map();
  for (const r of records) m.set(r.id, r);
  return m;
}

function businessById(s) {
  const m = new Map();
  for (const b of businessesOf(s)) m.set(b.id, b);
  return m;
}

// A counter as the numbering reads it: a whole number of at least 1.
function counter(v) {
  const n = Math.trunc(num(v));
  return n >= 1 ? n : 1;
}

const same = (a, b) => JSON.stringify(a) === JSON.stringify(b);

// The number the business would offer next for a kind, as the numbering makes it.
function offered(business, type) {
  return nextNumber(business, type, false);
}

// Counters only move forward: when both computers moved one, the larger wins (either side's
// numbers up to it are taken). A counter changed on one side only is that side's, as the merge
// has it: a user may set it back in Settings. Then the number offered next must be free: the
// counter steps past numbers already used by a document of that kind.
function repairCounters(b, ob, tb, bb) {
  const s = isRecord(b.settings) ? b.settings : null;
  if (!s) return;
  for (const [type, key, counterKey] of KINDS) {
    const os = ob && isRecord(ob.settings) ? ob.settings[counterKey] : undefined;
    const ts = tb && isRecord(tb.settings) ? tb.settings[counterKey] : undefined;
    const bs = bb && isRecord(bb.settings) ? bb.settings[counterKey] : undefined;
    if (ob && tb && !same(os, bs) && !same(ts, bs)) {
      const larger = Math.max(counter(os), counter(ts));
      if (counter(s[counterKey]) < larger) s[counterKey] = larger;
    }
    // Most merges leave the offered number free: one look at the documents says so, without a
    // set of every number.
    const next = offered(b, type);
    if (listOf(b, key).some((d) => text(d.number) === next)) skipUsed(b, type, usedNumbers(b, key), counterKey);
  }
}

const usedNumbers = (b, key) => new Set(listOf(b, key).map((d) => text(d.number)));

// Moves the counter past numbers already used by a document of the kind.
function skipUsed(b, type, used, counterKey) {
  const s = b.settings;
  // Each step passes one used number, so this ends within the list's length.
  for (let guard = used.size; guard >= 0 && used.has(offered(b, type)); guard--) {
    s[counterKey] = counter(s[counterKey]) + 1;
  }
}

// When an application was made. Applications made here carry their time in their id (uid():
// milliseconds in base 36, then a random tail), so ids of the same length order by time; a
// stored createdAt, when a record has one, is taken first. Records whose id is not of that form
// (imported, or written by hand) count as made before any: they predate this merge.
const UID = /^[0-9a-z]{8}[0-9a-z]{1,6}$/;

function madeAt(p) {
  const t = Date.parse(p.createdAt);
  if (typeof p.createdAt === 'string' && Number.isFinite(t)) return t;
  const id = text(p.id);
  return UID.test(id) ? parseInt(id.slice(0, 8), 36) : 0;
}

// Later first; ties by id, the greater id counting as later.
function laterFirst(x, y) {
  const d = madeAt(y.payment) - madeAt(x.payment);
  if (d !== 0) return d;
  const a = text(x.payment.id);
  const c = text(y.payment.id);
  return a < c ? 1 : a > c ? -1 : 0;
}

// The merged store shares unchanged records with the versions merged, which the write still
// needs as they were: an invoice is copied, with its list of payments, before it changes.
// Copies made here are remembered, so each is made once.
const owned = new WeakSet();

function ownInvoice(b, at) {
  if (!owned.has(b.invoices)) {
    b.invoices = b.invoices.slice();
    owned.add(b.invoices);
  }
  let inv = b.invoices[at];
  if (!owned.has(inv)) {
    inv = { ...inv, payments: Array.isArray(inv.payments) ? inv.payments.slice() : [] };
    owned.add(inv);
    b.invoices[at] = inv;
  }
  return inv;
}

// Calls fn(invoice, position) for each invoice record of a business.
function eachInvoice(b, fn) {
  const list = b && Array.isArray(b.invoices) ? b.invoices : [];
  for (let at = 0; at < list.length; at++) if (isRecord(list[at])) fn(list[at], at);
}

// Applications per credit note id: { payment, invoice, at } in stored order, `at` being the
// invoice's position.
function applicationsOf(b) {
  const m = new Map();
  eachInvoice(b, (inv, at) => {
    for (const p of Array.isArray(inv.payments) ? inv.payments : []) {
      if (!isRecord(p) || !p.creditId) continue;
      let list = m.get(p.creditId);
      if (!list) m.set(p.creditId, (list = []));
      list.push({ payment: p, invoice: inv, at });
    }
  });
  return m;
}

const appliedOf = (apps) => round2((apps || []).reduce((sum, a) => sum + num(a.payment.amount), 0));

// How far a credit note is applied beyond its total (0 when it is not).
function excessOf(cn, apps) {
  return Math.max(0, round2(appliedOf(apps) - Math.max(0, calc(cn).total)));
}

// Removes the payment, or with `amount` sets its amount, on a copy of the invoice at `at`.
function changePayment(b, at, p, amount) {
  const inv = ownInvoice(b, at);
  const i = inv.payments.indexOf(p);
  if (amount === undefined) inv.payments.splice(i, 1);
  else inv.payments[i] = { ...p, amount };
}

const ref = (d, type) => ({ type, id: d.id, number: text(d.number) });

// Credit applied from a credit note that the merge removed goes with it, as deleting a credit
// note takes its applications. An application whose credit note none of the three versions
// knows was there before this merge and is left alone.
function removeOrphans(b, ob, tb, bb, found) {
  const here = new Set(listOf(b, 'credits').map((c) => c.id));
  const known = new Map();
  for (const side of [bb, tb, ob]) for (const c of listOf(side, 'credits')) known.set(c.id, c);
  eachInvoice(b, (inv, at) => {
    if (!Array.isArray(inv.payments)) return;
    for (const p of inv.payments.slice()) {
      if (!isRecord(p) || !p.creditId || here.has(p.creditId) || !known.has(p.creditId)) continue;
      changePayment(b, at, p);
      const cn = known.get(p.creditId);
      found.push({
        kind: 'creditRemoved',
        credit: ref(cn, 'credit'),
        invoice: ref(inv, 'invoice'),
        payment: p.id,
        amount: num(p.amount),
      });
    }
  });
}

// A credit note applied beyond its total (both computers applied it while apart) gives up the
// applications made last until what is applied fits the total again. A credit note that was
// applied as far beyond its total on this computer before the merge is left as it was.
function trimCredits(b, ob, found) {
  const apps = applicationsOf(b);
  let ours = null;
  let oursCredits = null;
  for (const cn of listOf(b, 'credits')) {
    const list = apps.get(cn.id);
    if (!list) continue;
    let excess = excessOf(cn, list);
    if (excess <= CENT) continue;
    if (ob) {
      if (!ours) {
        ours = applicationsOf(ob);
        oursCredits = idMap(listOf(ob, 'credits'));
      }
      const before = oursCredits.get(cn.id);
      if (before && excess <= excessOf(before, ours.get(cn.id)) + CENT) continue;
    }
    for (const { payment, invoice, at } of list.slice().sort(laterFirst)) {
      if (excess <= CENT) break;
      const amount = num(payment.amount);
      if (!(amount > 0)) continue;
      const credit = ref(cn, 'credit');
      const inv = ref(invoice, 'invoice');
      const to = amount <= excess + CENT ? 0 : round2(amount - excess);
      changePayment(b, at, payment, to > 0 ? to : undefined);
      excess = to > 0 ? 0 : round2(excess - amount);
      found.push({ kind: 'creditTrimmed', credit, invoice: inv, payment: payment.id, from: amount, to });
    }
  }
}

const overpaidBy = (inv) => {
  const t = calc(inv);
  return round2(t.paid - t.total);
};

// Invoices paid beyond their total now but on neither computer before: most likely one payment
// recorded on both. Which one to drop is the user's call.
function findOverpaid(b, ob, tb, found) {
  // An invoice the merge took as it was on this computer is paid there as it is paid now.
  const asMine = takenFrom(ob, 'invoices');
  const now = [];
  for (const inv of listOf(b, 'invoices')) {
    if (asMine(inv)) continue;
    const over = overpaidBy(inv);
    if (over > CENT) now.push({ inv, over });
  }
  if (now.length === 0) return;
  const ids = new Set(now.map((o) => o.inv.id));
  const before = new Set();
  for (const side of [ob, tb]) {
    for (const d of listOf(side, 'invoices')) if (ids.has(d.id) && overpaidBy(d) > CENT) before.add(d.id);
  }
  for (const { inv, over } of now) {
    if (!before.has(inv.id)) found.push({ kind: 'overpaid', invoice: ref(inv, 'invoice'), amount: over });
  }
}

// Groups of records sharing a key, in the order of their first record; only groups of two or
// more.
// A merge runs this over every document of a large business, where groups are rare: a record
// is kept alone until a second one shares its key.
function groups(records, keyOf) {
  const first = new Map();
  const many = new Map();
  for (const r of records) {
    const k = keyOf(r);
    if (k === '') continue;
    const f = first.get(k);
    if (f === undefined) first.set(k, r);
    else if (many.has(k)) many.get(k).push(r);
    else many.set(k, [f, r]);
  }
  return [...many];
}

// How many records hold each of `keys`.
function countBy(records, keyOf, keys) {
  const m = new Map();
  for (const r of records) {
    const k = keyOf(r);
    if (keys.has(k)) m.set(k, (m.get(k) || 0) + 1);
  }
  return m;
}

// Whether a document has not left the business yet, so its number may still change: an
// invoice not sent and not paid, an estimate still a draft.
function unsent(d, type) {
  if (type === 'invoice') return !d.sent && !(Array.isArray(d.payments) && d.payments.length > 0);
  if (type === 'estimate') return (d.status || 'draft') === 'draft';
  return false;
}

// Earlier made first; ties by id.
function madeFirst(x, y) {
  const a = text(x.createdAt);
  const c = text(y.createdAt);
  if (a !== c) return a < c ? -1 : 1;
  return text(x.id) < text(y.id) ? -1 : 1;
}

// Changes one field of the document at `at` in list `key` on a copy of it.
function setField(b, key, at, name, value, touch) {
  if (!owned.has(b[key])) {
    b[key] = b[key].slice();
    owned.add(b[key]);
  }
  const doc = { ...b[key][at], [name]: value };
  owned.add(doc);
  touch(doc, [name]);
  b[key][at] = doc;
  return doc;
}

// A number used by two documents of a kind now and by at most one on each computer before
// (each computer made one while apart). Documents not sent yet give the number up to the one
// made first and take the next free number; what stays shared is for the user.
function findDuplicateNumbers(b, ob, tb, found, touch) {
  const numberOf = (d) => text(d.number);
  for (const [type, key] of KINDS) {
    // A number shared only by documents the merge took as they were on this computer was
    // shared there already; only the numbers of the others are looked for.
    const asMine = takenFrom(ob, key);
    const docs = listOf(b, key);
    const numbers = new Set();
    for (const d of docs) if (!asMine(d)) numbers.add(numberOf(d));
    if (numbers.size === 0) continue;
    const dups = groups(docs.filter((d) => numbers.has(numberOf(d))), numberOf);
    if (dups.length === 0) continue;
    const keys = new Set(dups.map(([k]) => k));
    const before = [ob, tb].map((s) => countBy(listOf(s, key), numberOf, keys));
    const counterKey = KINDS.find((k) => k[0] === type)[2];
    let usedSet = null;
    const used = () => usedSet || (usedSet = usedNumbers(b, key));
    for (const [number, docs] of dups) {
      if (before.some((m) => (m.get(number) || 0) > 1)) continue;
      const order = docs.slice().sort(madeFirst);
      const holder = order.find((d) => !unsent(d, type)) || order[0];
      const left = [holder];
      for (const d of order) {
        if (d === holder) continue;
        if (!unsent(d, type)) {
          left.push(d);
          continue;
        }
        const at = b[key].indexOf(d);
        skipUsed(b, type, used(), counterKey);
        const to = nextNumber(b, type, true);
        used().add(to);
        const doc = setField(b, key, at, 'number', to, touch);
        found.push({ kind: 'renumbered', type, from: number, doc: { ...ref(doc, type), client: clientName(b, doc) } });
        skipUsed(b, type, used(), counterKey);
      }
      if (left.length < 2) continue;
      const listed = left.map((d) => ({ ...ref(d, type), client: clientName(b, d) }));
      found.push({ kind: 'duplicateNumber', type, number, docs: listed });
    }
  }
}

// Copies of one repeating invoice for the same period, one made on each computer while apart
// (the billing day may have moved on one of them), stay one invoice: the copy not sent goes,
// the one sent, paid or made first stays. Copies both already sent are left for the user.
function mergeRecurringCopies(b, ob, tb, found) {
  const repeating = listOf(b, 'invoices').filter((d) => d.recurringFrom);
  if (repeating.length < 2) return;
  const oIds = new Set(listOf(ob, 'invoices').map((d) => d.id));
  const tIds = new Set(listOf(tb, 'invoices').map((d) => d.id));
  const onlyOne = (d) => oIds.has(d.id) !== tIds.has(d.id);
  const byTemplate = groups(repeating.filter(onlyOne), (d) => text(d.recurringFrom));
  const gone = new Set();
  for (const [, copies] of byTemplate) {
    const sorted = copies.slice().sort((x, y) => (text(x.date) < text(y.date) ? -1 : text(x.date) > text(y.date) ? 1 : 0));
    for (let i = 0; i + 1 < sorted.length; i++) {
      const x = sorted[i];
      const y = sorted[i + 1];
      if (gone.has(x.id) || gone.has(y.id) || oIds.has(x.id) === oIds.has(y.id)) continue;
      const freq = isRecord(x.recurring) ? x.recurring.freq : 'monthly';
      if (!(addPeriod(text(x.date), freq) > text(y.date))) continue;
      const xs = !unsent(x, 'invoice');
      const ys = !unsent(y, 'invoice');
      if (xs && ys) continue;
      const [keep, drop] = xs ? [x, y] : ys ? [y, x] : [x, y].sort(madeFirst);
      gone.add(drop.id);
      found.push({ kind: 'recurringMerged', kept: ref(keep, 'invoice'), dropped: ref(drop, 'invoice') });
    }
  }
  if (gone.size) b.invoices = b.invoices.filter((d) => !(isRecord(d) && gone.has(d.id)));
}

// A client deleted on one computer while the other made or changed a document for it comes
// back: the document would otherwise stand for a client the books no longer know. A client
// both computers had deleted stays deleted; documents keep their copy of it.
function restoreClients(b, ob, tb, found) {
  const here = new Set(listOf(b, 'clients').map((c) => c.id));
  const held = new Map();
  for (const side of [tb, ob]) for (const c of listOf(side, 'clients')) held.set(c.id, c);
  const docsOf = (s, key) => idMap(listOf(s, key));
  for (const [type, key] of KINDS) {
    // Made only once a document stands for a client no longer here, which few merges see.
    let sides = null;
    for (const d of listOf(b, key)) {
      const id = text(d.clientId);
      if (!id || here.has(id) || !held.has(id)) continue;
      if (!sides) sides = [docsOf(ob, key), docsOf(tb, key)];
      const [o, t] = sides.map((m) => m.get(d.id));
      if (o && t && same(o, t)) continue;
      b.clients = [...listOf(b, 'clients'), held.get(id)];
      if (Array.isArray(b.deletions)) b.deletions = b.deletions.filter((m) => !(isRecord(m) && m.id === id));
      here.add(id);
      found.push({ kind: 'clientRestored', client: { id, name: text(held.get(id).name) }, doc: ref(d, type) });
    }
  }
}

// An estimate that two invoices now say they were made from, and at most one on each computer.
function findConvertedTwice(b, ob, tb, found) {
  const fromOf = (d) => text(d.fromEstimate);
  const dups = groups(listOf(b, 'invoices'), fromOf);
  if (dups.length === 0) return;
  const keys = new Set(dups.map(([k]) => k));
  const before = [ob, tb].map((s) => countBy(listOf(s, 'invoices'), fromOf, keys));
  const estimates = idMap(listOf(b, 'estimates'));
  for (const [id, invoices] of dups) {
    if (before.some((m) => (m.get(id) || 0) > 1)) continue;
    const est = estimates.get(id);
    found.push({
      kind: 'convertedTwice',
      estimate: est ? ref(est, 'estimate') : { type: 'estimate', id, number: '' },
      invoices: invoices.map((d) => ref(d, 'invoice')),
    });
  }
}

function clientName(b, d) {
  const c = listOf(b, 'clients').find((x) => x.id === d.clientId) || (isRecord(d.client) ? d.client : null);
  return c ? text(c.name) : '';
}

// Repairs the merged store `merged` in place and returns what it found, business by business:
// { kind, business: { id, name }, ... } with kind one of "clientRestored", "recurringMerged",
// "renumbered", "creditRemoved", "creditTrimmed" (changed here) and "overpaid",
// "duplicateNumber", "convertedTwice" (left for the user).
// `ours`, `theirs` and `base` are the versions merged (base may be absent); they are only read.
//
// `touch(record, fields)` (optional) stamps a record the repair changed, as an edit would be.
export function repairMerge(merged, ours, theirs, base, touch = () => {}) {
  const obs = businessById(ours);
  const tbs = businessById(theirs);
  const bbs = businessById(base);
  const all = [];
  for (const b of businessesOf(merged)) {
    const ob = obs.get(b.id);
    const tb = tbs.get(b.id);
    const bb = bbs.get(b.id);
    const found = [];
    restoreClients(b, ob, tb, found);
    mergeRecurringCopies(b, ob, tb, found);
    repairCounters(b, ob, tb, bb);
    removeOrphans(b, ob, tb, bb, found);
    trimCredits(b, ob, found);
    findOverpaid(b, ob, tb, found);
    findDuplicateNumbers(b, ob, tb, found, touch);
    findConvertedTwice(b, ob, tb, found);
    const name = isRecord(b.settings) && isRecord(b.settings.business) ? text(b.settings.business.name) : '';
    for (const f of found) all.push({ ...f, business: { id: b.id, name } });
  }
  return all;
}
