// Long list tables drawn a chunk at a time: the first rows at once, each next chunk when the
// user scrolls near the end of what is drawn. Laying out ten thousand table rows keeps the
// browser busy for seconds, and a list redraws its table on every keystroke in its search
// box; a chunk lays out in milliseconds. Counts and sums are the caller's, over all rows.
import { html } from '../foundation/html.js';

export const CHUNK = 200;

// Start loading the next chunk this far below the visible part of the page.
const AHEAD = '1200px 0px';

let observer = null; // the one growing table on screen; a new fill replaces it

export function stopGrowing() {
  if (observer) observer.disconnect();
  observer = null;
}

// Fills `container` with a table of `rows`: `head` is the markup of the table head, `row`
// turns one row into markup and `after` (optional) is markup to put under the table.
export function fillGrowing(container, { head, rows, row, after = '' }) {
  stopGrowing();
  let drawn = Math.min(rows.length, CHUNK);
  const more = drawn < rows.length;
  container.innerHTML = String(
    html`<table class="list">${head}<tbody>${rows.slice(0, drawn).map(row)}</tbody></table>${
      more ? html`<div data-more></div>` : ''
    }${after}`,
  );
  if (!more) return;
  const tbody = container.querySelector('tbody');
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
