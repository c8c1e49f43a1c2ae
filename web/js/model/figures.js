// The figures of the dashboard and the reports: chosen periods with their dates, chart
// buckets, what was invoiced and received in a span, what is owed now,
// a bar's breakdown by client, a year's figures, the ageing of what is owed and the rows of
// the spreadsheet exports. Pure functions of the business and the `today` passed in, so tests
// fix the day. Captions and bar labels, which need the business's date formats, are the
// screens' (chart.js, dashboard.js).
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
import { num, pad, parseDate, addDays, daysBetween, isDate, text, csvMarks } from '../foundation/util.js';
import { calc, cents, taxGroups, UNTAXED } from './totals.js';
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
// bucket is { from, to }; the chart gives it its label (chart.js labelBuckets).
export function dashBuckets(from, to, by) {
  const g = grouping(from, to, by);
  const buckets = [];
  if (g === 'day') {
    for (let d = from; d <= to; d = addDays(d, 1)) buckets.push({ from: d, to: d });
  } else if (g === 'week') {
    for (let w = weekStart(from); w <= to; w = addDays(w, 7)) {
      const sunday = addDays(w, 6);
      buckets.push({ from: w < from ? from : w, to: sunday > to ? to : sunday });
    }
  } else {
    for (let m = monthStart(from); m <= to; m = monthStart(addDays(monthEnd(m), 1))) {
      const end = monthEnd(m);
      buckets.push({ from: m < from ? from : m, to: end > to ? to : end });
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

// ---- Tax by rate ----

const UNTAXED_NAMES = Object.freeze({
  zero: 'Zero-rated',
  exempt: 'Exempt',
  reverse: 'Reverse charge',
  outside: 'Outside the scope of tax',
});

// The name of a category of lines that carry no tax.
export function untaxedName(category) {
  return UNTAXED_NAMES[category] || 'Untaxed';
}

// What the business's untaxed lines are when a line does not say: zero-rated unless the business
// chose otherwise.
export function usualUntaxed(settings) {
  const c = settings && settings.untaxedCategory;
  return c === 'exempt' || c === 'outside' ? c : 'zero';
}

// A document's tax groups (totals.js taxGroups) with the business's usual category named, so
// lines that name none are counted with the lines that name it.
function namedGroups(d, usual) {
  return taxGroups(d).map((g) => (g.category === '' ? { ...g, category: usual } : g));
}

const groupKey = (g) => (g.category === 'standard' ? 'rate:' + g.rate : g.category);

// Taxed groups by rate, highest first, then the untaxed categories in a fixed order.
function groupOrder(a, b) {
  const sa = a.category === 'standard';
  const sb = b.category === 'standard';
  if (sa && sb) return b.rate - a.rate;
  if (sa !== sb) return sa ? -1 : 1;
  return UNTAXED.indexOf(a.category) - UNTAXED.indexOf(b.category);
}

// Net and tax summed over documents, group by group; a credit note's groups count negative.
function groupSums() {
  const byKey = new Map();
  return {
    add(groups, sign = 1) {
      for (const g of groups) {
        const key = groupKey(g);
        let sum = byKey.get(key);
        if (!sum) byKey.set(key, (sum = { category: g.category, rate: g.rate, net: 0, tax: 0 }));
        sum.net += sign * g.net;
        sum.tax += sign * g.tax;
      }
    },
    list() {
      return [...byKey.values()].map((g) => ({ ...g, net: cents(g.net), tax: cents(g.tax) })).sort(groupOrder);
    },
  };
}

// The spreadsheet columns of the groups found in the documents: a net and a tax column per rate,
// a net column per untaxed category. { heads, cells(groups) }. A rate in a head is written with
// the decimal mark of the file's numbers.
function groupColumns(groupLists, locale) {
  const rateText = (rate) => String(rate).replace('.', csvMarks(locale).decimal);
  const seen = new Map();
  for (const groups of groupLists) for (const g of groups) if (!seen.has(groupKey(g))) seen.set(groupKey(g), g);
  const cols = [...seen.values()].sort(groupOrder);
  const heads = [];
  for (const g of cols) {
    if (g.category === 'standard') heads.push(`Net ${rateText(g.rate)}%`, `Tax ${rateText(g.rate)}%`);
    else heads.push('Net ' + untaxedName(g.category).toLowerCase());
  }
  const cells = (groups) => {
    const byKey = new Map(groups.map((g) => [groupKey(g), g]));
    const out = [];
    for (const c of cols) {
      const g = byKey.get(groupKey(c));
      out.push(g ? g.net : 0);
      if (c.category === 'standard') out.push(g ? g.tax : 0);
    }
    return out;
  };
  return { heads, cells };
}

// ---- Lookups of one draw ----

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
export function invoiceFacts(biz, today) {
  return list(biz, 'invoices').map((d) => {
    const t = calc(d);
    return { d, t, status: invStatus(d, today, t) };
  });
}

function moneyPaymentsOf(inv) {
  return Array.isArray(inv.payments) ? inv.payments.filter((p) => p && !isCreditPayment(p)) : [];
}

// Every money payment of the business: invoices in stored order, each one's payments in order,
// credit applications left out; copies with the invoice attached.
export function allPayments(biz) {
  const out = [];
  for (const inv of list(biz, 'invoices')) {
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
export function dashFigures(biz, from, to, buckets, today) {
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
  const facts = invoiceFacts(biz, today);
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
  for (const d of list(biz, 'credits')) {
    if (!(d.date >= from && d.date <= to)) continue;
    const total = calc(d).total;
    credits.push({ d, total });
    invoiced -= total;
    const b = bucketIndex(buckets, d.date);
    if (b >= 0) bars[b].invoiced -= total;
  }
  const credit = unappliedCredit(biz, '', creditIndex(biz));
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
export function bucketDetail(biz, bucket, figs) {
  const lk = clientLookup(biz);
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
export function reportYears(biz, today) {
  const years = new Set([Number(today.slice(0, 4))]);
  const add = (date) => {
    if (/^\d{4}-/.test(text(date))) years.add(Number(date.slice(0, 4)));
  };
  for (const inv of list(biz, 'invoices')) {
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
//   taxByRate: [{ category, rate, net, tax }]  the year's tax group by group, counted as `tax`
//                                            is (credit notes taken off), so its taxes add up
//                                            to `tax`; untaxed lines that name no category are
//                                            in the business's usual one
//   invoiceCount, creditCount, paymentCount
//   byClient: [{ name, count, total, balance }]  by total, highest first
// }
export function yearFigures(biz, year, today, facts = invoiceFacts(biz, today)) {
  const y = String(year);
  const months = [];
  for (let m = 1; m <= 12; m++) months.push({ key: `${y}-${pad(m)}`, invoiced: 0, received: 0 });
  const inYear = (date) => text(date).slice(0, 4) === y && /^\d{4}-\d{2}/.test(text(date));
  const monthOf = (date) => months[Number(date.slice(5, 7)) - 1];
  const lk = clientLookup(biz);
  const byClient = new Map();
  const row = (d) => {
    const key = d.clientId ? text(d.clientId) : NO_CLIENT;
    let r = byClient.get(key);
    if (!r) byClient.set(key, (r = { name: nameOf(lk.client(d)), count: 0, total: 0, balance: 0 }));
    return r;
  };
  let tax = 0;
  const byRate = groupSums();
  const usual = usualUntaxed(biz.settings);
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
    byRate.add(namedGroups(inv, usual));
    invoiceCount += 1;
    const r = row(inv);
    r.count += 1;
    r.total += t.total;
    r.balance += t.balance;
  }
  for (const cn of list(biz, 'credits')) {
    if (!inYear(cn.date) || !monthOf(cn.date)) continue;
    const t = calc(cn);
    monthOf(cn.date).invoiced -= t.total;
    tax -= t.tax;
    byRate.add(namedGroups(cn, usual), -1);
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
    taxByRate: byRate.list(),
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
export function ageing(biz, today, facts = invoiceFacts(biz, today)) {
  const sums = [0, 0, 0, 0, 0];
  for (const { d: inv, t, status } of facts) {
    if (!OPEN.has(status)) continue;
    const late = isDate(inv.dueDate) ? daysBetween(inv.dueDate, today) : 0;
    const i = late <= 0 ? 0 : late <= 30 ? 1 : late <= 60 ? 2 : late <= 90 ? 3 : 4;
    sums[i] += t.balance;
  }
  const out = AGEING_KEYS.map((key, i) => ({ key, amount: cents(sums[i]) }));
  const credit = unappliedCredit(biz, '', creditIndex(biz));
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

const localeOf = (biz) => (biz && biz.settings && biz.settings.locale) || undefined;

// Rows of cells for `csv`, heading first. Amounts are JS numbers, so they stay numbers in the
// file; every other cell is text. After the totals come the net and tax of each rate the
// exported documents use and the net of each kind of untaxed line, enough to fill in a tax
// return; untaxed shipping is in none of them.
export function invoiceCsvRows(biz, today, facts = invoiceFacts(biz, today)) {
  const lk = clientLookup(biz);
  const usual = usualUntaxed(biz.settings);
  const sorted = byDate(facts, (f) => f.d.date);
  const groups = sorted.map((f) => namedGroups(f.d, usual));
  const cols = groupColumns(groups, localeOf(biz));
  const rows = [['Number', 'Client', 'Date', 'Due date', 'Status', 'Subtotal', 'Discount', 'Tax', 'Shipping', 'Total', 'Paid', 'Balance', ...cols.heads]];
  for (const [i, { d, t, status }] of sorted.entries()) {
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
      ...cols.cells(groups[i]),
    ]);
  }
  return rows;
}

export function paymentCsvRows(biz) {
  const lk = clientLookup(biz);
  const rows = [['Date', 'Invoice', 'Client', 'Amount', 'Method', 'Note']];
  for (const p of byDate(allPayments(biz), (p) => p.date)) {
    rows.push([text(p.date), text(p.invoice.number), nameOf(lk.client(p.invoice)), num(p.amount), text(p.method), text(p.note)]);
  }
  return rows;
}

export function creditCsvRows(biz) {
  const lk = clientLookup(biz);
  const idx = creditIndex(biz);
  const invoices = new Map();
  for (const inv of list(biz, 'invoices')) if (!invoices.has(inv.id)) invoices.set(inv.id, inv);
  const usual = usualUntaxed(biz.settings);
  const sorted = byDate(list(biz, 'credits'), (d) => d.date);
  const groups = sorted.map((d) => namedGroups(d, usual));
  const cols = groupColumns(groups, localeOf(biz));
  const rows = [['Number', 'Client', 'Date', 'Credited invoice', 'Status', 'Subtotal', 'Tax', 'Total', 'Applied', 'Available', ...cols.heads]];
  for (const [i, d] of sorted.entries()) {
    const t = calc(d);
    const info = creditInfo(biz, d, idx);
    const inv = d.invoiceId ? invoices.get(d.invoiceId) : undefined;
    rows.push([
      text(d.number),
      nameOf(lk.client(d)),
      text(d.date),
      inv ? text(inv.number) : '',
      statusText(creditStatus(biz, d, idx)),
      t.sub,
      t.tax,
      t.total,
      info.applied,
      info.remaining,
      ...cols.cells(groups[i]),
    ]);
  }
  return rows;
}
