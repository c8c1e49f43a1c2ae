// The figures of the dashboard and the reports: chosen periods with their dates and captions,
// chart buckets and their labels, what was invoiced and received in a span, what is owed now,
// a bar's breakdown by client, a year's figures, the ageing of what is owed and the rows of
// the spreadsheet exports. Pure functions of the active business and a `today` passed in, so
// tests fix the day; texts that need the business's date formats take its locale.
//
// Counting rules, shared by every figure here:
// - Invoiced in a span: totals of the invoices dated in it that are not drafts, less the
//   totals of the credit notes dated in it (any status). A credit note counts on its own date.
// - Received in a span: money payments dated in it, on any invoice. A credit application
//   (a payment with a creditId) is never money received.
// - Spans include both ends; dates compare as YYYY-MM-DD text.
//
// Each figure function goes through the invoices once (a business may hold ten thousand of
// them) and works out each invoice's totals and status once; nothing scans the invoices again
// per bucket, per client or per row.
import { state } from '../foundation/state.js';
import { num, round2, pad, parseDate, addDays, daysBetween, isDate, text } from '../foundation/util.js';
import { calc } from './totals.js';
import { invStatus, statusText } from './status.js';
import { creditIndex, creditInfo, creditStatus, isCreditPayment, unappliedCredit } from './credit.js';

// ---- Small date helpers ----

export function monthKey(date) {
  return text(date).slice(0, 7);
}

function ym(date) {
  const [y, m] = text(date).split('-').map(Number);
  return [y, m];
}

function daysInMonth(y, m) {
  return new Date(Date.UTC(y, m, 0)).getUTCDate();
}

// The first day of the month `back` months before the date's month.
export function monthStart(date, back = 0) {
  const [y, m] = ym(date);
  const i = y * 12 + (m - 1) - back;
  return `${Math.floor(i / 12)}-${pad((i % 12) + 1)}-01`;
}

export function monthEnd(date) {
  const [y, m] = ym(date);
  return `${text(date).slice(0, 7)}-${pad(daysInMonth(y, m))}`;
}

// Weeks run Monday to Sunday.
export function weekStart(date) {
  const dow = parseDate(date).getDay(); // 0 is Sunday
  return addDays(date, -((dow + 6) % 7));
}

// ---- Locale formats ----

// Formatters are costly to build and a long chart formats hundreds of labels.
const formats = new Map();

// The ISO date in the locale with the given options; the ISO date itself when the locale or
// the date is refused.
export function fmtDate(iso, locale, opts) {
  const key = (locale || '') + '|' + JSON.stringify(opts);
  if (!formats.has(key)) {
    let f = null;
    try {
      f = new Intl.DateTimeFormat(locale || undefined, opts);
    } catch {
      f = null;
    }
    formats.set(key, f);
  }
  const f = formats.get(key);
  if (!f || !isDate(iso)) return text(iso);
  try {
    return f.format(parseDate(iso));
  } catch {
    return text(iso);
  }
}

// The short name of a YYYY-MM month.
export function monthName(key, locale) {
  const s = fmtDate(text(key) + '-01', locale, { month: 'short' });
  return s === text(key) + '-01' ? text(key) : s;
}

// ---- The chosen period ----

export const DASH_PERIODS = Object.freeze([
  ['week', 'This week'],
  ['lastweek', 'Last week'],
  ['month', 'This month'],
  ['lastmonth', 'Last month'],
  ['pickmonth', 'Choose a month…'],
  ['3m', 'Last 3 months'],
  ['6m', 'Last 6 months'],
  ['12m', 'Last 12 months'],
  ['year', 'This year'],
  ['lastyear', 'Last year'],
  ['custom', 'Custom dates…'],
]);

export const GROUPINGS = Object.freeze(['auto', 'day', 'week', 'month']);

export function dashDefaults(today) {
  return { period: '12m', month: monthKey(today), from: '', to: '', by: 'auto' };
}

// The defaults overlaid with what was stored (JSON text, or nothing). Stored fields win;
// text that does not read as an object leaves the defaults.
export function readDashState(stored, today) {
  const st = dashDefaults(today);
  let saved = null;
  try {
    saved = stored ? JSON.parse(stored) : null;
  } catch {
    saved = null;
  }
  if (saved && typeof saved === 'object' && !Array.isArray(saved)) Object.assign(st, saved);
  return st;
}

// [from, to] of the chosen period. Month and N-month periods run to the end of the current
// month, future days included. A period that is no known key reads as custom dates.
export function dashRange(st, today) {
  const t = today;
  const y = Number(t.slice(0, 4));
  const ws = weekStart(t);
  switch (st.period) {
    case 'week':
      return [ws, addDays(ws, 6)];
    case 'lastweek':
      return [addDays(ws, -7), addDays(ws, -1)];
    case 'month':
      return [monthStart(t), monthEnd(t)];
    case 'lastmonth': {
      const from = monthStart(t, 1);
      return [from, monthEnd(from)];
    }
    case 'pickmonth': {
      const from = (/^\d{4}-\d{2}$/.test(text(st.month)) ? st.month : monthKey(t)) + '-01';
      return [from, monthEnd(from)];
    }
    case '3m':
      return [monthStart(t, 2), monthEnd(t)];
    case '6m':
      return [monthStart(t, 5), monthEnd(t)];
    case '12m':
      return [monthStart(t, 11), monthEnd(t)];
    case 'year':
      return [`${y}-01-01`, `${y}-12-31`];
    case 'lastyear':
      return [`${y - 1}-01-01`, `${y - 1}-12-31`];
    default: {
      const from = isDate(st.from) ? st.from : monthStart(t);
      const to = isDate(st.to) ? st.to : t;
      return from > to ? [to, from] : [from, to];
    }
  }
}

// The caption of a period: a month, a year, or the two dates with the first year left out
// when both lie in one year.
export function dashLabel(period, from, to, locale) {
  if (period === 'month' || period === 'lastmonth' || period === 'pickmonth') {
    return fmtDate(from, locale, { month: 'long', year: 'numeric' });
  }
  if (period === 'year' || period === 'lastyear') return from.slice(0, 4);
  const sameYear = from.slice(0, 4) === to.slice(0, 4);
  const a = fmtDate(from, locale, sameYear ? { day: 'numeric', month: 'short' } : { day: 'numeric', month: 'short', year: 'numeric' });
  return a + ' – ' + fmtDate(to, locale, { day: 'numeric', month: 'short', year: 'numeric' });
}

// ---- Chart buckets ----

// The grouping used for a span: `auto` picks by length; a chosen grouping too fine for the
// span steps up (more than 62 days by day, more than 60 weeks by week).
export function grouping(from, to, by) {
  const days = daysBetween(from, to) + 1;
  let g = by;
  if (!GROUPINGS.includes(g) || g === 'auto') g = days <= 14 ? 'day' : days <= 93 ? 'week' : 'month';
  if (g === 'day' && days > 62) g = 'week';
  if (g === 'week' && days > 7 * 60) g = 'month';
  return g;
}

// { by, buckets }: one bucket per bar, in date order, covering [from, to] without gaps. A
// bucket is { from, to, label, sub, title }; `sub` (a year or "") is the second label line of
// month bars.
export function dashBuckets(from, to, by, locale) {
  const g = grouping(from, to, by);
  const days = daysBetween(from, to) + 1;
  const buckets = [];
  if (g === 'day') {
    for (let d = from; d <= to; d = addDays(d, 1)) {
      buckets.push({
        from: d,
        to: d,
        label: fmtDate(d, locale, days <= 7 ? { weekday: 'short' } : { day: 'numeric' }),
        sub: '',
        title: fmtDate(d, locale, { weekday: 'short', day: 'numeric', month: 'short', year: 'numeric' }),
      });
    }
  } else if (g === 'week') {
    for (let w = weekStart(from); w <= to; w = addDays(w, 7)) {
      const bf = w < from ? from : w;
      const sunday = addDays(w, 6);
      const bt = sunday > to ? to : sunday;
      const dm = fmtDate(bf, locale, { day: 'numeric', month: 'short' });
      buckets.push({
        from: bf,
        to: bt,
        label: dm,
        sub: '',
        title: 'Week of ' + dm + ' – ' + fmtDate(bt, locale, { day: 'numeric', month: 'short', year: 'numeric' }),
      });
    }
  } else {
    const years = from.slice(0, 4) !== to.slice(0, 4);
    for (let m = monthStart(from); m <= to; m = monthStart(addDays(monthEnd(m), 1))) {
      const end = monthEnd(m);
      buckets.push({
        from: m < from ? from : m,
        to: end > to ? to : end,
        label: monthName(monthKey(m), locale),
        sub: years && (buckets.length === 0 || m.slice(5, 7) === '01') ? m.slice(0, 4) : '',
        title: fmtDate(m, locale, { month: 'long', year: 'numeric' }),
      });
    }
  }
  return { by: g, buckets };
}

// A dense chart (more than 16 bars) shows every k-th label only.
export function labelStep(count) {
  return count > 16 ? Math.ceil(count / 12) : 1;
}

// The index of the bucket holding the date, or -1. Buckets are in order and touch.
function bucketIndex(buckets, date) {
  let lo = 0;
  let hi = buckets.length - 1;
  while (lo <= hi) {
    const mid = (lo + hi) >> 1;
    const b = buckets[mid];
    if (date < b.from) hi = mid - 1;
    else if (date > b.to) lo = mid + 1;
    else return mid;
  }
  return -1;
}

// ---- Lookups of one draw ----

// Whatever rounds to no cents is 0 (and -0 becomes 0), so a settled figure never shows "-$0.00".
function cents(n) {
  return round2(n) + 0;
}

function list(db, key) {
  return Array.isArray(db[key]) ? db[key].filter(Boolean) : [];
}

// Clients by id (the first record of an id wins, as clientById does): a document's client is
// the live record while it exists, else the copy kept in the document.
function clientLookup(db) {
  const byId = new Map();
  for (const c of list(db, 'clients')) if (!byId.has(c.id)) byId.set(c.id, c);
  return {
    client: (d) => byId.get(d.clientId) || d.client || undefined,
    exists: (id) => !!id && byId.has(id),
  };
}

function nameOf(c) {
  return (c && text(c.name)) || '';
}

// Every invoice of the business with its totals and status at `today`: [{ d, t, status }] in
// stored order. A screen that shows several figures of the same day works this out once and
// passes it to each; it is a snapshot, like a creditIndex.
export function invoiceFacts(today, db = state.db) {
  return list(db, 'invoices').map((d) => ({ d, t: calc(d), status: invStatus(d, today) }));
}

function moneyPaymentsOf(inv) {
  return Array.isArray(inv.payments) ? inv.payments.filter((p) => p && !isCreditPayment(p)) : [];
}

// Every money payment of the business: invoices in stored order, each one's payments in order,
// credit applications left out; copies with the invoice attached.
export function allPayments(db = state.db) {
  const out = [];
  for (const inv of list(db, 'invoices')) {
    for (const p of moneyPaymentsOf(inv)) out.push({ ...p, invoice: inv });
  }
  return out;
}

const OPEN = new Set(['sent', 'partial', 'overdue']);

// ---- The dashboard ----

// Everything the dashboard shows for the span [from, to] split into `buckets`, and for now:
// {
//   invoices: [{ d, t, status }]  non-draft invoices dated in the span, in stored order
//   credits: [{ d, total }]       credit notes dated in the span, in stored order
//   payments: [payment copy with invoice]  money payments dated in the span, in stored order
//   invoiced, received            the span's figures by the counting rules
//   bars: [{ invoiced, received }] the same per bucket
//   open, overdue: [{ d, t, status }]  invoices sent, part paid or overdue; the overdue ones
//   credit                        credit not yet applied, all clients
//   outstanding, overdueTotal     open balances less that credit; overdue balances
//   anyInvoice                    whether the business has any invoice at all
// }
export function dashFigures(from, to, buckets, today, db = state.db) {
  const bars = buckets.map(() => ({ invoiced: 0, received: 0 }));
  const invoices = [];
  const credits = [];
  const payments = [];
  const open = [];
  const overdue = [];
  let invoiced = 0;
  let received = 0;
  let outstanding = 0;
  let overdueTotal = 0;
  const facts = invoiceFacts(today, db);
  for (const f of facts) {
    const { d, t, status } = f;
    if (OPEN.has(status)) {
      open.push(f);
      outstanding += t.balance;
      if (status === 'overdue') {
        overdue.push(f);
        overdueTotal += t.balance;
      }
    }
    if (status !== 'draft' && d.date >= from && d.date <= to) {
      invoices.push(f);
      invoiced += t.total;
      const b = bucketIndex(buckets, d.date);
      if (b >= 0) bars[b].invoiced += t.total;
    }
    for (const p of moneyPaymentsOf(d)) {
      if (!(p.date >= from && p.date <= to)) continue;
      payments.push({ ...p, invoice: d });
      const amount = num(p.amount);
      received += amount;
      const b = bucketIndex(buckets, p.date);
      if (b >= 0) bars[b].received += amount;
    }
  }
  for (const d of list(db, 'credits')) {
    if (!(d.date >= from && d.date <= to)) continue;
    const total = calc(d).total;
    credits.push({ d, total });
    invoiced -= total;
    const b = bucketIndex(buckets, d.date);
    if (b >= 0) bars[b].invoiced -= total;
  }
  const credit = unappliedCredit('', creditIndex(db));
  for (const bar of bars) {
    bar.invoiced = cents(bar.invoiced);
    bar.received = cents(bar.received);
  }
  return {
    invoices,
    credits,
    payments,
    invoiced: cents(invoiced),
    received: cents(received),
    bars,
    open,
    overdue,
    credit: cents(credit),
    outstanding: cents(outstanding - credit),
    overdueTotal: cents(overdueTotal),
    anyInvoice: facts.length > 0,
  };
}

// The overdue invoices with their days late, most days first (ties keep stored order).
export function overdueRows(overdue, today) {
  return overdue
    .map((f) => ({ ...f, days: daysBetween(f.d.dueDate, today) }))
    .sort((a, b) => b.days - a.days);
}

let collator = null;

// What makes up one bar, from the figures of the span it belongs to:
// {
//   invoices: [{ d, t, status, client }]  by date, then number
//   credits: [{ d, total, client }]       stored order
//   payments: [payment copy with invoice and client]  by date, equal dates in stored order
//   rows: [{ id, name, exists, count, invoiced, paid, outstanding, received }]
//   totals: { count, invoiced, paid, outstanding, received }, credited
//   (`paid` counts credit applied to the invoices; `received` only money)
// }
export function bucketDetail(bucket, figs, db = state.db) {
  const lk = clientLookup(db);
  const inside = (date) => date >= bucket.from && date <= bucket.to;
  const coll = collator || (collator = new Intl.Collator());
  const invoices = figs.invoices
    .filter((f) => inside(f.d.date))
    .map((f) => ({ ...f, client: lk.client(f.d) }))
    .sort((a, b) => (a.d.date < b.d.date ? -1 : a.d.date > b.d.date ? 1 : coll.compare(text(a.d.number), text(b.d.number))));
  const credits = figs.credits.filter((c) => inside(c.d.date)).map((c) => ({ ...c, client: lk.client(c.d) }));
  const payments = figs.payments
    .filter((p) => inside(p.date))
    .map((p) => ({ ...p, client: lk.client(p.invoice) }))
    .sort((a, b) => (a.date < b.date ? -1 : a.date > b.date ? 1 : 0));

  const byClient = new Map();
  const row = (d, client) => {
    const id = text(d.clientId);
    let r = byClient.get(id);
    if (!r) {
      r = { id, name: nameOf(client), exists: lk.exists(id), count: 0, invoiced: 0, paid: 0, outstanding: 0, received: 0 };
      byClient.set(id, r);
    }
    return r;
  };
  let credited = 0;
  for (const f of invoices) {
    const r = row(f.d, f.client);
    r.invoiced += f.t.total;
    r.paid += f.t.paid;
    r.outstanding += f.t.balance;
    r.count += 1;
  }
  for (const c of credits) {
    row(c.d, c.client).invoiced -= c.total;
    credited += c.total;
  }
  for (const p of payments) row(p.invoice, p.client).received += num(p.amount);

  const rows = [...byClient.values()];
  const totals = { count: 0, invoiced: 0, paid: 0, outstanding: 0, received: 0 };
  for (const r of rows) {
    for (const k of ['invoiced', 'paid', 'outstanding', 'received']) {
      r[k] = cents(r[k]);
      totals[k] += r[k];
    }
    totals.count += r.count;
  }
  for (const k of ['invoiced', 'paid', 'outstanding', 'received']) totals[k] = cents(totals[k]);
  rows.sort((a, b) => b.invoiced - a.invoiced || b.received - a.received);
  return { invoices, credits, payments, rows, totals, credited: cents(credited) };
}

// ---- Reports ----

// The years a report can show, newest first: this year, the years of all invoices (drafts
// too) and of all money payments. Credit notes add no year.
export function reportYears(today, db = state.db) {
  const years = new Set([Number(today.slice(0, 4))]);
  const add = (date) => {
    if (/^\d{4}-/.test(text(date))) years.add(Number(date.slice(0, 4)));
  };
  for (const inv of list(db, 'invoices')) {
    add(inv.date);
    for (const p of moneyPaymentsOf(inv)) add(p.date);
  }
  return [...years].sort((a, b) => b - a);
}

const NO_CLIENT = '\u0000none'; // one shared row for documents without a client

// One calendar year's figures:
// {
//   months: [{ key, invoiced, received }]  twelve, January first
//   invoiced, received, tax, creditTotal     the year's sums
//   invoiceCount, creditCount, paymentCount
//   byClient: [{ name, count, total, balance }]  by total, highest first
// }
export function yearFigures(year, today, facts = invoiceFacts(today)) {
  const db = state.db;
  const y = String(year);
  const months = [];
  for (let m = 1; m <= 12; m++) months.push({ key: `${y}-${pad(m)}`, invoiced: 0, received: 0 });
  const inYear = (date) => text(date).slice(0, 4) === y && /^\d{4}-\d{2}/.test(text(date));
  const monthOf = (date) => months[Number(date.slice(5, 7)) - 1];
  const lk = clientLookup(db);
  const byClient = new Map();
  const row = (d) => {
    const key = d.clientId ? text(d.clientId) : NO_CLIENT;
    let r = byClient.get(key);
    if (!r) byClient.set(key, (r = { name: nameOf(lk.client(d)), count: 0, total: 0, balance: 0 }));
    return r;
  };
  let tax = 0;
  let creditTotal = 0;
  let invoiceCount = 0;
  let creditCount = 0;
  let paymentCount = 0;
  for (const { d: inv, t, status } of facts) {
    for (const p of moneyPaymentsOf(inv)) {
      if (!inYear(p.date) || !monthOf(p.date)) continue;
      monthOf(p.date).received += num(p.amount);
      paymentCount += 1;
    }
    if (!inYear(inv.date) || !monthOf(inv.date) || status === 'draft') continue;
    monthOf(inv.date).invoiced += t.total;
    tax += t.tax;
    invoiceCount += 1;
    const r = row(inv);
    r.count += 1;
    r.total += t.total;
    r.balance += t.balance;
  }
  for (const cn of list(db, 'credits')) {
    if (!inYear(cn.date) || !monthOf(cn.date)) continue;
    const t = calc(cn);
    monthOf(cn.date).invoiced -= t.total;
    tax -= t.tax;
    creditTotal += t.total;
    creditCount += 1;
    row(cn).total -= t.total;
  }
  let invoiced = 0;
  let received = 0;
  for (const m of months) {
    m.invoiced = cents(m.invoiced);
    m.received = cents(m.received);
    invoiced += m.invoiced;
    received += m.received;
  }
  const rows = [...byClient.values()].map((r) => ({ ...r, total: cents(r.total), balance: cents(r.balance) }));
  rows.sort((a, b) => b.total - a.total);
  return {
    months,
    invoiced: cents(invoiced),
    received: cents(received),
    tax: cents(tax),
    creditTotal: cents(creditTotal),
    invoiceCount,
    creditCount,
    paymentCount,
    byClient: rows,
  };
}

export const AGEING_KEYS = Object.freeze(['current', '1–30', '31–60', '61–90', '90+']);
export const UNAPPLIED = 'Unapplied credit';

export function ageingLabel(key) {
  if (key === 'current') return 'Not yet due';
  return /^\d/.test(key) ? key + ' days overdue' : key;
}

// What is owed at `today`, all years, by how late it is: [{ key, amount }] with the five
// buckets always, and the credit not yet applied as a negative entry when there is any.
export function ageing(today, facts = invoiceFacts(today)) {
  const sums = [0, 0, 0, 0, 0];
  for (const { d: inv, t, status } of facts) {
    if (!OPEN.has(status)) continue;
    const late = isDate(inv.dueDate) ? daysBetween(inv.dueDate, today) : 0;
    const i = late <= 0 ? 0 : late <= 30 ? 1 : late <= 60 ? 2 : late <= 90 ? 3 : 4;
    sums[i] += t.balance;
  }
  const out = AGEING_KEYS.map((key, i) => ({ key, amount: cents(sums[i]) }));
  const credit = unappliedCredit('', creditIndex());
  if (credit > 0) out.push({ key: UNAPPLIED, amount: cents(-credit) });
  return out;
}

// ---- Spreadsheet rows ----

// Oldest first; equal dates keep stored order (the sort is stable).
function byDate(items, dateOf) {
  return items.slice().sort((a, b) => {
    const x = text(dateOf(a));
    const y = text(dateOf(b));
    return x < y ? -1 : x > y ? 1 : 0;
  });
}

// Rows of cells for `csv`, heading first. Amounts are JS numbers, so they stay numbers in the
// file; every other cell is text.
export function invoiceCsvRows(today, facts = invoiceFacts(today)) {
  const lk = clientLookup(state.db);
  const rows = [['Number', 'Client', 'Date', 'Due date', 'Status', 'Subtotal', 'Discount', 'Tax', 'Shipping', 'Total', 'Paid', 'Balance']];
  for (const { d, t, status } of byDate(facts, (f) => f.d.date)) {
    rows.push([
      text(d.number),
      nameOf(lk.client(d)),
      text(d.date),
      text(d.dueDate),
      statusText(status),
      t.sub,
      t.disc,
      t.tax,
      t.shipping,
      t.total,
      t.paid,
      t.balance,
    ]);
  }
  return rows;
}

export function paymentCsvRows(db = state.db) {
  const lk = clientLookup(db);
  const rows = [['Date', 'Invoice', 'Client', 'Amount', 'Method', 'Note']];
  for (const p of byDate(allPayments(db), (p) => p.date)) {
    rows.push([text(p.date), text(p.invoice.number), nameOf(lk.client(p.invoice)), num(p.amount), text(p.method), text(p.note)]);
  }
  return rows;
}

export function creditCsvRows(db = state.db) {
  const lk = clientLookup(db);
  const idx = creditIndex(db);
  const invoices = new Map();
  for (const inv of list(db, 'invoices')) if (!invoices.has(inv.id)) invoices.set(inv.id, inv);
  const rows = [['Number', 'Client', 'Date', 'Credited invoice', 'Status', 'Subtotal', 'Tax', 'Total', 'Applied', 'Available']];
  for (const d of byDate(list(db, 'credits'), (d) => d.date)) {
    const t = calc(d);
    const info = creditInfo(d, idx);
    const inv = d.invoiceId ? invoices.get(d.invoiceId) : undefined;
    rows.push([
      text(d.number),
      nameOf(lk.client(d)),
      text(d.date),
      inv ? text(inv.number) : '',
      statusText(creditStatus(d, idx)),
      t.sub,
      t.tax,
      t.total,
      info.applied,
      info.remaining,
    ]);
  }
  return rows;
}
