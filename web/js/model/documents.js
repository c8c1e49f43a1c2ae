// The document model's core: the three kinds of document and their names, document numbers
// and their counters, new lines and documents (their fields come from the record tables), the
// small rules every document screen shares (payment terms, validity, the sent mark, the dates
// that follow them) and lookups of clients. Functions work on the business they are given
// (`biz`, always the first argument) and never on a shared one. Totals live in totals.js,
// statuses in status.js; both are derived afresh and never stored.
import { uid, num, text, clone, addDays, addPeriod, daysBetween, isDate } from '../foundation/util.js';
import { newRecord, repeatFrom, validFrom } from '../foundation/records.js';

// Any type other than "invoice" and "credit" is an estimate.
export function kind(type) {
  return type === 'invoice' || type === 'credit' ? type : 'estimate';
}

const KINDS = {
  invoice: { list: 'invoices', prefix: 'invoicePrefix', counter: 'nextInvoiceNumber' },
  credit: { list: 'credits', prefix: 'creditPrefix', counter: 'nextCreditNumber' },
  estimate: { list: 'estimates', prefix: 'estimatePrefix', counter: 'nextEstimateNumber' },
};

// Callers add and remove documents in the returned array directly. A business that was never
// normalised may lack the list; it gets one here so that an added document is not lost.
export function coll(biz, type) {
  const key = KINDS[kind(type)].list;
  if (biz[key] === undefined || biz[key] === null) biz[key] = [];
  return biz[key];
}

export function findDoc(biz, type, id) {
  return coll(biz, type).find((d) => d && d.id === id);
}

export function typePath(type) {
  return KINDS[kind(type)].list;
}

export function docLabel(biz, type) {
  const k = kind(type);
  if (k === 'invoice') return 'Invoice';
  if (k === 'credit') return 'Credit Note';
  return (biz && biz.settings && biz.settings.estimateLabel) || 'Estimate';
}

export function docPlural(biz, type) {
  const k = kind(type);
  if (k === 'invoice') return 'Invoices';
  if (k === 'credit') return 'Credit notes';
  return docLabel(biz, type) + 's';
}

// [prefix setting name, counter setting name]
export function numberKeys(type) {
  const k = KINDS[kind(type)];
  return [k.prefix, k.counter];
}

export function clientById(biz, id) {
  const list = biz.clients;
  return Array.isArray(list) ? list.find((c) => c && c.id === id) : undefined;
}

// The live client while it exists, so edits to it show on every document; the copy saved with
// the document once the client has been deleted.
export function docClient(biz, d) {
  return clientById(biz, d.clientId) || d.client || undefined;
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

export function nextNumber(biz, type, consume) {
  const s = biz.settings;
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
export function bumpCounter(biz, type, number) {
  const run = lastDigitRun(number === undefined || number === null ? '' : String(number));
  if (run === null) return;
  const n = parseInt(run, 10);
  if (!Number.isSafeInteger(n + 1)) return;
  const s = biz.settings;
  const counterKey = numberKeys(type)[1];
  if (n >= counterOf(s, counterKey)) s[counterKey] = n + 1;
}

export function newLine() {
  return newRecord('line');
}

// A new, unsaved document dated `today`; its number is only shown, the counter moves when it
// is stored. Its fields, their defaults and their order come from the record tables.
// Shipping is taxed only on the documents of a business that says so; every other document
// holds no such key, as documents did before shipping could be taxed.
export function newDoc(biz, type, today) {
  const k = kind(type);
  const d = newRecord(k, { number: nextNumber(biz, k, false), date: today }, biz.settings);
  if (biz.settings && biz.settings.taxShipping === true) d.taxShipping = true;
  return d;
}

// The repeat block of an invoice that does not repeat (yet): monthly from its date.
export const defaultRecurring = repeatFrom;

export function validUntilFrom(biz, date) {
  return validFrom(date, biz.settings);
}

// The invoice's terms as a number of days, or null when its due date is its own ("custom",
// or no terms at all, which counts as custom).
export function termsNumber(d) {
  const v = d.termsDays;
  if (v === undefined || v === null || v === 'custom' || v === '' || typeof v === 'boolean') return null;
  const n = Number(v);
  return Number.isFinite(n) ? Math.trunc(n) : null;
}

// Days from an invoice's date to its due date: its terms when they are a number of days,
// otherwise the gap the user typed between its two dates; null when neither can be read.
export function dueDays(d) {
  const days = termsNumber(d);
  if (days !== null) return days;
  if (isDate(d.date) && isDate(d.dueDate)) {
    const n = daysBetween(d.date, d.dueDate);
    if (Number.isFinite(n)) return n;
  }
  return null;
}

// Dates that follow others, the one rule for all of them: under fixed terms an invoice is due
// that many days after its date, and a repeating invoice's next date is one period after its
// date. A date typed by hand (a custom due date, a next date) stands until one of the dates it
// follows changes. Each returns whether a date it follows moved.

// The document's date; an invoice under fixed terms moves its due date with it.
export function setDocDate(d, date) {
  d.date = date;
  const days = termsNumber(d);
  if (kind(d.type) !== 'invoice' || days === null || !isDate(date)) return false;
  d.dueDate = addDays(date, days);
  return true;
}

// The invoice's terms: a number of days, which moves the due date, or "custom".
export function setTerms(d, value) {
  if (value === 'custom') {
    d.termsDays = 'custom';
    return false;
  }
  d.termsDays = Number(value);
  if (!isDate(d.date)) return false;
  d.dueDate = addDays(d.date, d.termsDays);
  return true;
}

// A due date typed by hand makes the terms custom.
export function setDueDate(d, date) {
  d.dueDate = date;
  d.termsDays = 'custom';
}

// How often the invoice repeats; the next copy comes one such period after its date.
export function setFrequency(d, freq) {
  d.recurring.freq = freq;
  if (!isDate(d.date)) return false;
  d.recurring.nextDate = addPeriod(d.date, freq);
  return true;
}

// Fills a new credit note's working copy to credit the invoice: its client, its lines (as new
// lines, each with its own rate and category), discount and tax, and a note naming it. The
// note is taxed the way the invoice was (reverse charge, taxed shipping), so it gives back the
// tax the invoice charged; a flag the invoice lacks the note lacks too.
export function creditFor(note, inv) {
  note.clientId = inv.clientId;
  note.invoiceId = inv.id;
  note.items = (Array.isArray(inv.items) ? clone(inv.items) : []).map((l) => ({ ...l, id: uid() }));
  note.discountType = inv.discountType;
  note.discountValue = inv.discountValue;
  note.taxRate = inv.taxRate;
  for (const key of ['reverseCharge', 'taxShipping']) {
    if (Object.hasOwn(inv, key)) note[key] = inv[key];
    else delete note[key];
  }
  note.notes = 'Credit for invoice ' + text(inv.number);
  return note;
}

// The one rule for the sent mark: an invoice is sent from now on, dated the first time only;
// a draft estimate becomes sent. Credit notes carry no sent mark.
export function markSent(d, date) {
  const k = kind(d.type);
  if (k === 'estimate') {
    if ((d.status || 'draft') === 'draft') d.status = 'sent';
    return;
  }
  if (k !== 'invoice') return;
  d.sent = true;
  if (!d.sentAt) d.sentAt = date;
}

// Lines that print and are stored: a line with a name, a description or a rate. An empty new
// line is left out.
export function isPrintedLine(line) {
  return !!line && (text(line.name) !== '' || text(line.description) !== '' || num(line.rate) !== 0);
}
