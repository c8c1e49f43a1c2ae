// Statuses of documents: an invoice's is derived day by day from its payments and due date, a
// credit note's from the credit applied from it, an estimate's is the one it stores. Kept apart
// from the documents module because a credit note's status needs the credit figures.
import { today } from '../foundation/util.js';
import { calc } from './totals.js';
import { creditStatus } from './credit.js';

// An unpaid sent invoice turns overdue on the day after its due date without anything being
// stored. Dates compare as YYYY-MM-DD text. The optional `on` date (YYYY-MM-DD) is for callers
// that look at another day than today; anything else, such as the index that Array.map passes
// along, means today.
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

// A status key as its label; a key without a label shows itself.
export function statusText(st) {
  return Object.hasOwn(statusLabel, st) ? statusLabel[st] : st;
}
