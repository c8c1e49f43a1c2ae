// Makes a large, realistic data file for the benchmarks: by default one business with 10,000
// invoices, 1,000 clients, 2,000 estimates and 500 credit notes, with payments, drafts,
// overdue invoices, recurring templates and credit applied to invoices. The same seed always
// gives the same file.
//
// `rates` (a list of tax rates, e.g. [19, 7]) gives every taxed line a rate of its own from the
// list, so the documents are worked out line by line and carry several rates, and makes the
// credit notes' refunds taxed too; a third of the untaxed lines say they are exempt. Those
// choices come from a random sequence of their own, so the rest of the business (clients,
// lines, amounts, payments) is the same as without the option, and without it the file is the
// same as it always was.
//
//   node bench/gen.mjs out.json [invoices]
import fs from 'node:fs';
import { fileURLToPath } from 'node:url';
import { rng } from '../web/tests/factories.mjs';
import { calc } from '../web/js/model/totals.js';

const WORDS = ['Design', 'Consulting', 'Support', 'Hosting', 'Audit', 'Training', 'Repair', 'Delivery', 'Setup', 'Review'];
const NAMES = ['North', 'Blue', 'Cedar', 'Harbor', 'Summit', 'Oak', 'River', 'Stone', 'Bright', 'Maple', 'Iron', 'Silver'];
const KINDS = ['Works', 'Studio', 'Partners', 'Labs', 'Group', 'Supply', 'Foods', 'Systems'];

const pad = (n, w = 4) => String(n).padStart(w, '0');

function isoDay(ms) {
  return new Date(ms).toISOString().slice(0, 10);
}

export function generate({ invoices = 10000, clients = 1000, estimates = 2000, credits = 500, items = 200, seed = 7, rates = null } = {}) {
  const r = rng(seed);
  const rr = rng(seed + 1);
  // A rate of its own for a taxed line; an untaxed line may name its kind.
  const withRate = (line) => {
    if (!rates) return line;
    const roll = rr();
    if (line.taxable) line.taxRate = rates[Math.floor(roll * rates.length)];
    else if (roll < 1 / 3) line.taxCategory = 'exempt';
    return line;
  };
  const pick = (list) => list[Math.floor(r() * list.length)];
  const int = (lo, hi) => lo + Math.floor(r() * (hi - lo + 1));
  const start = Date.UTC(2019, 0, 1);
  const span = Date.UTC(2025, 11, 31) - start;
  const day = () => isoDay(start + Math.floor(r() * span));
  const addDays = (d, n) => isoDay(Date.parse(d) + n * 86400000);
  const stamp = (d) => d + 'T' + pad(int(0, 23), 2) + ':' + pad(int(0, 59), 2) + ':00.000Z';

  const clientList = [];
  for (let i = 1; i <= clients; i++) {
    const name = `${pick(NAMES)} ${pick(KINDS)} ${i}`;
    clientList.push({
      id: 'c' + i,
      name,
      contact: `Contact ${i}`,
      email: `billing${i}@client${i}.example`,
      phone: `555 ${pad(i)}`,
      taxId: i % 3 ? '' : `VAT${pad(i, 6)}`,
      address: `${i} Main Street\nTown ${i % 50}`,
      notes: '',
      createdAt: '2019-01-01T00:00:00.000Z',
    });
  }

  const lines = () => {
    const out = [];
    for (let j = int(1, 5); j > 0; j--) {
      out.push(withRate({ id: 'l' + j, name: pick(WORDS), description: '', qty: int(1, 10), rate: int(20, 400), taxable: r() < 0.7 }));
    }
    return out;
  };
  const doc = (type, id, number, c, date) => ({
    id,
    type,
    number,
    clientId: c.id,
    date,
    items: lines(),
    discountType: '%',
    discountValue: r() < 0.1 ? 5 : 0,
    taxRate: 10,
    shipping: 0,
    notes: '',
    terms: '',
    createdAt: stamp(date),
    client: c,
  });
  // The document's total as the page works it out; lines with rates of their own are worked
  // out line by line, which this shortcut does not do.
  const totalOf = (d) => {
    if (rates) return calc(d).total;
    let sub = 0;
    let taxable = 0;
    for (const l of d.items) {
      sub += l.qty * l.rate;
      if (l.taxable) taxable += l.qty * l.rate;
    }
    const disc = (sub * d.discountValue) / 100;
    return Math.round((sub - disc + (taxable * (1 - disc / sub) * d.taxRate) / 100) * 100) / 100;
  };

  const invoiceList = [];
  for (let i = 1; i <= invoices; i++) {
    const c = clientList[int(0, clientList.length - 1)];
    const date = day();
    const d = doc('invoice', 'i' + i, 'INV-' + pad(i), c, date);
    const total = totalOf(d);
    const roll = r();
    d.termsDays = 14;
    d.dueDate = addDays(date, 14);
    d.sent = roll > 0.1;
    d.payments = [];
    if (roll > 0.5) d.payments.push({ id: 'p' + i, date: addDays(date, 10), amount: total, method: 'Bank transfer', note: '' });
    else if (roll > 0.35) d.payments.push({ id: 'p' + i, date: addDays(date, 10), amount: Math.round(total * 40) / 100, method: 'Cash', note: '' });
    const template = r() < 0.02;
    d.recurring = { enabled: template, freq: 'monthly', nextDate: template ? '2099-01-01' : '', endDate: '' };
    if (d.sent) d.sentAt = date;
    invoiceList.push(d);
  }

  const estimateList = [];
  const statuses = ['draft', 'sent', 'accepted', 'declined', 'invoiced'];
  for (let i = 1; i <= estimates; i++) {
    const c = clientList[int(0, clientList.length - 1)];
    const date = day();
    const d = doc('estimate', 'e' + i, 'EST-' + pad(i), c, date);
    d.validUntil = addDays(date, 30);
    d.status = pick(statuses);
    estimateList.push(d);
  }

  // Credit notes against unpaid invoices; most are applied to them in part or in full.
  const creditList = [];
  const open = invoiceList.filter((d) => d.payments.length === 0);
  for (let i = 1; i <= credits && open.length; i++) {
    // Each invoice is credited once at most, so no invoice ends up paid beyond its total.
    const inv = open.splice(int(0, open.length - 1), 1)[0];
    const c = clientList.find((x) => x.id === inv.clientId);
    const d = doc('credit', 'k' + i, 'CN-' + pad(i), c, addDays(inv.date, 5));
    d.items = [{ id: 'l1', name: 'Refund', description: '', qty: 1, rate: int(10, 200), taxable: !!rates }];
    withRate(d.items[0]);
    d.invoiceId = inv.id;
    const total = totalOf(d);
    const roll = r();
    if (roll < 0.7) {
      const amount = roll < 0.4 ? total : Math.round(total * 50) / 100;
      inv.payments.push({ id: 'a' + i, date: d.date, amount, method: 'Credit note', note: d.number, creditId: d.id });
      inv.sent = true;
    }
    creditList.push(d);
  }

  const itemList = [];
  for (let i = 1; i <= items; i++) {
    itemList.push({ id: 'it' + i, name: `${pick(WORDS)} ${i}`, description: '', rate: int(10, 500), unit: 'hour', taxable: r() < 0.8 });
  }

  return {
    version: 2,
    settings: { activeBusiness: 'bench' },
    businesses: [
      {
        id: 'bench',
        settings: {
          business: { name: 'Bench Co' },
          currency: 'USD',
          locale: 'en-US',
          nextInvoiceNumber: invoices + 1,
          nextEstimateNumber: estimates + 1,
          nextCreditNumber: credits + 1,
        },
        clients: clientList,
        items: itemList,
        invoices: invoiceList,
        estimates: estimateList,
        credits: creditList,
      },
    ],
  };
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const [out, n] = process.argv.slice(2);
  if (!out) {
    console.error('usage: node bench/gen.mjs out.json [invoices]');
    process.exit(2);
  }
  fs.writeFileSync(out, JSON.stringify(generate(n ? { invoices: Number(n) } : {})));
}
