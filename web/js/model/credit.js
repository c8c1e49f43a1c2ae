// Credit notes: applying them to invoices as payments that point back to the credit note, and
// the figures derived from those payments (applied, remaining, status, credit available).
// Nothing about application is stored on the credit note itself; it is found afresh from the
// invoices' payments.
//
// Lists draw these figures for hundreds of credit notes at once, and each lookup would
// otherwise go through every invoice. Callers that need many figures in one draw build
// creditIndex(biz) once and pass it to creditInfo, creditStatus, creditApplications,
// unappliedCredit and docStatus. Without an index each call builds its own, which is always
// current but costs one pass over the invoices. An index belongs to the business it was built
// from: given with another business it is not used, and one for that business is built
// instead. An index is a snapshot of the invoices' payments and the credit notes: build a new
// one after any change to them; never store it.
import { num, round2 } from '../foundation/util.js';
import { newRecord } from '../foundation/records.js';
import { calc } from './totals.js';
import { markSent } from './documents.js';

export function isCreditPayment(p) {
  return !!(p && p.creditId);
}

// { db, byCredit, available, availableAll }: byCredit maps a credit note's id to its
// applications in stored order (invoices in order, then payments in order), each as
// { payment, invoice } by reference; available (client id to credit available) and
// availableAll are filled in by the first unappliedCredit call that uses the index.
export function creditIndex(biz) {
  const byCredit = new Map();
  for (const inv of Array.isArray(biz.invoices) ? biz.invoices : []) {
    if (!inv || !Array.isArray(inv.payments)) continue;
    for (const p of inv.payments) {
      if (!isCreditPayment(p)) continue;
      let list = byCredit.get(p.creditId);
      if (!list) byCredit.set(p.creditId, (list = []));
      list.push({ payment: p, invoice: inv });
    }
  }
  return { db: biz, byCredit, available: null, availableAll: 0 };
}

// An index made for another business is not used.
function indexFor(biz, idx) {
  return idx && idx.db === biz ? idx : creditIndex(biz);
}

function entries(biz, cn, idx) {
  // Only a credit note with an id can have applications; an empty id must not match payments.
  if (!cn || !cn.id) return [];
  return indexFor(biz, idx).byCredit.get(cn.id) || [];
}

// Copies of the applications, each with its invoice attached.
export function creditApplications(biz, cn, idx) {
  return entries(biz, cn, idx).map(({ payment, invoice }) => ({ ...payment, invoice }));
}

export function creditInfo(biz, cn, idx) {
  const total = calc(cn).total;
  let sum = 0;
  for (const e of entries(biz, cn, idx)) sum += num(e.payment.amount);
  const applied = round2(sum);
  return { total, applied, remaining: round2(total - applied) };
}

export function creditStatus(biz, cn, idx) {
  const { total, applied, remaining } = creditInfo(biz, cn, idx);
  if (total > 0 && remaining <= 0) return 'applied';
  if (applied > 0) return 'partapplied';
  return 'available';
}

// Credit still available to a client (all clients when clientId is empty). A credit note
// applied beyond its total counts 0, so it cannot eat into another note's credit.
export function unappliedCredit(biz, clientId, idx) {
  const ix = indexFor(biz, idx);
  if (!ix.available) sumAvailable(ix);
  return clientId ? ix.available.get(clientId) || 0 : ix.availableAll;
}

// Per-client sums, made on the first unappliedCredit call of an index: a client list asks for
// every client in one draw, and a pass over all credit notes per client would add up.
function sumAvailable(ix) {
  const available = new Map();
  let all = 0;
  const biz = ix.db;
  for (const cn of Array.isArray(biz.credits) ? biz.credits : []) {
    const r = Math.max(0, creditInfo(biz, cn, ix).remaining);
    all += r;
    available.set(cn.clientId, (available.get(cn.clientId) || 0) + r);
  }
  ix.available = available;
  ix.availableAll = all;
}

// Records an application dated `date` on the invoice and marks it sent, dated by the
// invoice's own date when it has no sent date yet. Returns the new payment, or null when
// nothing was recorded: an amount of 0 or less, or a credit note without an id (its payment
// would look like money received). The caller saves.
export function applyCredit(cn, inv, amount, date) {
  const a = round2(num(amount));
  if (!(a > 0) || !cn || !cn.id) return null;
  if (!Array.isArray(inv.payments)) inv.payments = [];
  const note = cn.number === undefined || cn.number === null ? '' : String(cn.number);
  const payment = newRecord('payment', { date, amount: a, method: 'Credit note', note, creditId: cn.id });
  inv.payments.push(payment);
  markSent(inv, inv.date || payment.date);
  return payment;
}

// Removes every application of the credit note; the invoices stay sent. Returns how many were
// removed. The caller saves.
export function unapplyCredit(biz, cn) {
  if (!cn || !cn.id) return 0;
  let removed = 0;
  for (const inv of Array.isArray(biz.invoices) ? biz.invoices : []) {
    if (!inv || !Array.isArray(inv.payments) || inv.payments.length === 0) continue;
    const kept = inv.payments.filter((p) => p.creditId !== cn.id);
    removed += inv.payments.length - kept.length;
    if (kept.length !== inv.payments.length) inv.payments = kept;
  }
  return removed;
}
