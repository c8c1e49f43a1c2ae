// Per-client money figures for the client screens: what was billed, paid and credited, the
// credit not yet applied and what is still owed. Derived afresh from the documents on every
// draw, never stored.
//
// The clients list asks for every client in one draw; going through all invoices once per
// client would be clients x invoices. clientIndex() groups the documents by client in one
// pass (and carries a creditIndex for the credit figures); build it once per draw and pass
// it as the last argument. Like a creditIndex it is a snapshot: build a new one after any
// change to the documents or to the active business.
import { state } from '../foundation/state.js';
import { num, round2 } from '../foundation/util.js';
import { calc } from './totals.js';
import { invStatus } from './status.js';
import { creditIndex, isCreditPayment, unappliedCredit } from './credit.js';

const NONE = Object.freeze({ invoices: [], estimates: [], credits: [] });

// { db, byClient, credit }: byClient maps a client id to its { invoices, estimates, credits }
// in stored order.
export function clientIndex() {
  const db = state.db;
  const byClient = new Map();
  const group = (id) => {
    let g = byClient.get(id);
    if (!g) byClient.set(id, (g = { invoices: [], estimates: [], credits: [] }));
    return g;
  };
  for (const key of ['invoices', 'estimates', 'credits']) {
    for (const d of Array.isArray(db[key]) ? db[key] : []) {
      if (d) group(d.clientId)[key].push(d);
    }
  }
  return { db, byClient, credit: creditIndex() };
}

function indexFor(idx) {
  return idx && idx.db === state.db ? idx : clientIndex();
}

// The client's documents by kind. An empty id has no documents: documents not yet given a
// client must not be counted against anyone.
export function clientDocs(id, idx) {
  if (!id) return NONE;
  return indexFor(idx).byClient.get(id) || NONE;
}

// Sums of many cents can land a hair off (0.1 + 0.2); rounding keeps a settled account at
// exactly 0, so it neither shows as "-$0.00" nor counts as owing. Adding 0 turns -0 into 0.
function cents(n) {
  return round2(n) + 0;
}

export function clientStats(id, idx) {
  const ix = indexFor(idx);
  const docs = clientDocs(id, ix);
  let billed = 0;
  let paid = 0;
  let open = 0;
  let credited = 0;
  for (const inv of docs.invoices) {
    const t = calc(inv);
    for (const p of Array.isArray(inv.payments) ? inv.payments : []) {
      if (p && !isCreditPayment(p)) paid += num(p.amount);
    }
    if (invStatus(inv) === 'draft') continue;
    billed += t.total;
    open += t.balance;
  }
  for (const cn of docs.credits) credited += calc(cn).total;
  const available = id ? unappliedCredit(id, ix.credit) : 0;
  return {
    count: docs.invoices.length,
    billed: cents(billed - credited),
    paid: cents(paid),
    credited: cents(credited),
    available: cents(available),
    outstanding: cents(open - available),
  };
}
