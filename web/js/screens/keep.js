// Figures a screen worked out, kept until the data changes. A list of ten thousand invoices is
// sorted and every row's totals and status worked out in a fraction of a second, but doing it on
// every visit to the list made each visit that slow; a visit with nothing changed since the last
// reuses the rows.
//
// What was kept is good while the business is the same record, no save() or read of the files
// has happened since (state.changes) and the day is the same (an invoice turns overdue with the
// date). Kept figures are for drawing only: a change is made to the records, never to them.
import { state } from '../foundation/state.js';
import { today } from '../foundation/util.js';

const kept = new Map(); // name -> { db, changes, day, value }

// The value `make()` gave for `name` under the current data, made again when the data changed.
export function keptUntilChange(name, make) {
  const day = today();
  const k = kept.get(name);
  if (k && k.db === state.db && k.changes === state.changes && k.day === day) return k.value;
  const value = make();
  kept.set(name, { db: state.db, changes: state.changes, day, value });
  return value;
}
