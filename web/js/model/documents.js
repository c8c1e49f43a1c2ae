// The document model's core: the three kinds of document and their names, document numbers
// and their counters, new lines and documents, money totals (calc) and statuses with their
// badges. Everything reads the active business from the shared state; totals and statuses
// are derived afresh on every call and never stored.
import { state } from '../foundation/state.js';
import { uid, num, round2, today, addDays, addPeriod } from '../foundation/util.js';
import { html } from '../foundation/html.js';
import { creditStatus } from './credit.js';

// Any type other than "invoice" and "credit" is an estimate.
function kind(type) {
  return type === 'invoice' || type === 'credit' ? type : 'estimate';
}

const KINDS = {
  invoice: { list: 'invoices', prefix: 'invoicePrefix', counter: 'nextInvoiceNumber' },
  credit: { list: 'credits', prefix: 'creditPrefix', counter: 'nextCreditNumber' },
  estimate: { list: 'estimates', prefix: 'estimatePrefix', counter: 'nextEstimateNumber' },
};

// Callers add and remove documents in the returned array directly. A business that was never
// normalised may lack the list; it gets one here so that an added document is not lost.
export function coll(type) {
  const key = KINDS[kind(type)].list;
  if (state.db[key] === undefined || state.db[key] === null) state.db[key] = [];
  return state.db[key];
}

export function typePath(type) {
  return KINDS[kind(type)].list;
}

export function docLabel(type) {
  const k = kind(type);
  if (k === 'invoice') return 'Invoice';
  if (k === 'credit') return 'Credit Note';
  return (state.db && state.db.settings && state.db.settings.estimateLabel) || 'Estimate';
}

export function docPlural(type) {
  const k = kind(type);
  if (k === 'invoice') return 'Invoices';
  if (k === 'credit') return 'Credit notes';
  return docLabel(type) + 's';
}

// [prefix setting name, counter setting name]
export function numberKeys(type) {
  const k = KINDS[kind(type)];
  return [k.prefix, k.counter];
}

export function clientById(id) {
  const list = state.db.clients;
  return Array.isArray(list) ? list.find((c) => c && c.id === id) : undefined;
}

// The live client while it exists, so edits to it show on every document; the copy saved with
// the document once the client has been deleted.
export function docClient(d) {
  return clientById(d.clientId) || d.client || undefined;
}

// A counter is a whole number of at least 1. Missing, 0, text and values below 1 all start at
// 1 (a negative counter would otherwise print as "00-5"); a fraction is cut.
function counterOf(settings, key) {
  const n = Math.trunc(num(settings[key]));
  return n >= 1 ? n : 1;
}

// Widths beyond this are typing slips; the cap keeps padStart from failing on a huge value.
const MAX_DIGITS = 32;

function numberWidth(settings) {
  let w = num(settings.numberDigits);
  if (w === 0) w = 4;
  if (w < 1) w = 1;
  return Math.min(Math.trunc(w), MAX_DIGITS);
}

export function nextNumber(type, consume) {
  const s = state.db.settings;
  const [prefixKey, counterKey] = numberKeys(type);
  const n = counterOf(s, counterKey);
  if (consume) s[counterKey] = n + 1;
  const prefix = s[prefixKey] === undefined || s[prefixKey] === null ? '' : String(s[prefixKey]);
  // padStart never cuts: a counter longer than the width is written in full.
  return prefix + String(n).padStart(numberWidth(s), '0');
}

// The last run of ASCII digits in a number, or null. A scan from the end rather than a regex
// keeps this linear on any pasted text.
function lastDigitRun(text) {
  let end = text.length;
  while (end > 0 && !isDigit(text[end - 1])) end--;
  if (end === 0) return null;
  let start = end;
  while (start > 0 && isDigit(text[start - 1])) start--;
  return text.slice(start, end);
}

function isDigit(c) {
  return c >= '0' && c <= '9';
}

// Moves the counter past a number the user stored, so the next suggestion does not repeat it.
// Counters only move forward. A run too long to count exactly (a pasted phone or account
// number) is ignored: the counter would stop advancing and every later number would repeat.
export function bumpCounter(type, number) {
  const run = lastDigitRun(number === undefined || number === null ? '' : String(number));
  if (run === null) return;
  const n = parseInt(run, 10);
  if (!Number.isSafeInteger(n + 1)) return;
  const s = state.db.settings;
  const counterKey = numberKeys(type)[1];
  if (n >= counterOf(s, counterKey)) s[counterKey] = n + 1;
}

export function newLine() {
  return { id: uid(), name: '', description: '', qty: 1, rate: 0, taxable: true };
}

// A new, unsaved document; its number is only shown, the counter moves when it is stored.
// Key order follows the data file's field order, since saved files are compared as text.
export function newDoc(type) {
  const k = kind(type);
  const s = state.db.settings;
  const d0 = today();
  const d = {
    id: uid(),
    type: k,
    number: nextNumber(k, false),
    clientId: '',
    date: d0,
    items: [newLine()],
    discountType: '%',
    discountValue: 0,
    taxRate: num(s.taxRate),
    shipping: 0,
    notes: k === 'credit' ? '' : s.defaultNotes || '',
    terms: k === 'credit' ? '' : s.defaultTerms || '',
    createdAt: new Date().toISOString(),
  };
  if (k === 'invoice') {
    d.termsDays = num(s.paymentTerms);
    d.dueDate = addDays(d0, d.termsDays);
    d.sent = false;
    d.payments = [];
    const nextDate = addPeriod(d0, 'monthly');
    d.recurring = { enabled: false, freq: 'monthly', nextDate, endDate: '' };
  } else if (k === 'credit') {
    d.invoiceId = '';
  } else {
    d.validUntil = addDays(d0, num(s.estimateValidDays) || 30);
    d.status = 'draft';
  }
  return d;
}

// Money figures of any document. Line amounts stay unrounded; the parts are rounded one by one
// for display and the total from the unrounded parts, so they may differ by a cent.
export function calc(d) {
  let sub = 0;
  let taxable = 0;
  for (const line of Array.isArray(d.items) ? d.items : []) {
    if (!line) continue;
    const amount = num(line.qty) * num(line.rate);
    sub += amount;
    if (line.taxable === true) taxable += amount;
  }
  const dv = num(d.discountValue);
  // A percentage is not capped; a fixed amount never exceeds the subtotal.
  const disc = d.discountType === '%' ? (sub * dv) / 100 : Math.min(dv, sub);
  // The discount is spread over all lines, so only the taxable lines' share lowers the tax base.
  const ratio = sub === 0 ? 0 : disc / sub;
  const tax = (taxable * (1 - ratio) * num(d.taxRate)) / 100;
  const shipping = num(d.shipping);
  const total = round2(sub - disc + tax + shipping);
  let paidSum = 0;
  if (Array.isArray(d.payments)) for (const p of d.payments) paidSum += num(p && p.amount);
  const paid = round2(paidSum);
  return {
    sub: round2(sub),
    disc: round2(disc),
    tax: round2(tax),
    shipping,
    total,
    paid,
    balance: round2(total - paid),
  };
}

// Derived day by day from payments and the due date: an unpaid sent invoice turns overdue on
// the day after its due date without anything being stored. Dates compare as YYYY-MM-DD text.
// The optional `on` date (YYYY-MM-DD) is for callers that look at another day than today;
// anything else, such as the index that Array.map passes along, means today.
export function invStatus(d, on) {
  const day = typeof on === 'string' && on ? on : today();
  const t = calc(d);
  if (t.total > 0 && t.balance <= 0) return 'paid';
  if (!d.sent && t.paid === 0) return 'draft';
  if (d.dueDate && d.dueDate < day && t.balance > 0) return 'overdue';
  if (t.paid > 0) return 'partial';
  return 'sent';
}

// Credit notes need the applied amounts; pass a creditIndex() when calling this for many of
// them in one draw.
export function docStatus(d, idx) {
  if (d.type === 'invoice') return invStatus(d);
  if (d.type === 'credit') return creditStatus(d, idx);
  return d.status || 'draft';
}

export const statusLabel = Object.freeze({
  draft: 'Draft',
  sent: 'Sent',
  partial: 'Partially paid',
  paid: 'Paid',
  overdue: 'Overdue',
  accepted: 'Accepted',
  declined: 'Declined',
  invoiced: 'Invoiced',
  available: 'Available',
  partapplied: 'Partly applied',
  applied: 'Applied',
});

// A pill styled by the class named after the key; a key without a label shows itself. Built
// with html, so it drops into other html markup unescaped and into plain text as its string.
export function badge(st) {
  const label = Object.hasOwn(statusLabel, st) ? statusLabel[st] : st;
  return html`<span class="badge ${st}">${label}</span>`;
}
