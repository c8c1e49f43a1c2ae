// Per-client money figures for the client screens: what was billed, paid and credited, the
// credit not yet applied and what is still owed. Derived afresh from the documents on every
// draw, never stored.
//
// The clients list asks for every client in one draw; going through all invoices once per
// client would be clients x invoices. clientIndex(biz) groups the documents by client in one
// pass (and carries a creditIndex for the credit figures); build it once per draw and pass
// it as the last argument. Like a creditIndex it belongs to the business it was built from
// and is a snapshot: build a new one after any change to the documents.
import { num } from '../foundation/util.js';
import { calc, cents } from './totals.js';
import { isDraftInvoice } from './status.js';
import { creditIndex, isCreditPayment, unappliedCredit } from './credit.js';

const NONE = Object.freeze({ invoices: [], estimates: [], credits: [] });

// { db, byClient, credit }: byClient maps a client id to its { invoices, estimates, credits }
// in stored order.
export function clientIndex(biz) {
  const byClient = new Map();
  const group = (id) => {
    let g = byClient.get(id);
    if (!g) byClient.set(id, (g = { invoices: [], estimates: [], credits: [] }));
    return g;
  };
  for (const key of ['invoices', 'estimates', 'credits']) {
    for (const d of Array.isArray(biz[key]) ? biz[key] : []) {
      if (d) group(d.clientId)[key].push(d);
    }
  }
  return { db: biz, byClient, credit: creditIndex(biz) };
}

// An index made for another business is not used.
function indexFor(biz, idx) {
  return idx && idx.db === biz ? idx : clientIndex(biz);
}

// The client's documents by kind. An empty id has no documents: documents not yet given a
// client must not be counted against anyone.
export function clientDocs(biz, id, idx) {
  if (!id) return NONE;
  return indexFor(biz, idx).byClient.get(id) || NONE;
}

export function clientStats(biz, id, idx) {
  const ix = indexFor(biz, idx);
  const docs = clientDocs(biz, id, ix);
  let billed = 0;
  let paid = 0;
  let open = 0;
  let credited = 0;
  for (const inv of docs.invoices) {
    const t = calc(inv);
    for (const p of Array.isArray(inv.payments) ? inv.payments : []) {
      if (p && !isCreditPayment(p)) paid += num(p.amount);
    }
    if (isDraftInvoice(inv, t)) continue;
    billed += t.total;
    open += t.balance;
  }
  for (const cn of docs.credits) credited += calc(cn).total;
  const available = id ? unappliedCredit(biz, id, ix.credit) : 0;
  return {
    count: docs.invoices.length,
    billed: cents(billed - credited),
    paid: cents(paid),
    credited: cents(credited),
    available: cents(available),
    outstanding: cents(open - available),
  };
}
