// Long list tables drawn a chunk at a time: the first rows at once, each next chunk when the
// user scrolls near the end of what is drawn. Laying out ten thousand table rows keeps the
// browser busy for seconds, and a list redraws its table on every keystroke in its search
// box; a chunk lays out in milliseconds. Counts and sums are the caller's, over all rows.
import { html } from '../foundation/html.js';

export const CHUNK = 200;

// Start loading the next chunk this far below the visible part of the page.
const AHEAD = '1200px 0px';

let observer = null; // the one growing table on screen; a new fill replaces it

// What a table filled with `keep` holds, by container: { table, tbody, head, trs: Map(row -> tr) }.
const drawnIn = new WeakMap();

export function stopGrowing() {
  if (observer) observer.disconnect();
  observer = null;
}

// The table rows of `markup` (rows of a tbody), parsed apart from the page.
function parseRows(markup) {
  const t = document.createElement('template');
  t.innerHTML = '<table><tbody>' + markup + '</tbody></table>';
  return [...t.content.firstChild.tBodies[0].rows];
}

// Fills `container` with a table of `rows`: `head` is the markup of the table head, `row`
// turns one row into markup and `after` (optional) is markup to put under the table.
// With `keep`, rows are objects whose markup depends on them alone (the same object, the same
// markup): a row already in the table keeps its element, so a keystroke in a search box that
// leaves most rows shown parses, styles and builds only the rows it adds.
export function fillGrowing(container, { head, rows, row, after = '', keep = false }) {
  stopGrowing();
  let drawn = Math.min(rows.length, CHUNK);
  const more = drawn < rows.length;
  const first = rows.slice(0, drawn);
  const tail = String(html`${more ? html`<div data-more></div>` : ''}${after}`);
  const had = keep ? drawnIn.get(container) : undefined;
  let tbody;
  let trs = null;
  if (had && had.head === String(head) && had.table.parentNode === container) {
    tbody = had.tbody;
    trs = new Map();
    const fresh = first.filter((r) => !had.trs.has(r));
    const made = fresh.length ? parseRows(String(html`${fresh.map(row)}`)) : [];
    fresh.forEach((r, i) => trs.set(r, made[i]));
    for (const r of first) if (!trs.has(r)) trs.set(r, had.trs.get(r));
    for (const [r, tr] of had.trs) if (!trs.has(r)) tr.remove();
    // The rows in their order: a kept row is moved only when the order changed.
    let at = tbody.firstChild;
    for (const r of first) {
      const tr = trs.get(r);
      if (tr === at) at = at.nextSibling;
      else tbody.insertBefore(tr, at);
    }
    while (had.table.nextSibling) had.table.nextSibling.remove();
    had.table.insertAdjacentHTML('afterend', tail);
    had.trs = trs;
  } else {
    container.innerHTML = String(html`<table class="list">${head}<tbody>${first.map(row)}</tbody></table>`) + tail;
    tbody = container.querySelector('tbody');
    if (keep) {
      trs = new Map(first.map((r, i) => [r, tbody.rows[i]]));
      drawnIn.set(container, { table: tbody.parentNode, tbody, head: String(head), trs });
    } else drawnIn.delete(container);
  }
  if (!more) return;
  const sentinel = container.querySelector('[data-more]');
  const own = new IntersectionObserver(
    (entries) => {
      if (!sentinel.isConnected) {
        own.disconnect(); // the screen was left
        return;
      }
      if (!entries.some((e) => e.isIntersecting)) return;
      const next = rows.slice(drawn, drawn + CHUNK);
      tbody.insertAdjacentHTML('beforeend', String(html`${next.map(row)}`));
      if (trs) {
        const all = tbody.rows;
        next.forEach((r, i) => trs.set(r, all[all.length - next.length + i]));
      }
      drawn += next.length;
      if (drawn >= rows.length) {
        own.disconnect();
        sentinel.remove();
        return;
      }
      // An observer reports only changes: when the end is still in reach after this chunk (a
      // tall window), observing afresh reports it once more and the next chunk follows.
      own.unobserve(sentinel);
      own.observe(sentinel);
    },
    { rootMargin: AHEAD },
  );
  observer = own;
  own.observe(sentinel);
}
