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

// ---- Rows kept by record across changes ----
//
// After a change nothing tells which records it touched: records are edited in place, and their
// stamps are set only when the files are written. So a list's visit after a change works out
// again only what each row shows, as plain values (a document's totals and status take a few
// milliseconds for ten thousand invoices), and compares them with the values its kept row was
// made from. A record whose values are the same keeps its row (markup, search text, place in
// the order); only the others get a new one. Everything a row draws must come from its values,
// or a change could leave it stale.

const byRecord = new Map(); // name -> { rows: Map(record -> row), order: [row], pass }

// Whether values `a` and `b`, objects with the keys `keys`, hold the same. (A for-in loop over
// both took longer than working the values out.)
function sameValues(keys, a, b) {
  for (let i = 0; i < keys.length; i++) if (!Object.is(a[keys[i]], b[keys[i]])) return false;
  return true;
}

// The rows of `records` (in stored order) for the list `name`, in the list's order.
// `valuesOf(record)` gives the plain values (strings, numbers, booleans) the row is made from,
// always with the same keys (one object literal with every key set, undefined or not);
// `make(values, record)` makes a row; `orderOf(rows)` gives the comparison that sorts them
// (ties stay in stored order). Each row carries its values as `v`.
export function rowsByRecord(name, records, valuesOf, make, orderOf) {
  let kept = byRecord.get(name);
  if (!kept) byRecord.set(name, (kept = { rows: new Map(), order: [], pass: 0 }));
  const pass = ++kept.pass;
  // The kept rows go in at their last place and new ones after them, so that the sort below
  // starts from an order a change leaves almost sorted, which it goes through in one pass.
  const slots = new Array(kept.order.length);
  const fresh = [];
  let keys = null;
  records.forEach((rec, i) => {
    const v = valuesOf(rec);
    if (!keys) keys = Object.keys(v);
    const found = kept.rows.get(rec);
    // A record listed twice gets a row of its own the second time, kept nowhere.
    const twice = found !== undefined && found.pass === pass;
    const old = twice ? undefined : found;
    let row = old;
    if (!old || !sameValues(keys, old.v, v)) {
      row = make(v, rec);
      row.v = v;
      if (!twice) kept.rows.set(rec, row);
    }
    row.at = i;
    // Only a row of the last order has a place in it; one left out since starts afresh.
    const placed = old && old.pass === pass - 1;
    row.pass = pass;
    if (placed) {
      row.pos = old.pos;
      slots[old.pos] = row;
    } else fresh.push(row);
  });
  const order = [];
  for (const row of slots) if (row) order.push(row);
  for (const row of fresh) order.push(row);
  const compare = orderOf(order);
  order.sort((a, b) => compare(a, b) || a.at - b.at);
  order.forEach((row, i) => (row.pos = i));
  kept.order = order;
  // Records gone since (deleted, or another business's) are let go. (A WeakMap would do it by
  // itself, but ten thousand entries in one made every garbage collection of the draw slow.)
  if (kept.rows.size > order.length) {
    for (const [rec, row] of kept.rows) if (row.pass !== pass) kept.rows.delete(rec);
  }
  return order;
}
