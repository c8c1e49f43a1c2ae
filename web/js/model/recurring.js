// Recurring invoices: makes the copies of repeating invoices that have fallen due, as unsent
// invoices for the user to review. Runs once at start-up over every business; the caller saves
// and tells the user when copies were made.
import { clone, addDays, addPeriod } from '../foundation/util.js';
import { nextNumber, dueDays } from './documents.js';

// A template far behind catches up this many periods per run, the rest at later starts; this
// also bounds the loop whatever the stored dates hold.
export const MAX_COPIES_PER_RUN = 60;

// The copy's id is the template's id and its date, so two computers that make the same copy
// before exchanging files end up with one record after the merge.
function makeCopy(biz, tpl, date, days) {
  const copy = clone(tpl);
  copy.id = copyId(tpl, date);
  copy.number = nextNumber(biz, 'invoice', true);
  copy.date = date;
  copy.dueDate = addDays(date, days);
  copy.sent = false;
  copy.sentAt = null;
  copy.payments = [];
  copy.recurring = { enabled: false, freq: tpl.recurring.freq, nextDate: '', endDate: '' };
  copy.recurringFrom = tpl.id;
  copy.createdAt = new Date().toISOString();
  return copy;
}

function copyId(tpl, date) {
  return tpl.id + '-' + date;
}

// Makes the copies due by the day `today` (YYYY-MM-DD) in the business and returns how many it
// made.
export function processRecurringFor(biz, today) {
  const t = today;
  const invoices = biz.invoices;
  // A list of the wrong type is carried along unrepaired; there is nothing to copy from it.
  if (!Array.isArray(invoices)) return 0;
  // Ids in use: a template whose next date was set back to a date it already made a copy for
  // must not add a second record with the same id, which the merge and every lookup by id
  // would confuse with the first.
  const ids = new Set(invoices.map((d) => d && d.id));
  const templates = invoices.slice(); // copies made during the run are not visited
  let count = 0;
  for (const tpl of templates) {
    const r = tpl && tpl.recurring;
    if (!r || r.enabled !== true || !r.nextDate || typeof r.nextDate !== 'string') continue;
    const days = dueDays(tpl) ?? 0;
    for (let i = 0; i < MAX_COPIES_PER_RUN; i++) {
      if (!(r.nextDate <= t) || (r.endDate && r.nextDate > r.endDate)) break;
      const id = copyId(tpl, r.nextDate);
      if (!ids.has(id)) {
        invoices.push(makeCopy(biz, tpl, r.nextDate, days));
        ids.add(id);
        count++;
      }
      r.nextDate = addPeriod(r.nextDate, r.freq);
    }
    if (r.endDate && r.nextDate > r.endDate) r.enabled = false;
  }
  return count;
}

// Makes the copies due by the day `today` in every business of the store, in store order, and
// returns the total made.
export function processRecurring(store, today) {
  let count = 0;
  for (const b of (store && store.businesses) || []) count += processRecurringFor(b, today);
  return count;
}
