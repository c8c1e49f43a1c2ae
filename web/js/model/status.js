// Statuses of documents: an invoice's is derived day by day from its payments and due date, a
// credit note's from the credit applied from it, an estimate's is the one it stores. Kept apart
// from the documents module because a credit note's status needs the credit figures.
import { calc } from './totals.js';
import { creditStatus } from './credit.js';

// A draft was never sent and has nothing paid on it; that holds whatever the day. (An
// invoice with nothing paid owes its whole total, so it never reads as paid either.)
export function isDraftInvoice(d, t = calc(d)) {
  return !d.sent && t.paid === 0;
}

// An unpaid sent invoice turns overdue on the day after its due date without anything being
// stored, so the status is the one on the day `today` (YYYY-MM-DD). Dates compare as text.
// `t`, the invoice's calc(d) when the caller has it, spares working it out again.
export function invStatus(d, today, t = calc(d)) {
  if (t.total > 0 && t.balance <= 0) return 'paid';
  if (isDraftInvoice(d, t)) return 'draft';
  if (d.dueDate && d.dueDate < today && t.balance > 0) return 'overdue';
  if (t.paid > 0) return 'partial';
  return 'sent';
}

// The status on the day `today`. Credit notes need the applied amounts; pass a
// creditIndex(biz) when calling this for many of them in one draw; `t`, the document's
// calc(d), when the caller has it.
export function docStatus(biz, d, today, idx, t) {
  if (d.type === 'invoice') return invStatus(d, today, t);
  if (d.type === 'credit') return creditStatus(biz, d, idx);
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

// A status key as its label; a key without a label shows itself.
export function statusText(st) {
  return Object.hasOwn(statusLabel, st) ? statusLabel[st] : st;
}
