// A seeded sweep of the conflicted-copy merge. Each trial builds a shared history, copies it to
// two computers (Desktop and Laptop) with clocks of their own, lets each work apart through the
// model's own operations, stamping before every write as the page does, and merges the two
// files as a cloud drive leaves them: db.json holding one side's file, a conflicted copy the
// other's (sometimes an older revision of a file). What each computer did is written down as it
// happens, and an oracle that knows nothing of how the merge works checks the result: no record
// and no edit lost, no deleted record or payment brought back.
//
// SWEEP_TRIALS=5000 node --test sweep.test.mjs runs more trials; SWEEP_SEED=n replays one.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { rng, makeBusiness, makeDataFile, makeLine } from './factories.mjs';
import { cloudDisk, resetState } from './fake-disk.mjs';
import { mergeWithoutBase } from '../js/sync/sync.js';
import { mergeConflicts } from '../js/sync/conflicts.js';
import { makeClock, referenceFrom, stampChanges } from '../js/sync/stamps.js';
import { state } from '../js/foundation/state.js';
import { normalizeStore } from '../js/foundation/schema.js';
import { round2 } from '../js/foundation/util.js';
import { saveClient, deleteClient, saveItem, deleteItem } from '../js/model/accounts.js';
import { storeDocument, deleteDocument, recordPayment, deletePayment, applyCreditTo } from '../js/model/actions.js';
import { newDoc, setDocDate, creditFor } from '../js/model/documents.js';
import { creditInfo } from '../js/model/credit.js';
import { calc } from '../js/model/totals.js';

const TRIALS = Number(process.env.SWEEP_TRIALS) || 500;
const ONLY = process.env.SWEEP_SEED ? Number(process.env.SWEEP_SEED) : null;

const MIN = 60 * 1000;
const HOUR = 60 * MIN;
const DAY = 24 * HOUR;
// Deletion marks are kept for a bounded time measured from the real present, so the trials
// happen in the recent past rather than on fixed dates that would one day fall out of it.
// Whole days, so that a seed crosses the same day boundaries whenever it is replayed.
const T0 = Math.floor(Date.now() / DAY) * DAY - 40 * DAY;

const LISTS = ['clients', 'items', 'invoices', 'estimates', 'credits'];
const KIND_OF = { clients: 'client', items: 'item', invoices: 'invoice', estimates: 'estimate', credits: 'credit' };
// What says when, not what: never an edit of its own.
const BOOKKEEPING = new Set(['stamp', 'fieldStamps', 'deletions', 'paymentDeletions']);
const COUNTERS = new Set(['nextInvoiceNumber', 'nextEstimateNumber', 'nextCreditNumber']);
const BIZ = 'b1';

const textOf = (v) => (v === undefined ? 'undefined' : JSON.stringify(v));
const iso = (ms) => new Date(ms).toISOString();
const short = (v) => {
  const t = textOf(v);
  return t.length > 60 ? t.slice(0, 57) + '...' : t;
};

// ---- what a computer did, written down as it happens ----

// The records of one list of a business by id; the business's settings count as one record.
function recordsOf(b, list) {
  if (!b) return new Map();
  if (list === 'settings') return new Map([[b.id, b.settings]]);
  return new Map((Array.isArray(b[list]) ? b[list] : []).map((r) => [r.id, r]));
}

const fieldsOf = (rec, list) =>
  Object.keys(rec || {}).filter((k) => !BOOKKEEPING.has(k) && !(list === 'invoices' && k === 'payments'));

const paymentsOf = (inv) => new Map((Array.isArray(inv && inv.payments) ? inv.payments : []).map((p) => [p.id, p]));
const paymentText = (p) => textOf(Object.fromEntries(Object.entries(p).filter(([k]) => !BOOKKEEPING.has(k))));

// What changed in a business between two of its states, as events stamped `at`: records added
// and deleted, each field changed, payments recorded, changed and deleted. `before` null: all
// of `after` is new.
function changesBetween(before, after, at) {
  const out = [];
  for (const list of [...LISTS, 'settings']) {
    const was = recordsOf(before, list);
    const now = recordsOf(after, list);
    for (const [id, rec] of now) {
      const old = was.get(id);
      if (!old) {
        out.push({ at, list, id, type: 'add' });
        if (list === 'invoices') for (const pid of paymentsOf(rec).keys()) out.push({ at, list, id, type: 'payAdd', pid });
        continue;
      }
      for (const f of new Set([...fieldsOf(old, list), ...fieldsOf(rec, list)])) {
        if (textOf(old[f]) !== textOf(rec[f])) out.push({ at, list, id, type: 'edit', field: f });
      }
      if (list !== 'invoices') continue;
      const op = paymentsOf(old);
      const np = paymentsOf(rec);
      for (const [pid, p] of np) {
        if (!op.has(pid)) out.push({ at, list, id, type: 'payAdd', pid });
        else if (paymentText(op.get(pid)) !== paymentText(p)) out.push({ at, list, id, type: 'payEdit', pid });
      }
      for (const pid of op.keys()) if (!np.has(pid)) out.push({ at, list, id, type: 'payDel', pid });
    }
    for (const id of was.keys()) if (!now.has(id)) out.push({ at, list, id, type: 'delete' });
  }
  return out;
}

// One computer: its wall clock (`offset` from the true time, on its own parity of milliseconds
// so that two computers never stamp the same instant), the page's clock over it, the store in
// memory with its reference, every file it wrote, its daily backups and its log of events.
function computer(world, name, tag, parity) {
  const pc = {
    world,
    name,
    tag,
    offset: 0,
    backups: null, // [] when this computer's host makes daily backups
    lastBackupDay: '',
    revisions: [], // [{ text, upto }]: each file written and how much of the log it holds
    events: [],
    problems: [],
    made: 0,
    wall() {
      const w = world.now + pc.offset;
      return w - (((w % 2) + 2) % 2) + parity;
    },
    today: () => iso(pc.wall()).slice(0, 10),
    iso: () => iso(pc.wall()),
    // Ids as the page makes them (milliseconds in base 36, then a tail), from this computer's
    // clock and a count, so that a seed replays the same trial.
    id: () => pc.wall().toString(36) + tag + (pc.made++).toString(36),
  };
  const inner = makeClock(() => pc.wall());
  let used = null;
  // The stamp the page's clock gave the write now being made: what the log dates its events by.
  pc.clock = {
    now() {
      const s = inner.now();
      if (used === null) used = s;
      return s;
    },
    observe: (s) => inner.observe(s),
  };
  pc.load = (text, events, upto) => {
    pc.store = JSON.parse(text);
    pc.ref = referenceFrom([pc.store], pc.clock);
    pc.events = events.slice();
    pc.revisions = [{ text, upto }];
  };
  // A write: stamps what changed since the last one against the reference, as the page does,
  // writes the events down, and keeps the file as written (a backup first when it is this
  // computer's first write of the day).
  pc.write = (before) => {
    used = null;
    pc.ref = stampChanges(pc.store, pc.ref, { c: pc.clock });
    const after = pc.store.businesses[0];
    const changes = changesBetween(before, after, used);
    if (changes.length === 0) return;
    if (used === null) {
      pc.problems.push(`unstamped change: ${name} changed ${changes.map((e) => `${e.list} ${e.id}`).join(', ')} and no stamp was made`);
      return;
    }
    pc.events.push(...changes);
    const day = pc.today();
    const last = pc.revisions[pc.revisions.length - 1];
    if (pc.backups && last && day !== pc.lastBackupDay) pc.backups.push({ name: `db-${day}-${name}.json`, modified: pc.iso(), text: last.text });
    pc.lastBackupDay = day;
    const file = { ...pc.store, meta: { rev: `${tag}${pc.revisions.length}`, savedAt: pc.iso(), savedBy: name } };
    pc.revisions.push({ text: JSON.stringify(file), upto: pc.events.length });
  };
  return pc;
}

// ---- the work, through the model's operations ----

// Payment and line ids the operations make at random get ids of this computer's making, so that
// a seed replays the same trial.
function settleIds(pc, before, b) {
  const had = new Set();
  for (const inv of before ? before.invoices : []) for (const p of inv.payments) had.add(p.id);
  for (const inv of b.invoices) for (const p of inv.payments) if (!had.has(p.id)) p.id = pc.id();
  const lines = new Set();
  for (const key of ['invoices', 'credits']) for (const d of before ? before[key] : []) for (const l of d.items) lines.add(l.id);
  for (const key of ['invoices', 'credits']) for (const d of b[key]) for (const l of d.items) if (!lines.has(l.id)) l.id = pc.id();
}

function operations(pc, rand) {
  const pick = (list) => list[Math.floor(rand() * list.length)];
  const int = (lo, hi) => lo + Math.floor(rand() * (hi - lo + 1));
  const biz = () => pc.store.businesses[0];
  const mark = () => `${pc.tag}${pc.made++}`;
  const linesFor = (b) => {
    const out = [];
    for (let n = int(1, 2); n > 0; n--) {
      const it = b.items.length && rand() < 0.5 ? pick(b.items) : null;
      out.push(makeLine({ id: pc.id(), name: it ? it.name : 'Work ' + mark(), rate: it ? it.rate : int(1, 20) * 10, qty: int(1, 3), taxable: false }));
    }
    return out;
  };
  // A document as the editor makes it and stores it.
  const create = (type, fill) => {
    const b = biz();
    if (b.clients.length === 0) return null;
    const work = newDoc(b, type, pc.today());
    work.id = pc.id();
    work.createdAt = pc.iso();
    work.clientId = pick(b.clients).id;
    work.items = linesFor(b);
    if (fill) fill(work);
    const r = storeDocument(b, work, pc.today());
    if (r.error) return null;
    r.doc.updatedAt = pc.iso();
    return r.doc;
  };
  // A stored document opened in the editor, changed and stored again; a refused save changes
  // nothing.
  const edit = (d, change) => {
    const work = structuredClone(d);
    change(work);
    const r = storeDocument(biz(), work, pc.today());
    if (!r.error) r.doc.updatedAt = pc.iso();
  };
  const owing = () => biz().invoices.filter((i) => calc(i).balance > 0);
  return {
    addClient() {
      saveClient(biz(), null, { id: pc.id(), name: 'Client ' + mark(), email: mark() + '@example.com', createdAt: pc.iso() });
    },
    editClient() {
      const b = biz();
      if (b.clients.length === 0) return;
      const field = pick(['name', 'email', 'notes']);
      saveClient(b, pick(b.clients), { [field]: `${field} ${mark()}` });
    },
    deleteClient() {
      const b = biz();
      if (b.clients.length) deleteClient(b, pick(b.clients).id);
    },
    addItem() {
      saveItem(biz(), null, { id: pc.id(), name: 'Item ' + mark(), rate: int(1, 30) * 5, unit: 'hour' });
    },
    editItem() {
      const b = biz();
      if (b.items.length === 0) return;
      const change = pick([{ rate: int(1, 30) * 5 }, { name: 'Item ' + mark() }, { description: 'About ' + mark() }]);
      saveItem(b, pick(b.items), change);
    },
    deleteItem() {
      const b = biz();
      if (b.items.length) deleteItem(b, pick(b.items).id);
    },
    addInvoice() {
      create('invoice');
    },
    editInvoice() {
      const b = biz();
      if (b.invoices.length === 0) return;
      const what = pick(['notes', 'date', 'lines', 'addLine']);
      edit(pick(b.invoices), (w) => {
        if (what === 'notes') w.notes = 'Notes ' + mark();
        else if (what === 'date') setDocDate(w, iso(T0 + int(0, 60) * DAY).slice(0, 10));
        else if (what === 'lines' && w.items.length) pick(w.items).qty = int(1, 9);
        else w.items.push(...linesFor(b).slice(0, 1));
      });
    },
    deleteInvoice() {
      const b = biz();
      if (b.invoices.length) deleteDocument(b, pick(b.invoices));
    },
    recordPayment() {
      const open = owing();
      if (open.length === 0) return;
      const inv = pick(open);
      const due = calc(inv).balance;
      recordPayment(inv, { amount: rand() < 0.5 ? due : round2(due / 2), date: pc.today(), method: 'Cash', note: '' }, pc.today());
    },
    deletePayment() {
      const paid = biz().invoices.filter((i) => i.payments.length);
      if (paid.length === 0) return;
      const inv = pick(paid);
      deletePayment(inv, pick(inv.payments).id);
    },
    // A credit note on its own, or one made for an invoice, which credits it at once.
    addCredit() {
      const open = owing();
      const inv = open.length && rand() < 0.5 ? pick(open) : null;
      create('credit', inv ? (w) => creditFor(w, inv) : null);
    },
    editCredit() {
      const b = biz();
      if (b.credits.length === 0) return;
      const what = pick(['notes', 'lines']);
      edit(pick(b.credits), (w) => {
        if (what === 'notes') w.notes = 'Credit ' + mark();
        else if (w.items.length) pick(w.items).rate = int(1, 20) * 10;
      });
    },
    applyCredit() {
      const b = biz();
      const notes = b.credits.filter((cn) => creditInfo(b, cn).remaining > 0);
      const open = owing();
      if (notes.length === 0 || open.length === 0) return;
      const cn = pick(notes);
      const inv = pick(open);
      const most = Math.min(creditInfo(b, cn).remaining, calc(inv).balance);
      applyCreditTo(b, cn, inv, rand() < 0.6 ? most : round2(most / 2), pc.today());
    },
    // Takes the note's applications off the invoices first.
    deleteCredit() {
      const b = biz();
      if (b.credits.length) deleteDocument(b, pick(b.credits));
    },
    editSettings() {
      biz().settings.defaultTerms = 'Terms ' + mark();
    },
  };
}

// One operation and the write after it.
function step(pc, rand) {
  const ops = operations(pc, rand);
  const names = Object.keys(ops);
  const before = structuredClone(pc.store.businesses[0]);
  ops[names[Math.floor(rand() * names.length)]]();
  settleIds(pc, before, pc.store.businesses[0]);
  pc.write(before);
}

// ---- a trial ----

const between = (rand, lo, hi) => lo + Math.floor(rand() * (hi - lo + 1));

// The shared books: made on one computer and written there once, from an empty reference, as
// a page starting a new data file does; a few more writes there follow before the other
// computer reads them.
function history(maker, rand) {
  maker.store = normalizeStore(makeDataFile([makeBusiness({ id: BIZ, settings: { business: { name: 'Shop' } } })], { meta: null }));
  maker.ref = referenceFrom([], maker.clock);
  maker.events = [];
  maker.revisions = [];
  const ops = operations(maker, rand);
  const times = (n, f) => {
    for (let i = 0; i < n; i++) f();
  };
  times(1 + Math.floor(rand() * 3), ops.addClient);
  times(Math.floor(rand() * 3), ops.addItem);
  times(1 + Math.floor(rand() * 4), ops.addInvoice);
  times(Math.floor(rand() * 3), ops.recordPayment);
  times(Math.floor(rand() * 3), ops.addCredit);
  times(Math.floor(rand() * 2), ops.applyCredit);
  settleIds(maker, null, maker.store.businesses[0]);
  maker.write(null);
  for (let n = Math.floor(rand() * 3); n > 0; n--) {
    maker.world.now += between(rand, 1, 120) * MIN;
    step(maker, rand);
  }
}

// Plays one trial up to the conflicted pair: { ours, theirs } as views of what one computer had
// written by then, { file, events }, plus the backups and a description for the report.
function play(seed) {
  const rand = rng(seed);
  const world = { now: T0 + between(rand, 0, 23) * HOUR };
  const desk = computer(world, 'Desktop', 'd', 0);
  const lap = computer(world, 'Laptop', 'l', 1);
  const notes = [];
  // Sometimes one computer's clock runs behind the other's, by hours or by days.
  const lag = rand();
  if (lag < 0.4) {
    const slow = lag < 0.2 ? desk : lap;
    slow.offset = -(rand() < 0.5 ? between(rand, 1, 20) * HOUR : between(rand, 1, 4) * DAY);
    notes.push(`${slow.name}'s clock ${Math.round(-slow.offset / HOUR)} h behind`);
  }
  for (const pc of [desk, lap]) if (rand() < 0.7) pc.backups = [];

  const maker = rand() < 0.5 ? desk : lap;
  history(maker, rand);
  const shared = maker.revisions[maker.revisions.length - 1];
  world.now += between(rand, 1, 60) * MIN;
  for (const pc of [desk, lap]) pc.load(shared.text, maker.events, shared.upto);
  notes.push(`history made on ${maker.name} (${shared.upto} events)`);

  // Apart: each works in turn, hours or days passing between.
  const steps = between(rand, 1, 12);
  for (let n = 0; n < steps; n++) {
    step(rand() < 0.5 ? desk : lap, rand);
    world.now += rand() < 0.15 ? between(rand, 1, 2) * DAY : between(rand, 1, 240) * MIN;
  }

  const oursPc = rand() < 0.5 ? desk : lap;
  const theirsPc = oursPc === desk ? lap : desk;
  const view = (pc, i) => ({ pc, file: JSON.parse(pc.revisions[i].text), events: pc.events.slice(0, pc.revisions[i].upto), text: pc.revisions[i].text });
  const ours = view(oursPc, oursPc.revisions.length - 1);
  let theirs;
  const r = rand();
  // A copy the cloud left from earlier: an older revision of the other computer's file, or of
  // the very file db.json holds now.
  const from = r < 0.2 ? theirsPc : r < 0.3 ? oursPc : null;
  if (from && from.revisions.length > 1) {
    const i = between(rand, 0, from.revisions.length - 2);
    theirs = view(from, i);
    notes.push(`copy is ${from.name}'s revision ${i} of ${from.revisions.length - 1}`);
  } else {
    theirs = view(theirsPc, theirsPc.revisions.length - 1);
  }
  notes.push(`db.json ${ours.pc.name} (${ours.events.length} events), copy ${theirs.pc.name} (${theirs.events.length} events)`);
  const problems = [...desk.problems, ...lap.problems];
  const backups = [...(desk.backups || []), ...(lap.backups || [])];
  const full = rand() < 0.25;
  if (full) notes.push(`also the whole conflict run, ${backups.length} backups beside db.json`);
  return { ours, theirs, backups, problems, scenario: notes.join('; '), full };
}

// The conflict run as the page makes it, against a disk holding db.json, the copy beside it
// and the backups of both computers. Answers the file it leaves.
async function fullRun(ours, theirs, backups) {
  resetState();
  const disk = cloudDisk({ '': ours.text });
  disk.copy('', `db (${theirs.pc.name}'s conflicted copy).json`, theirs.text);
  for (const b of backups) disk.backup('', b.name, b.modified, b.text);
  state.units = { main: { folder: null, base: JSON.parse(ours.text) } };
  await mergeConflicts();
  return { written: disk.json(''), putAway: disk.copies.get('').size === 0 };
}

// ---- the oracle ----

// What a view did, by record: when each was made, last changed and deleted, and the last edit
// of each field; the same for payments.
function indexOf(view) {
  const ix = {
    view,
    biz: view.file.businesses.find((b) => b.id === BIZ),
    events: new Set(view.events),
    made: new Map(),
    edits: new Map(),
    changed: new Map(),
    deleted: new Map(),
    payChanged: new Map(),
    payDeleted: new Map(),
  };
  for (const e of view.events) {
    const key = `${e.list}:${e.id}`;
    if (e.type === 'delete') {
      ix.deleted.set(key, e.at);
      continue;
    }
    ix.changed.set(key, e.at);
    if (e.type === 'add') ix.made.set(key, e);
    else if (e.type === 'edit') ix.edits.set(`${key}:${e.field}`, e);
    else if (e.type === 'payDel') ix.payDeleted.set(e.pid, e.at);
    else ix.payChanged.set(e.pid, e.at);
  }
  // The event that last set a field of a record: its last edit, else the record's making.
  ix.lastSet = (list, id, f) => ix.edits.get(`${list}:${id}:${f}`) || ix.made.get(`${list}:${id}`);
  return ix;
}

// What the merge's findings explain: repairs it made on purpose, and edits it named as having
// given way.
function explanations(findings) {
  const ex = { renumbered: new Set(), dropped: new Set(), restored: new Set(), payments: new Set(), gaveWay: new Set() };
  for (const f of findings) {
    if (f.kind === 'renumbered') ex.renumbered.add(f.doc.id);
    else if (f.kind === 'recurringMerged') ex.dropped.add(f.dropped.id);
    else if (f.kind === 'clientRestored') ex.restored.add(f.client.id);
    else if (f.kind === 'creditTrimmed' || f.kind === 'creditRemoved') ex.payments.add(f.payment);
    else if (f.kind === 'editGaveWay') {
      const rec = f.record.type === 'settings' ? `settings:${f.business.id}` : `${f.record.type}:${f.record.id}`;
      for (const field of f.fields) ex.gaveWay.add(`${rec}:${field}`);
    }
  }
  return ex;
}

// Every loss in `result`, the merge of `ours` (db.json) and `theirs` (the copy), as lines of
// text; none when nothing was lost.
function losses(oursView, theirsView, result, findings) {
  const A = { ...indexOf(oursView), label: `${oursView.pc.name} (db.json)` };
  const B = { ...indexOf(theirsView), label: `${theirsView.pc.name} (copy)` };
  const ex = explanations(findings);
  const out = [];
  const R = (Array.isArray(result.businesses) ? result.businesses : []).find((b) => b.id === BIZ);
  if (!R) return ['lost record: the business itself'];
  for (const list of [...LISTS, 'settings']) {
    const a = recordsOf(A.biz, list);
    const b = recordsOf(B.biz, list);
    const r = recordsOf(R, list);
    for (const id of new Set([...a.keys(), ...b.keys(), ...r.keys()])) {
      const what = `${list} ${id}`;
      const key = `${list}:${id}`;
      const [inA, inB, inR] = [a.has(id), b.has(id), r.has(id)];
      if (inA && inB) {
        if (!inR && !ex.dropped.has(id)) out.push(`lost record: ${what}, held on both sides`);
      } else if (inA || inB) {
        const [H, O] = inA ? [A, B] : [B, A];
        const del = O.deleted.get(key);
        const changed = H.changed.get(key);
        if (del === undefined) {
          if (!inR && !ex.dropped.has(id)) out.push(`lost record: ${what}, held by ${H.label}, never deleted by ${O.label}`);
        } else if (inR && changed < del && !ex.restored.has(id)) {
          out.push(`deleted record back: ${what}, deleted by ${O.label} at ${del}, last changed by ${H.label} at ${changed}`);
        }
      } else if (inR) {
        out.push(`deleted record back: ${what}, held by neither side`);
      }
      if (!inR) continue;
      out.push(...lostEdits(list, id, inA && a.get(id), inB && b.get(id), r.get(id), A, B, ex));
      if (list === 'invoices') out.push(...lostPayments(id, inA && a.get(id), inB && b.get(id), r.get(id), A, B, ex));
    }
  }
  return out;
}

// Each field holds the value of its last edit on either side by the stamps; an edit of the
// copy's that gave way to a later one made apart from it is named by the merge. Edits a side
// made to a record it deleted afterwards are not looked for: that side gave the record up, and
// when the other side's later change keeps it, the record stays as that side holds it.
function lostEdits(list, id, ra, rb, rr, A, B, ex) {
  const out = [];
  const kind = list === 'settings' ? 'settings' : KIND_OF[list];
  const fields = new Set([...(ra ? fieldsOf(ra, list) : []), ...(rb ? fieldsOf(rb, list) : [])]);
  for (const f of fields) {
    if (f === 'number' && ex.renumbered.has(id)) continue;
    const ea = ra && A.lastSet(list, id, f);
    const eb = rb && B.lastSet(list, id, f);
    const sides = [ea && { side: A, e: ea, value: ra[f] }, eb && { side: B, e: eb, value: rb[f] }].filter(Boolean);
    if (sides.length === 0) continue;
    let win = sides[0];
    let lose = null;
    if (sides.length === 2 && sides[0].e !== sides[1].e) {
      [win, lose] = sides[0].e.at > sides[1].e.at ? sides : [sides[1], sides[0]];
    }
    const got = rr[f];
    const holds = (v) => (list === 'settings' && COUNTERS.has(f) ? Number(got) >= Number(v) : textOf(got) === textOf(v));
    // Two edits stamped the same instant: neither is later, either may stand.
    const tie = lose && lose.e.at === win.e.at;
    if (!holds(win.value) && !(tie && holds(lose.value))) {
      out.push(`lost edit: ${list} ${id} ${f} set to ${short(win.value)} by ${win.side.label} at ${win.e.at}, merged holds ${short(got)}`);
    }
    if (lose && !tie && lose.side === B && !A.events.has(lose.e) && textOf(lose.value) !== textOf(win.value)) {
      const rec = kind === 'settings' ? `settings:${id}` : `${kind}:${id}`;
      if (!ex.gaveWay.has(`${rec}:${f}`)) {
        out.push(`unnamed edit gave way: ${list} ${id} ${f} set to ${short(lose.value)} by ${B.label} at ${lose.e.at}, later ${short(win.value)} at ${win.e.at}`);
      }
    }
  }
  return out;
}

// Every payment recorded on either side is on the merged invoice unless the other side deleted
// it after it last changed, or the repair took it off and said so; none deleted that way comes
// back.
function lostPayments(id, ra, rb, rr, A, B, ex) {
  const out = [];
  const pa = paymentsOf(ra);
  const pb = paymentsOf(rb);
  const pr = paymentsOf(rr);
  for (const pid of new Set([...pa.keys(), ...pb.keys(), ...pr.keys()])) {
    const [inA, inB, inR] = [pa.has(pid), pb.has(pid), pr.has(pid)];
    const what = `payment ${pid} on invoice ${id}`;
    if (inR && !ex.payments.has(pid)) {
      const t = paymentText(pr.get(pid));
      if (![pa, pb].some((m) => m.has(pid) && paymentText(m.get(pid)) === t)) out.push(`changed payment: ${what} is ${t}`);
    }
    if (ex.payments.has(pid)) continue;
    if (inA && inB) {
      if (!inR) out.push(`lost payment: ${what}, held on both sides`);
    } else if (inA || inB) {
      const [H, O] = inA ? [A, B] : [B, A];
      const del = O.payDeleted.get(pid);
      const changed = H.payChanged.get(pid);
      if (del === undefined) {
        if (!inR) out.push(`lost payment: ${what}, recorded by ${H.label}, never deleted by ${O.label}`);
      } else if (inR && changed < del) {
        out.push(`deleted payment back: ${what}, deleted by ${O.label} at ${del}`);
      }
    } else if (inR) {
      out.push(`deleted payment back: ${what}, held by neither side`);
    }
  }
  return out;
}

// ---- the sweep ----

// Runs trials `seeds` with `merge(ours, theirs, clock)` answering { content, findings } as
// mergeWithoutBase does; with `full`, a quarter of them also go through the whole conflict run
// on a fake disk (which always merges with the real merge). Answers the trials that lost
// something: [{ seed, scenario, problems }], ending early at one that `enough` accepts.
async function sweep(seeds, merge, { full = false, enough = () => false } = {}) {
  const failed = [];
  for (const seed of seeds) {
    const t = play(seed);
    const ours = JSON.parse(t.ours.text);
    const theirs = JSON.parse(t.theirs.text);
    const { content, findings } = merge(ours, theirs, makeClock(() => T0 + 90 * DAY));
    const problems = [...t.problems, ...losses(t.ours, t.theirs, content, findings)];
    if (full && t.full) {
      const { written, putAway } = await fullRun(t.ours, t.theirs, t.backups);
      if (!putAway) problems.push('conflict run: the copy was not merged and put away');
      for (const p of losses(t.ours, t.theirs, written, findings)) problems.push('conflict run: ' + p);
    }
    if (problems.length === 0) continue;
    failed.push({ seed, scenario: t.scenario, problems });
    if (enough(failed[failed.length - 1])) break;
  }
  return failed;
}

function report(failed) {
  return failed
    .slice(0, 5)
    .map((f) => `seed ${f.seed} (replay: SWEEP_SEED=${f.seed}): ${f.scenario}\n    ${f.problems.slice(0, 6).join('\n    ')}`)
    .join('\n');
}

const range = (from, n) => Array.from({ length: n }, (_, i) => from + i);
const SEEDS = ONLY !== null ? [ONLY] : range(1, TRIALS);

test(`a conflicted copy merges without losing a record, an edit or a payment (${SEEDS.length} trials)`, async () => {
  const failed = await sweep(SEEDS, mergeWithoutBase, { full: true });
  assert.equal(failed.length, 0, `${failed.length} of ${SEEDS.length} trials lost something:\n${report(failed)}`);
});

// ---- merges that lose things, which the sweep must catch ----

const businessesOf = (s) => (Array.isArray(s.businesses) ? s.businesses : []);
const savedAt = (s) => String((s.meta && s.meta.savedAt) || '');

// Each record both sides hold taken whole from the file saved later.
function wholeFromLaterFile(ours, theirs, c) {
  const res = mergeWithoutBase(ours, theirs, c);
  const later = savedAt(theirs) > savedAt(ours) ? theirs : ours;
  const other = later === ours ? theirs : ours;
  for (const b of businessesOf(res.content)) {
    const lb = businessesOf(later).find((x) => x.id === b.id);
    const ob = businessesOf(other).find((x) => x.id === b.id);
    if (!lb || !ob) continue;
    for (const list of LISTS) {
      const l = recordsOf(lb, list);
      const o = recordsOf(ob, list);
      b[list] = b[list].map((r) => (l.has(r.id) && o.has(r.id) ? l.get(r.id) : r));
    }
  }
  return res;
}

// The marks deleted records leave are not read.
function ignoringMarks(ours, theirs, c) {
  const strip = (s) => {
    const copy = structuredClone(s);
    delete copy.settings.businessDeletions;
    for (const b of businessesOf(copy)) {
      delete b.deletions;
      for (const inv of b.invoices) delete inv.paymentDeletions;
    }
    return copy;
  };
  return mergeWithoutBase(strip(ours), strip(theirs), c);
}

// Payments that only one side holds are left out.
function droppingOneSided(ours, theirs, c) {
  const res = mergeWithoutBase(ours, theirs, c);
  const idsIn = (s) => new Set(businessesOf(s).flatMap((b) => b.invoices.flatMap((i) => i.payments.map((p) => p.id))));
  const [o, t] = [idsIn(ours), idsIn(theirs)];
  for (const b of businessesOf(res.content)) {
    b.invoices = b.invoices.map((i) => ({ ...i, payments: i.payments.filter((p) => o.has(p.id) && t.has(p.id)) }));
  }
  return res;
}

// The copy's edits that gave way are not named.
function quietAboutGivingWay(ours, theirs, c) {
  const res = mergeWithoutBase(ours, theirs, c);
  return { ...res, findings: res.findings.filter((f) => f.kind !== 'editGaveWay') };
}

test('the sweep catches a merge that loses edits, brings deletions back, drops payments or hides what gave way', async () => {
  const cases = [
    [wholeFromLaterFile, 'lost edit:'],
    [ignoringMarks, 'deleted record back:'],
    [droppingOneSided, 'lost payment:'],
    [quietAboutGivingWay, 'unnamed edit gave way:'],
  ];
  for (const [merge, kind] of cases) {
    const reports = (f) => f.problems.some((p) => p.startsWith(kind));
    const failed = await sweep(range(1, 150), merge, { enough: reports });
    assert.ok(failed.some(reports), `${merge.name}: no trial of 150 reported "${kind}"`);
  }
});
