// Seeded randomised merges of whole businesses: two computers start from the same books, work
// apart through the model's actions (numbering, payments, credit applied and deleted,
// estimates converted, documents edited and deleted), and their stores are merged and repaired
// as a write does it. After every merge the books must still hold together.
//
// MERGE_TRIALS=100000 node --test merge-random.test.mjs runs more trials; MERGE_SEED=n replays
// one trial.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  rng, makeBusiness, makeClient, makeDataFile, makeCreditPayment, line, invoiceOf, creditOf, estimateOf,
} from './factories.mjs';
import { mergeStores } from '../js/sync/sync.js';
import { makeClock } from '../js/sync/stamps.js';
import { normalizeStore } from '../js/foundation/schema.js';
import { calc } from '../js/model/totals.js';
import { nextNumber, newDoc, typePath } from '../js/model/documents.js';
import { creditInfo } from '../js/model/credit.js';
import { storeDocument, deleteDocument, recordPayment, applyCreditTo, convertEstimate } from '../js/model/actions.js';
import { round2 } from '../js/foundation/util.js';

const TRIALS = Number(process.env.MERGE_TRIALS) || 3000;
const ONLY = process.env.MERGE_SEED ? Number(process.env.MERGE_SEED) : null;

const T0 = Date.UTC(2025, 0, 1);
const KINDS = [
  ['invoice', 'invoices', 'nextInvoiceNumber', 'INV-'],
  ['estimate', 'estimates', 'nextEstimateNumber', 'EST-'],
  ['credit', 'credits', 'nextCreditNumber', 'CN-'],
];
const LISTS = KINDS.map((k) => k[1]);

const pad = (n) => String(n).padStart(4, '0');
const START = '2025-01-01';

const totalOf = (d) => calc(d).total;
const appliedOf = (b, cnId) => round2(b.invoices.flatMap((i) => i.payments).filter((p) => p.creditId === cnId)
  .reduce((s, p) => s + p.amount, 0));

function makeBase(rand) {
  const int = (lo, hi) => lo + Math.floor(rand() * (hi - lo + 1));
  const b = makeBusiness({ clients: [makeClient({ name: 'Acme' })] });
  const ni = int(0, 5);
  for (let i = 1; i <= ni; i++) {
    b.invoices.push(invoiceOf(`i${i}`, int(1, 20) * 10, { number: 'INV-' + pad(i), date: START }));
  }
  const nc = int(0, 3);
  for (let i = 1; i <= nc; i++) {
    b.credits.push(creditOf(`k${i}`, int(1, 10) * 10, { number: 'CN-' + pad(i), date: START }));
  }
  const ne = int(0, 3);
  for (let i = 1; i <= ne; i++) {
    b.estimates.push(estimateOf(`e${i}`, 100, { number: 'EST-' + pad(i), date: START }));
  }
  // Some credit already applied, never beyond a note's total.
  for (const cn of b.credits) {
    if (b.invoices.length === 0 || rand() < 0.4) continue;
    const inv = b.invoices[int(0, b.invoices.length - 1)];
    const amount = round2(totalOf(cn) * (rand() < 0.5 ? 1 : 0.5));
    inv.payments.push(makeCreditPayment(cn, amount, { id: `a${cn.id}`, date: START }));
  }
  b.settings.nextInvoiceNumber = ni + 1;
  b.settings.nextEstimateNumber = ne + 1;
  b.settings.nextCreditNumber = nc + 1;
  return normalizeStore(makeDataFile([b], { meta: null }));
}

// One computer working apart, through the model's own actions, as the screens call them.
// `clock` is shared by both computers: the ids of payments are stamped from it after each
// action (time, then the computer's tag), so applications order by when they were made and a
// seed replays the same trial.
const DAY = '2025-02-01';

function session(store, tag, clock) {
  const b = store.businesses[0];
  const log = { added: new Map(LISTS.map((k) => [k, new Set()])), payments: [], notes: new Map() };
  const uid = () => clock.next().toString(36) + tag + Math.floor(clock.rand() * 1e4).toString(36);
  const pick = (list) => list[Math.floor(clock.rand() * list.length)];
  // A new document as the editor makes and stores it: one line of `amount`.
  const add = (type, amount, number) => {
    const work = newDoc(b, type, DAY);
    work.clientId = 'c1';
    work.items = [line(amount)];
    if (number !== undefined) work.number = number;
    const { doc } = storeDocument(b, work, DAY);
    log.added.get(typePath(type)).add(doc.id);
    return doc;
  };
  // A stored document edited in the editor; a refused save changes nothing.
  const edit = (d, change) => {
    const work = structuredClone(d);
    change(work);
    return !storeDocument(b, work, DAY).error;
  };
  // A record this computer added and then deleted again is no addition.
  const drop = (key) => {
    if (b[key].length === 0) return;
    const d = b[key][Math.floor(clock.rand() * b[key].length)];
    deleteDocument(b, d);
    log.added.get(key).delete(d.id);
    log.notes.delete(d.id);
  };
  const paid = (inv, r) => {
    if (r.error) return;
    r.payment.id = uid();
    log.payments.push([inv.id, r.payment.id]);
  };
  const steps = {
    addInvoice() {
      add('invoice', 50 + Math.floor(clock.rand() * 10) * 10);
    },
    addCredit() {
      add('credit', 10 + Math.floor(clock.rand() * 10) * 10);
    },
    addEstimate() {
      add('estimate', 100);
    },
    // A number typed in the editor moves the counter past it.
    typeNumber() {
      const n = b.settings.nextInvoiceNumber + Math.floor(clock.rand() * 3);
      add('invoice', 80, 'INV-' + pad(n));
    },
    // Renumbering a stored document leaves the counter alone, so the number it takes may be
    // the one offered next.
    renumber() {
      if (b.invoices.length === 0) return;
      const number = 'INV-' + pad(b.settings.nextInvoiceNumber + Math.floor(clock.rand() * 2));
      edit(pick(b.invoices), (w) => (w.number = number));
    },
    editNotes() {
      const list = b[pick(LISTS)];
      if (list.length === 0) return;
      const d = pick(list);
      const notes = `${tag} ${clock.now}`;
      if (edit(d, (w) => (w.notes = notes))) log.notes.set(d.id, notes);
    },
    deleteInvoice() {
      drop('invoices');
    },
    // Deleting a credit note takes its applications first.
    deleteCredit() {
      drop('credits');
    },
    deleteEstimate() {
      drop('estimates');
    },
    recordPayment() {
      if (b.invoices.length === 0) return;
      const inv = pick(b.invoices);
      const due = calc(inv).balance;
      if (!(due > 0)) return;
      const amount = clock.rand() < 0.5 ? due : round2(due / 2);
      paid(inv, recordPayment(inv, { amount, date: DAY, method: 'Cash', note: '' }, DAY));
    },
    // What is typed: all that is left of the note or owed, or half of it.
    applyCredit() {
      if (b.invoices.length === 0 || b.credits.length === 0) return;
      const cn = pick(b.credits);
      const inv = pick(b.invoices);
      const left = creditInfo(b, cn).remaining;
      const due = calc(inv).balance;
      const amount = round2(Math.min(left, due) * (clock.rand() < 0.6 ? 1 : 0.5));
      paid(inv, applyCreditTo(b, cn, inv, amount, DAY));
    },
    // The editor refuses a total below what is applied.
    editCreditTotal() {
      if (b.credits.length === 0) return;
      const rate = 10 + Math.floor(clock.rand() * 12) * 10;
      edit(pick(b.credits), (w) => (w.items[0].rate = rate));
    },
    convertEstimate() {
      const open = b.estimates.filter((e) => !e.invoiceId);
      if (open.length === 0) return;
      const inv = convertEstimate(b, pick(open), DAY);
      log.added.get('invoices').add(inv.id);
    },
  };
  const names = Object.keys(steps);
  return { b, log, step: () => steps[pick(names)]() };
}

const byId = (list) => new Map(list.map((d) => [d.id, d]));
const same = (a, b) => JSON.stringify(a) === JSON.stringify(b);

function trial(seed) {
  const rand = rng(seed);
  const base = makeBase(rand);
  const clock = { now: T0, rand, next: () => (clock.now += 1 + Math.floor(rand() * 3)) };
  const oursStore = structuredClone(base);
  const theirsStore = structuredClone(base);
  const o = session(oursStore, 'o', clock);
  const t = session(theirsStore, 't', clock);
  for (let n = 2 + Math.floor(rand() * 12); n > 0; n--) (rand() < 0.5 ? o : t).step();

  const inputs = JSON.stringify([base, oursStore, theirsStore]);
  // A clock that stands still, so that what the repair stamps is the same on both runs.
  const still = () => makeClock(() => T0);
  const { content, findings } = mergeStores(structuredClone(base), oursStore, theirsStore, still());
  const why = `seed ${seed}`;
  assert.ok(JSON.stringify([base, oursStore, theirsStore]) === inputs, `${why}: the merge changed its inputs`);

  // Deterministic: the same three versions give the same books and the same findings.
  const again = mergeStores(structuredClone(base), structuredClone(oursStore), structuredClone(theirsStore), still());
  assert.ok(JSON.stringify(again) === JSON.stringify({ content, findings }), `${why}: not deterministic`);

  const m = content.businesses[0];
  const bb = base.businesses[0];
  const named = new Set(findings.filter((f) => f.payment).map((f) => f.payment));

  for (const key of LISTS) {
    const merged = byId(m[key]);
    const [ob, tb] = [byId(o.b[key]), byId(t.b[key])];
    // No added record lost.
    for (const s of [o, t]) {
      for (const id of s.log.added.get(key)) assert.ok(merged.has(id), `${why}: added ${key} ${id} lost`);
    }
    // A record deleted on one side is gone when the other left it as it was; a change keeps it.
    for (const d of bb[key]) {
      const delO = !ob.has(d.id);
      const delT = !tb.has(d.id);
      const chgO = !delO && !same(ob.get(d.id), d);
      const chgT = !delT && !same(tb.get(d.id), d);
      const gone = (delO && (delT || !chgT)) || (delT && !chgO);
      assert.equal(!merged.has(d.id), gone, `${why}: ${key} ${d.id} ${gone ? 'kept' : 'dropped'} wrongly`);
    }
    // Edits combine: a field changed on one side is that side's; on both, this computer's.
    for (const [id, d] of merged) {
      const notesO = o.log.notes.get(id);
      const notesT = t.log.notes.get(id);
      if (notesO !== undefined) assert.equal(d.notes, notesO, `${why}: our notes on ${id}`);
      else if (notesT !== undefined) assert.equal(d.notes, notesT, `${why}: their notes on ${id}`);
    }
  }

  // No payment lost without being named: every one recorded on either side is still there, or
  // the notice names it.
  const mergedInvoices = byId(m.invoices);
  for (const s of [o, t]) {
    for (const [invId, pid] of s.log.payments) {
      const inv = mergedInvoices.get(invId);
      if (!inv) continue; // its invoice was deleted on the side that recorded it afterwards
      if (s.b.invoices.every((i) => i.id !== invId || !i.payments.some((p) => p.id === pid))) continue;
      assert.ok(inv.payments.some((p) => p.id === pid) || named.has(pid), `${why}: payment ${pid} dropped silently`);
    }
  }

  // Counters never go back, and the number offered next is free.
  for (const [type, key, counterKey] of KINDS) {
    const most = Math.max(o.b.settings[counterKey], t.b.settings[counterKey]);
    const now = m.settings[counterKey];
    assert.ok(now >= most, `${why}: ${counterKey} went back to ${now} from ${most}`);
    const next = nextNumber(m, type, false);
    assert.ok(!m[key].some((d) => d.number === next), `${why}: next ${type} number ${next} is taken`);
  }

  // No credit applied from a credit note that is gone, none applied beyond its total, and a
  // trimmed note gave up no more than it had to, latest applications first.
  const notes = byId(m.credits);
  for (const inv of m.invoices) {
    for (const p of inv.payments) {
      if (p.creditId) assert.ok(notes.has(p.creditId), `${why}: credit on ${inv.id} from missing ${p.creditId}`);
    }
  }
  for (const cn of m.credits) {
    const total = totalOf(cn);
    const applied = appliedOf(m, cn.id);
    assert.ok(applied <= Math.max(total, 0) + 0.005, `${why}: ${cn.id} applied ${applied} of ${total}`);
    const trims = findings.filter((f) => f.kind === 'creditTrimmed' && f.credit.id === cn.id);
    if (trims.length === 0) continue;
    const fits = Math.abs(applied - Math.max(total, 0)) <= 0.005 || applied === 0;
    assert.ok(fits, `${why}: ${cn.id} trimmed to ${applied} of ${total}`);
    const earliestTrim = trims.map((f) => f.payment).sort()[0];
    // Ids made in a session (time, then o or t) order by time; the base's count as earliest.
    const untouched = m.invoices.flatMap((i) => i.payments)
      .filter((p) => p.creditId === cn.id && !trims.some((f) => f.payment === p.id));
    for (const p of untouched) {
      const later = /^[0-9a-z]{8}[ot]/.test(p.id) && p.id > earliestTrim;
      assert.ok(!later, `${why}: ${p.id} kept though later than a trimmed application`);
    }
  }
}

test(`randomised merges keep the books whole (${ONLY ?? TRIALS} trials)`, () => {
  if (ONLY !== null) return trial(ONLY);
  for (let seed = 1; seed <= TRIALS; seed++) trial(seed);
});
