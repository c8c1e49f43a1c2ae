// The actions that move a document through its life: duplicating, converting an estimate,
// recording payments, applying credit, deleting with what goes with it, and storing the
// editor's working copy. Each takes the business and the values it needs, changes the records
// and returns what happened, or { error } having changed nothing: `error` is a key naming the
// refusal (with the figures its message needs), so the wording stays with the screen. No
// question, notice, navigation or save happens here: the screen asks, calls, saves, tells and
// routes.
import { uid, clone, num, round2, text, addDays, isCalendarDay } from '../foundation/util.js';
import { newRecord, editorKeeps, carryOver } from '../foundation/records.js';
import { calc, CENT_SLACK, MONEY_LIMIT } from './totals.js';
import {
  kind,
  coll,
  findDoc,
  clientById,
  nextNumber,
  bumpCounter,
  newDoc,
  dueDays,
  defaultRecurring,
  validUntilFrom,
  markSent,
  isPrintedLine,
} from './documents.js';
import { creditInfo, applyCredit, unapplyCredit, isCreditPayment } from './credit.js';

// A copy dated `today` with the next number, stored at once (its number is taken now). An
// invoice copy is unsent and unpaid and keeps its terms (a typed due date keeps its distance
// from the date); an estimate copy is a fresh draft; a credit-note copy credits no invoice.
export function duplicateDocument(biz, d, today) {
  const k = kind(d.type);
  const copy = clone(d);
  copy.id = uid();
  copy.number = nextNumber(biz, k, true);
  copy.date = today;
  copy.createdAt = new Date().toISOString();
  if (k === 'invoice') {
    const days = dueDays(d);
    copy.dueDate = days === null ? text(d.dueDate) : addDays(today, days);
    copy.sent = false;
    copy.sentAt = null;
    copy.payments = [];
    copy.recurring = defaultRecurring(today);
    delete copy.recurringFrom;
  } else if (k === 'credit') {
    copy.invoiceId = '';
  } else {
    copy.status = 'draft';
    copy.validUntil = validUntilFrom(biz, today);
    delete copy.invoiceId;
  }
  coll(biz, k).push(copy);
  return copy;
}

// A new invoice from the estimate's lines and figures, stored at once with the next number;
// the estimate becomes "invoiced" and points to it. The invoice is dated `today`.
export function convertEstimate(biz, est, today) {
  const inv = newDoc(biz, 'invoice', today);
  carryOver(est, inv);
  inv.fromEstimate = est.id;
  inv.number = nextNumber(biz, 'invoice', true);
  coll(biz, 'invoice').push(inv);
  est.status = 'invoiced';
  est.invoiceId = inv.id;
  return inv;
}

// A payment of `amount` (already read as money) on the invoice, which is sent from then on.
// Whether paying more than the balance is meant is the screen's question, asked before.
export function recordPayment(inv, values, today) {
  const { date, method, note } = values;
  const amount = round2(num(values.amount));
  if (!(amount > 0)) return { error: 'noAmount' };
  if (amount > MONEY_LIMIT) return { error: 'tooLarge' };
  if (!Array.isArray(inv.payments)) inv.payments = [];
  const payment = newRecord('payment', { date: date || today, amount, method, note: text(note) });
  inv.payments.push(payment);
  markSent(inv, today);
  return { payment };
}

// The balance the user was shown, paid today by bank transfer.
export function markPaidInFull(inv, balance, today) {
  return recordPayment(inv, { amount: balance, date: today, method: 'Bank transfer', note: '' }, today);
}

// Removes one payment (by its id) from the invoice; the invoice stays sent. Returns whether
// there was such a payment.
export function deletePayment(inv, paymentId) {
  const list = Array.isArray(inv.payments) ? inv.payments : [];
  const at = list.findIndex((p) => p && p.id === paymentId);
  if (at < 0) return false;
  inv.payments = list.filter((_, i) => i !== at);
  return true;
}

// The statuses an estimate is given by hand; the others follow from what happens to it.
const HAND_SET = ['sent', 'accepted', 'declined'];

// Gives the estimate a status by hand. Returns { status } or { error }.
export function setEstimateStatus(est, status) {
  if (kind(est.type) !== 'estimate' || !HAND_SET.includes(status)) return { error: 'badStatus' };
  est.status = status;
  return { status };
}

// Credit from the note to the invoice, never more than the note has left or the invoice owes
// (a typed cent of rounding is let through).
export function applyCreditTo(biz, cn, inv, typed, date) {
  const amount = round2(num(typed));
  if (!(amount > 0)) return { error: 'noAmount' };
  const left = creditInfo(biz, cn).remaining;
  if (amount > left + CENT_SLACK) return { error: 'overCredit', left };
  const due = calc(inv).balance;
  if (amount > due + CENT_SLACK) return { error: 'overBalance', due };
  return { payment: applyCredit(cn, inv, amount, date) };
}

// Removes the document. A credit note takes its applications off the invoices first (they stay
// sent); an invoice goes with its payments, which frees the credit applied to it by itself.
// Other records keep their pointers to it. Returns { removed, unapplied }.
export function deleteDocument(biz, d) {
  const k = kind(d.type);
  const unapplied = k === 'credit' ? unapplyCredit(biz, d) : 0;
  const list = coll(biz, k);
  const at = list.indexOf(d);
  if (at >= 0) list.splice(at, 1);
  return { removed: at >= 0, unapplied };
}

// What deleting would undo, for the question asked first: the credit applied from a credit
// note, or whether an invoice carries credit applications.
export function deleteEffects(biz, d) {
  const k = kind(d.type);
  if (k === 'credit') return { applied: creditInfo(biz, d).applied };
  if (k === 'invoice') return { carriesCredit: (d.payments || []).some(isCreditPayment) };
  return {};
}

// The fields the editor writes; everything else belongs to other screens.
// A stored document takes only the edited fields from the working copy. While the editor was
// open a write may have merged in another computer's payment or sent mark on this document;
// putting the whole working copy back would delete them with the next write.
function storedWith(stored, work, k) {
  if (!stored) return clone(work);
  const doc = clone(stored);
  for (const key of editorKeeps(k)) {
    if (Object.hasOwn(work, key)) doc[key] = clone(work[key]);
  }
  return doc;
}

// Whether another document of the kind already carries the working copy's number: the screen
// asks before storing it anyway.
export function numberTaken(biz, work) {
  return coll(biz, work.type).some((d) => d && d.id !== work.id && d.number === work.number);
}

// What would break the books if the editor's working copy were stored: { error } with the
// figures its message needs, or null. A credit note already applied may not shrink below what
// is applied nor move to another client.
export function storeRefusal(biz, work) {
  const k = kind(work.type);
  if (!work.clientId) return { error: 'noClient' };
  if (text(work.number).trim() === '') return { error: 'noNumber' };
  // Without a real day a document counts as owing but never as invoiced in any period.
  if (!isCalendarDay(work.date)) return { error: 'noDate' };
  if (work.discountType === '%' && !(num(work.discountValue) >= 0 && num(work.discountValue) <= 100)) {
    return { error: 'discountPercent' };
  }
  if (!withinLimits(work)) return { error: 'tooLarge' };
  if (k !== 'credit') return null;
  const stored = findDoc(biz, k, work.id);
  if (!stored) return null;
  const applied = creditInfo(biz, stored).applied;
  if (calc(work).total < applied - CENT_SLACK) return { error: 'belowApplied', applied };
  if (work.clientId !== stored.clientId && applied > 0) return { error: 'clientHasCredit' };
  return null;
}

// Every figure of a document within what the books can hold exactly: each line's quantity,
// rate and amount, the discount, shipping and the totals.
function withinLimits(d) {
  const ok = (v) => Math.abs(num(v)) <= MONEY_LIMIT;
  for (const l of Array.isArray(d.items) ? d.items : []) {
    if (!l) continue;
    if (!ok(l.qty) || !ok(l.rate) || !ok(num(l.qty) * num(l.rate))) return false;
  }
  if (!ok(d.discountValue) || !ok(d.shipping)) return false;
  const t = calc(d);
  return ok(t.sub) && ok(t.total);
}

// Stores the editor's working copy: refuses what would break the books (storeRefusal), else
// stores it (a new one moves its counter on; a new credit note that names an invoice is
// applied to it up to what both allow, dated by the note or else `today`). With `askNumber`, a
// number another document of the kind carries is answered { error: 'numberTaken' } first, for
// the screen to ask about; a refusal comes before that question. Returns { error } having
// changed nothing, or { doc, credited } with credited = { amount, number } of that automatic
// application, or null.
export function storeDocument(biz, work, today, { askNumber = false } = {}) {
  const refused = storeRefusal(biz, work);
  if (refused) return refused;
  if (askNumber && numberTaken(biz, work)) return { error: 'numberTaken' };
  const k = kind(work.type);
  const list = coll(biz, k);
  const at = list.findIndex((d) => d && d.id === work.id);
  const doc = storedWith(at >= 0 ? list[at] : null, work, k);
  doc.items = (Array.isArray(doc.items) ? doc.items : []).filter(isPrintedLine);
  const client = clientById(biz, doc.clientId);
  if (client) doc.client = clone(client);
  doc.updatedAt = new Date().toISOString();
  if (at >= 0) list[at] = doc;
  else {
    list.push(doc);
    bumpCounter(biz, k, doc.number);
  }

  let credited = null;
  if (k === 'credit' && at < 0 && doc.invoiceId) {
    const inv = findDoc(biz, 'invoice', doc.invoiceId);
    if (inv) {
      const amount = Math.min(calc(doc).total, calc(inv).balance);
      const payment = amount > 0 ? applyCredit(doc, inv, amount, doc.date || today) : null;
      if (payment) credited = { amount: payment.amount, number: inv.number };
    }
  }
  return { doc, credited };
}
