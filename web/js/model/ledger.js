// A client's account, derived from the documents of the business passed in and never stored:
// the ledger (every dated event that moved the client's balance), the figures of a statement
// for a date range (opening and closing balance, ageing, unapplied credit, last payment) and
// the account's health with its label and one-line text. Nothing here changes a record.
//
// The statements list asks for every client's figures in one draw; looking through all
// invoices once per client would be clients x invoices. ledgerIndex(biz) groups the documents by
// client, keeps a credit index and invoices by id, and remembers each document's totals, so a
// whole list costs one pass over the business. Build it once per draw and pass it as `idx`;
// like the indexes it is built on, it belongs to its business and is a snapshot: build a new
// one after any change to the documents. Without one each call builds its own.
//
// Texts that need a display format (a due date, an amount) take the formatter as an option,
// so this module stays free of the display code; without one, dates and amounts show as stored.
import { num, round2, text, parseDate, isoDate, addDays, daysBetween } from '../foundation/util.js';
import { calc, cents, SETTLED } from './totals.js';
import { isDraftInvoice } from './status.js';
import { creditIndex, isCreditPayment, creditApplications } from './credit.js';
import { clientIndex, clientDocs } from './clientStats.js';

// Ledger entry kinds, in their order on one day.
export const INVOICE = 0;
export const CREDIT = 1;
export const PAYMENT = 2;

export const BUCKETS = Object.freeze(['current', '1–30', '31–60', '61–90', '90+']);

export const HEALTH = Object.freeze({
  overdue: Object.freeze({ label: 'Overdue' }),
  due: Object.freeze({ label: 'Balance due' }),
  clear: Object.freeze({ label: 'Up to date' }),
  credit: Object.freeze({ label: 'In credit' }),
});

// Range keys of a statement, in the order the range select offers them.
export const RANGES = Object.freeze([
  ['all', 'All activity'],
  ['year', 'This year'],
  ['12m', 'Last 12 months'],
  ['lastyear', 'Last year'],
  ['custom', 'Custom dates'],
]);

const plainDate = (s) => text(s);
const plainMoney = (n) => round2(num(n)).toFixed(2);

let collator = null; // costly to build, so made once

function byRef(a, b) {
  return (collator || (collator = new Intl.Collator())).compare(a, b);
}

// { db, only, docs, credit, invoice, totals }: docs is a clientIndex (documents by client,
// with its credit index), invoice(id) finds an invoice by id (the first holding it), totals
// caches calc() per document for the life of the index. With a clientId the index holds that
// client's documents only: one statement then costs a filtering pass instead of grouping the
// whole business, and asking it about another client builds a full index instead.
export function ledgerIndex(biz, clientId) {
  const db = biz;
  let docs;
  if (clientId) {
    const mine = (key) => (Array.isArray(db[key]) ? db[key].filter((d) => d && d.clientId === clientId) : []);
    const group = { invoices: mine('invoices'), estimates: [], credits: mine('credits') };
    docs = { db, byClient: new Map([[clientId, group]]), credit: creditIndex(db) };
  } else docs = clientIndex(db);
  let invoices = null; // built on the first credit note that names an invoice
  const invoice = (id) => {
    if (!invoices) {
      invoices = new Map();
      for (const inv of Array.isArray(db.invoices) ? db.invoices : []) {
        if (inv && !invoices.has(inv.id)) invoices.set(inv.id, inv);
      }
    }
    return invoices.get(id);
  };
  return { db, only: clientId || '', docs, credit: docs.credit, invoice, totals: new Map() };
}

// An index made for another business, or for another client alone, is not used.
function indexFor(biz, idx, clientId) {
  if (idx && idx.db === biz && (!idx.only || idx.only === clientId)) return idx;
  return ledgerIndex(biz, clientId);
}

function totalOf(d, ix) {
  let t = ix.totals.get(d);
  if (t === undefined) ix.totals.set(d, (t = calc(d).total));
  return t;
}

function payments(inv) {
  return Array.isArray(inv.payments) ? inv.payments.filter(Boolean) : [];
}

// A payment note may end with the remark a payment spread over several invoices leaves on each
// of them ("... (part of $300.00)"); the ledger shows that payment once, so the remark goes.
function plainNote(note) {
  return text(note).replace(/\s*\(part of[^()]*\)$/, '');
}

// ---- The ledger ----

// The client's ledger entries in ledger order. Options: idx (a ledgerIndex of this draw) and
// fdate (formats the due date in an invoice's second line).
export function clientLedger(biz, clientId, { idx, fdate = plainDate } = {}) {
  const ix = indexFor(biz, idx, clientId);
  const docs = clientDocs(biz, clientId, ix.docs);
  const out = [];
  for (const inv of docs.invoices) {
    if (isDraftInvoice(inv)) continue;
    out.push({
      date: text(inv.date),
      order: INVOICE,
      ref: text(inv.number),
      desc: 'Invoice ' + text(inv.number),
      sub: inv.dueDate ? 'due ' + fdate(inv.dueDate) : '',
      debit: totalOf(inv, ix),
      credit: 0,
    });
  }
  for (const cn of docs.credits) {
    const against = cn.invoiceId ? ix.invoice(cn.invoiceId) : undefined;
    out.push({
      date: text(cn.date),
      order: CREDIT,
      ref: text(cn.number),
      desc: 'Credit note ' + text(cn.number),
      sub: against ? 'against invoice ' + text(against.number) : '',
      debit: 0,
      credit: totalOf(cn, ix),
    });
  }
  // Credit applied to invoices is left out: the credit note's own entry already lowered the
  // balance. Money received is grouped, so one payment spread over several invoices on one day
  // reads as the one payment it was.
  const groups = new Map();
  for (const inv of docs.invoices) {
    for (const p of payments(inv)) {
      if (isCreditPayment(p)) continue;
      const key = text(p.date) + '|' + text(p.method) + '|' + text(p.note);
      let g = groups.get(key);
      if (!g) {
        g = {
          date: text(p.date),
          order: PAYMENT,
          ref: '',
          desc: 'Payment received' + (text(p.method) ? ' · ' + text(p.method) : ''),
          sub: '',
          debit: 0,
          credit: 0,
          note: text(p.note),
          invs: [],
        };
        groups.set(key, g);
      }
      g.credit = round2(g.credit + num(p.amount));
      g.invs.push(text(inv.number));
    }
  }
  for (const g of groups.values()) {
    const note = plainNote(g.note);
    const obvious = g.invs.length === 1 && g.invs[0] !== '' && note.includes(g.invs[0]);
    g.sub = [note, obvious ? '' : 'applied to ' + g.invs.join(', ')].filter((s) => s !== '').join(' · ');
    out.push(g);
  }
  // Array sort is stable: payments equal on all three keys keep the order they were added in.
  return out.sort((a, b) => {
    if (a.date !== b.date) return a.date < b.date ? -1 : 1;
    if (a.order !== b.order) return a.order - b.order;
    return byRef(a.ref, b.ref);
  });
}

// ---- Statement figures ----

// What is still owed on an invoice at the end of `end`: its total less every payment (money
// and credit applied alike) dated on or before that day.
function dueAt(inv, end, ix) {
  let paid = 0;
  for (const p of payments(inv)) if (text(p.date) <= end) paid += num(p.amount);
  return cents(totalOf(inv, ix) - paid);
}

// The invoices that count on `end`: the client's, dated on or before it, not drafts.
function chargedBy(clientId, end, ix) {
  return clientDocs(ix.db, clientId, ix.docs).invoices.filter((inv) => text(inv.date) <= end && !isDraftInvoice(inv));
}

function byDate(a, b) {
  return a < b ? -1 : a > b ? 1 : 0;
}

function lateness(inv, end) {
  return inv.dueDate ? daysBetween(text(inv.dueDate), end) : 0;
}

function bucketOf(late) {
  if (late <= 0) return 'current';
  if (late <= 30) return '1–30';
  if (late <= 60) return '31–60';
  if (late <= 90) return '61–90';
  return '90+';
}

// { outstanding, overdue, oldest, status } on the day `end` for a closing balance `closing`.
// outstanding: { inv, due, late } of every invoice still owed on, most late first, then
// oldest first. The status follows the closing balance first: overdue invoices covered by
// unapplied credit leave the account up to date or in credit.
export function accountHealth(biz, clientId, end, closing, { idx } = {}) {
  const ix = indexFor(biz, idx, clientId);
  const outstanding = [];
  for (const inv of chargedBy(clientId, end, ix)) {
    const due = dueAt(inv, end, ix);
    if (due <= SETTLED) continue;
    outstanding.push({ inv, due, late: Math.max(0, lateness(inv, end)) });
  }
  outstanding.sort((a, b) => b.late - a.late || byDate(text(a.inv.date), text(b.inv.date)));
  let overdueSum = 0;
  for (const o of outstanding) if (o.late > 0) overdueSum += o.due;
  const overdue = cents(overdueSum);
  let status;
  if (closing < -SETTLED) status = 'credit';
  else if (closing <= SETTLED) status = 'clear';
  else if (overdue > 0) status = 'overdue';
  else status = 'due';
  return { outstanding, overdue, oldest: outstanding.length ? outstanding[0].late : 0, status };
}

// The statement of one client for the days from `from` to `to` (YYYY-MM-DD, either may be
// empty: no opening balance, or up to the day `today`, an option then needed). Other options as
// for clientLedger.
export function statementData(biz, clientId, from, to, { idx, fdate, today } = {}) {
  const ix = indexFor(biz, idx, clientId);
  const ledger = clientLedger(biz, clientId, { idx: ix, fdate });
  const end = to || today;
  const kept = to ? ledger.filter((e) => e.date <= to) : ledger;
  let opening = 0;
  const rows = [];
  for (const e of kept) {
    if (from && e.date < from) opening = round2(opening + e.debit - e.credit);
    else rows.push(e);
  }
  opening += 0;
  let balance = opening;
  for (const e of rows) {
    balance = cents(balance + e.debit - e.credit);
    e.balance = balance;
  }
  const closing = balance;

  const aging = {};
  for (const b of BUCKETS) aging[b] = 0;
  for (const inv of chargedBy(clientId, end, ix)) {
    const due = dueAt(inv, end, ix);
    if (Math.abs(due) < 0.005) continue;
    const b = bucketOf(lateness(inv, end));
    aging[b] = cents(aging[b] + due);
  }

  let unapplied = 0;
  for (const cn of clientDocs(biz, clientId, ix.docs).credits) {
    if (text(cn.date) > end) continue;
    let applied = 0;
    for (const a of creditApplications(biz, cn, ix.credit)) if (text(a.date) <= end) applied += num(a.amount);
    unapplied += totalOf(cn, ix) - applied;
  }

  const upToEnd = ledger.filter((e) => e.date <= end);
  let lastPay = null;
  for (const e of upToEnd) if (e.order === PAYMENT) lastPay = e;

  return {
    opening,
    rows,
    closing,
    aging,
    unapplied: cents(unapplied),
    end,
    lastPay,
    hasActivity: upToEnd.length > 0,
    ...accountHealth(biz, clientId, end, closing, { idx: ix }),
  };
}

// ---- Texts ----

// "<n> day[s]", as the health text, the printed statement and the e-mail count days.
export function dayCount(n) {
  return n + (n === 1 ? ' day' : ' days');
}

// One line about the account; `money` formats the amounts (plain figures without it).
export function healthText(status, figures, money = plainMoney) {
  if (status === 'overdue') {
    return 'Overdue — ' + money(figures.overdue) + ' past due, oldest ' + dayCount(figures.oldest);
  }
  if (status === 'due') return 'Balance due, nothing overdue';
  if (status === 'credit') return 'In credit (' + money(-figures.closing) + ')';
  return 'Up to date — nothing owed';
}

// The line without its leading label, for a place where the label already stands above it:
// "Nothing overdue", "$120.00 past due, oldest 3 days", "($40.00)".
export function healthDetail(status, figures, money = plainMoney) {
  const label = (HEALTH[status] || HEALTH.clear).label;
  let rest = healthText(status, figures, money);
  if (rest.startsWith(label)) rest = rest.slice(label.length);
  rest = rest.replace(/^( — |, )/, '').trim();
  return rest.charAt(0).toUpperCase() + rest.slice(1);
}

// ---- Statement ranges ----

// [from, to] of a statement range on the day `t` (YYYY-MM-DD). `custom` holds the chosen
// { from, to } of the custom range. `to` is never empty. A custom range typed backwards is
// read forwards, as the dashboard reads one: kept as typed, every entry would fall before the
// period and the statement would show an empty period without saying why.
export function rangeDates(range, t, custom = {}) {
  const y = Number(t.slice(0, 4));
  if (range === 'year') return [y + '-01-01', t];
  if (range === '12m') {
    // The year goes back on the calendar date, so 29 February becomes 1 March of the year
    // before, and the range starts the day after that.
    const d = parseDate(t);
    d.setFullYear(d.getFullYear() - 1);
    return [addDays(isoDate(d), 1), t];
  }
  if (range === 'lastyear') return [y - 1 + '-01-01', y - 1 + '-12-31'];
  if (range === 'custom') {
    const from = text(custom.from);
    const to = text(custom.to) || t;
    return from > to ? [to, from] : [from, to];
  }
  return ['', t];
}
