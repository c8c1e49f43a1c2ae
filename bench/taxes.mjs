// How long the tax breakdown by rate takes where the reports use it, on the generated business
// with lines at 19 %, 7 % and 0 % of their own, zero-rated and exempt lines (gen.mjs `rates`):
// 10,000 invoices and 500 credit notes, all but a few hundred worked out line by line. Runs in
// Node (V8, the page's engine): these figures are pure model code, and the drawing of the
// reports screen around them is timed by dashboard.mjs.
//
// The paths, as the reports screen calls them:
//   a year's figures   invoiceFacts (every invoice's totals and status, which the screen also
//                      needs for the ageing) and yearFigures: the months, the year's sums, the
//                      tax by rate (net and tax per rate, untaxed net per kind, credit notes
//                      taken off), the clients
//   the invoices CSV   csv(invoiceCsvRows(...)): every invoice with its totals and a net and a
//                      tax column per rate, a net column per untaxed kind
// The baseline: one plain loop over the stored documents that works out the same figures with
// the same arithmetic inlined (line amounts in cents, groups by rate, the discount shared over
// the groups in whole cents, each group's tax rounded once; the older single-rate arithmetic
// for the documents that keep it) and sums them; for the CSV, the same rows handed to the
// same csv(). The benchmark checks that both sides give the same figures and the same text.
//
// Goal: at most 1.5x the baseline.
import { fileURLToPath } from 'node:url';
import { generate } from './gen.mjs';
import { compare, report } from './node-timing.mjs';
import { invoiceFacts, yearFigures, invoiceCsvRows } from '../web/js/model/figures.js';
import { statusText } from '../web/js/model/status.js';
import { csv } from '../web/js/foundation/util.js';

const TODAY = '2025-12-31';
const YEAR = 2024;
const GOAL = 1.5;
const UNTAXED = ['zero', 'exempt', 'reverse', 'outside'];

const r2 = (n) => Math.round((n + Math.abs(n) * Number.EPSILON) * 100) / 100;
const nz = (n) => r2(n) + 0;

// One document's figures and tax groups, plainly: { sub, disc, tax, shipping, total, paid,
// balance, groups: [{ category, rate, net, tax }] } with groups taxed by rate (highest first),
// then untaxed, and untaxed lines that name no kind under `usual`.
function plainFigures(d, usual) {
  const items = d.items;
  let perLine = false;
  for (const l of items) if ((l.taxRate !== undefined && l.taxRate !== null && l.taxRate !== '') || (l.taxable === false && l.taxCategory)) perLine = true;
  const dv = d.discountValue;
  let sub = 0;
  let disc;
  let tax = 0;
  let groups = [];
  if (perLine) {
    for (const l of items) {
      const amount = r2(l.qty * l.rate);
      sub += amount;
      const untaxed = l.taxable === false;
      const category = untaxed ? (UNTAXED.includes(l.taxCategory) ? l.taxCategory : '') : 'standard';
      const rate = untaxed ? 0 : l.taxRate ?? d.taxRate;
      let g = groups.find((x) => x.category === category && x.rate === rate);
      if (!g) groups.push((g = { category, rate, gross: 0, net: 0, tax: 0 }));
      g.gross += amount;
    }
    sub = r2(sub);
    disc = r2(d.discountType === '%' ? (sub * dv) / 100 : sub > 0 ? Math.min(dv, sub) : 0);
    // The discount in cents over the groups by their amounts, the cents left to the largest
    // remainders.
    const cents = Math.round(disc * 100);
    const sum = groups.reduce((a, g) => a + g.gross, 0);
    const exact = groups.map((g) => (sum === 0 || cents === 0 ? 0 : (cents * g.gross) / sum));
    const shares = exact.map(Math.trunc);
    let left = cents - shares.reduce((a, x) => a + x, 0);
    const order = exact.map((x, i) => i).sort((a, b) => Math.abs(exact[b] - shares[b]) - Math.abs(exact[a] - shares[a]) || a - b);
    for (let k = 0; left !== 0 && k < order.length * 2; k++) {
      shares[order[k % order.length]] += Math.sign(left);
      left -= Math.sign(left);
    }
    groups.forEach((g, i) => {
      g.net = r2(r2(g.gross) - shares[i] / 100);
      g.tax = g.category === 'standard' ? r2((g.net * g.rate) / 100) : 0;
      tax += g.tax;
    });
    tax = r2(tax);
  } else {
    let taxable = 0;
    let anyTaxed = false;
    let anyUntaxed = false;
    for (const l of items) {
      const amount = l.qty * l.rate;
      sub += amount;
      if (l.taxable === true) {
        taxable += amount;
        anyTaxed = true;
      } else anyUntaxed = true;
    }
    const dRaw = d.discountType === '%' ? (sub * dv) / 100 : sub > 0 ? Math.min(dv, sub) : 0;
    const ratio = sub === 0 ? 0 : dRaw / sub;
    tax = r2((taxable * (1 - ratio) * d.taxRate) / 100);
    if (anyTaxed) groups.push({ category: 'standard', rate: d.taxRate, net: r2(taxable * (1 - ratio)), tax });
    if (anyUntaxed) groups.push({ category: '', rate: 0, net: r2((sub - taxable) * (1 - ratio)), tax: 0 });
    disc = r2(dRaw);
    sub = r2(sub + 0);
  }
  groups = groups
    .map((g) => ({ category: g.category === '' ? usual : g.category, rate: g.rate, net: g.net, tax: g.tax }))
    .sort((a, b) => (a.category === 'standard') !== (b.category === 'standard') ? (a.category === 'standard' ? -1 : 1) : a.category === 'standard' ? b.rate - a.rate : 0);
  const shipping = d.shipping;
  const total = perLine ? r2(sub - disc + tax + shipping) : r2(sub - disc + tax + shipping);
  let paidSum = 0;
  for (const p of d.payments || []) paidSum += p.amount;
  const paid = r2(paidSum);
  return { sub, disc, tax, shipping, total, paid, balance: r2(total - paid), groups };
}

// The tax groups' key and order, as the reports list them.
const keyOf = (g) => (g.category === 'standard' ? 'rate:' + g.rate : g.category);
const order = (a, b) =>
  a.category === 'standard' && b.category === 'standard'
    ? b.rate - a.rate
    : a.category === 'standard'
      ? -1
      : b.category === 'standard'
        ? 1
        : UNTAXED.indexOf(a.category) - UNTAXED.indexOf(b.category);

function plainStatus(d, f) {
  if (f.total > 0 && f.balance <= 0) return 'paid';
  if (!d.sent && f.paid === 0) return 'draft';
  if (d.dueDate && d.dueDate < TODAY && f.balance > 0) return 'overdue';
  return f.paid > 0 ? 'partial' : 'sent';
}

// yearFigures' answer, by one plain loop.
function plainYear(biz, year) {
  const y = String(year);
  const usual = 'zero';
  const names = new Map(biz.clients.map((c) => [c.id, c.name]));
  const months = [];
  for (let m = 1; m <= 12; m++) months.push({ key: `${y}-${String(m).padStart(2, '0')}`, invoiced: 0, received: 0 });
  const byRate = new Map();
  const byClient = new Map();
  const addGroups = (groups, sign) => {
    for (const g of groups) {
      const k = keyOf(g);
      let s = byRate.get(k);
      if (!s) byRate.set(k, (s = { category: g.category, rate: g.rate, net: 0, tax: 0 }));
      s.net += sign * g.net;
      s.tax += sign * g.tax;
    }
  };
  const row = (d) => {
    let r = byClient.get(d.clientId);
    if (!r) byClient.set(d.clientId, (r = { name: names.get(d.clientId) || '', count: 0, total: 0, balance: 0 }));
    return r;
  };
  let tax = 0;
  let creditTotal = 0;
  let invoiceCount = 0;
  let creditCount = 0;
  let paymentCount = 0;
  for (const d of biz.invoices) {
    // Every invoice's figures and status, as the screen works them out for the ageing too.
    const f = plainFigures(d, usual);
    const status = plainStatus(d, f);
    for (const p of d.payments) {
      if (p.creditId || !p.date.startsWith(y)) continue;
      months[Number(p.date.slice(5, 7)) - 1].received += p.amount;
      paymentCount++;
    }
    if (!d.date.startsWith(y) || status === 'draft') continue;
    months[Number(d.date.slice(5, 7)) - 1].invoiced += f.total;
    tax += f.tax;
    addGroups(f.groups, 1);
    invoiceCount++;
    const r = row(d);
    r.count++;
    r.total += f.total;
    r.balance += f.balance;
  }
  for (const d of biz.credits) {
    if (!d.date.startsWith(y)) continue;
    const f = plainFigures(d, usual);
    months[Number(d.date.slice(5, 7)) - 1].invoiced -= f.total;
    tax -= f.tax;
    addGroups(f.groups, -1);
    creditTotal += f.total;
    creditCount++;
    row(d).total -= f.total;
  }
  let invoiced = 0;
  let received = 0;
  for (const m of months) {
    m.invoiced = nz(m.invoiced);
    m.received = nz(m.received);
    invoiced += m.invoiced;
    received += m.received;
  }
  const rows = [...byClient.values()].map((r) => ({ ...r, total: nz(r.total), balance: nz(r.balance) })).sort((a, b) => b.total - a.total);
  return {
    months,
    invoiced: nz(invoiced),
    received: nz(received),
    tax: nz(tax),
    taxByRate: [...byRate.values()].map((g) => ({ ...g, net: nz(g.net), tax: nz(g.tax) })).sort(order),
    creditTotal: nz(creditTotal),
    invoiceCount,
    creditCount,
    paymentCount,
    byClient: rows,
  };
}

// invoiceCsvRows' text, by one plain loop.
function plainCsv(biz) {
  const names = new Map(biz.clients.map((c) => [c.id, c.name]));
  const docs = biz.invoices.map((d) => ({ d, f: plainFigures(d, 'zero') }));
  docs.sort((a, b) => (a.d.date < b.d.date ? -1 : a.d.date > b.d.date ? 1 : 0));
  const cols = new Map();
  for (const { f } of docs) for (const g of f.groups) if (!cols.has(keyOf(g))) cols.set(keyOf(g), g);
  const list = [...cols.values()].sort(order);
  const heads = list.flatMap((g) => (g.category === 'standard' ? [`Net ${g.rate}%`, `Tax ${g.rate}%`] : [`Net ${g.category === 'zero' ? 'zero-rated' : g.category}`]));
  const rows = [['Number', 'Client', 'Date', 'Due date', 'Status', 'Subtotal', 'Discount', 'Tax', 'Shipping', 'Total', 'Paid', 'Balance', ...heads]];
  for (const { d, f } of docs) {
    const row = [d.number, names.get(d.clientId) || '', d.date, d.dueDate, statusText(plainStatus(d, f)), f.sub, f.disc, f.tax, f.shipping, f.total, f.paid, f.balance];
    for (const c of list) {
      const g = f.groups.find((x) => x.category === c.category && x.rate === c.rate);
      row.push(g ? g.net : 0);
      if (c.category === 'standard') row.push(g ? g.tax : 0);
    }
    rows.push(row);
  }
  return csv(rows, biz.settings.locale);
}

export async function runTaxesBench({ invoices = 10000 } = {}) {
  const biz = generate({ invoices, rates: [19, 7, 0] }).businesses[0];
  const real = () => yearFigures(biz, YEAR, TODAY, invoiceFacts(biz, TODAY));
  const realCsv = () => csv(invoiceCsvRows(biz, TODAY), biz.settings.locale);
  const y = real();
  if (JSON.stringify(plainYear(biz, YEAR)) !== JSON.stringify(y)) throw new Error("the baseline's year figures differ from the app's");
  const text = realCsv();
  if (plainCsv(biz) !== text) throw new Error("the baseline's CSV differs from the app's");
  console.log(
    `taxes: ${biz.invoices.length} invoices, ${biz.credits.length} credit notes; ${YEAR}: ${y.invoiceCount} invoices, ` +
      `${y.taxByRate.length} tax groups (${y.taxByRate.map((g) => (g.category === 'standard' ? g.rate + '%' : g.category)).join(', ')}); ` +
      `CSV ${(text.length / 1e6).toFixed(2)} MB; median of 11, interleaved with the baseline`,
  );
  let sink = 0;
  const rows = [
    {
      path: `reports: ${YEAR}'s figures with tax by rate (${biz.invoices.length} invoices)`,
      baseline: 'plain loop, same sums',
      ...compare(() => (sink += real().tax), () => (sink += plainYear(biz, YEAR).tax)),
      goal: GOAL,
    },
    {
      path: `invoices CSV with net/tax per rate (${biz.invoices.length} rows)`,
      baseline: 'plain loop, same text',
      ...compare(() => (sink += realCsv().length), () => (sink += plainCsv(biz).length)),
      goal: GOAL,
    },
  ];
  if (sink < 0) console.log(sink);
  report(rows);
  return rows;
}

// Run alone: node bench/taxes.mjs
if (process.argv[1] === fileURLToPath(import.meta.url)) {
  await runTaxesBench();
}
