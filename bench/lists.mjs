// How long the list screens take to draw on a large business, against a plain table of the
// same visible rows drawn in the same page in the same run. The real host serves the page with a
// generated data file; Chromium draws each screen several times and the median counts.
// A time covers building the markup, putting it in the page and laying it out (a forced
// layout), not painting.
import fs from 'node:fs';
import path from 'node:path';
import { withLoadedPage } from './loaded.mjs';
import { generate } from './gen.mjs';

const RUNS = 21;

// Runs in the page. Every case is timed RUNS times, in turn with its baseline, after a warm-up.
async function measure(runs) {
  const { state } = await import('/js/foundation/state.js');
  const { h } = await import('/js/foundation/util.js');
  const list = await import('/js/screens/documents/list.js');
  const clients = await import('/js/screens/accounts/clients.js');
  const view = document.getElementById('view');
  const layout = () => view.getBoundingClientRect().height;

  const median = (xs) => xs.slice().sort((a, b) => a - b)[Math.floor(xs.length / 2)];
  // Each run starts from an empty view, so neither side pays for taking down the other's page.
  const once = (fn) => {
    view.textContent = '';
    layout();
    const t0 = performance.now();
    fn();
    layout();
    return performance.now() - t0;
  };
  // The screen and its baseline, one after the other in turn after a warm-up of each, so
  // that a busy machine slows both alike: the median and the fastest of each.
  // The warm-up lasts until each side has drawn for 300 ms: the first list measured after the
  // page loaded drew both sides half as fast again as later, and so showed a lower ratio.
  const compare = (fn, base) => {
    let warmFn = 0;
    let warmBase = 0;
    for (let i = 0; i < 2 || warmFn < 300 || warmBase < 300; i++) {
      warmFn += once(fn);
      warmBase += once(base);
    }
    const a = [];
    const b = [];
    for (let i = 0; i < runs; i++) {
      a.push(once(fn));
      b.push(once(base));
    }
    return { ms: median(a), base: median(b), msMin: Math.min(...a), baseMin: Math.min(...b) };
  };

  // The baseline: a plain table of the same cells, the texts the screen just drew (long lists
  // draw a chunk at a time, so the same rows too), escaped, in plain cells: no figures worked
  // out, no classes, badges or buttons. As cheap as a table showing these rows can be drawn.
  const KEY = { invoice: 'invoices', estimate: 'estimates', credit: 'credits' };
  const drawnCells = () => [...view.querySelectorAll('tr[data-href]')].map((tr) => [...tr.cells].map((td) => td.textContent));
  const plain = (rows) => () => plainCells(view, rows, h);

  // Opening a list and typing into its search box: each keystroke filters and redraws the card.
  // `seen` (optional) receives the cells drawn first and after each keystroke.
  const typing = (draw, box, text, seen) => () => {
    draw();
    layout();
    if (seen) seen.push(drawnCells());
    const input = document.getElementById(box);
    for (const ch of text) {
      input.value += ch;
      input.dispatchEvent(new Event('input', { bubbles: true }));
      layout();
      if (seen) seen.push(drawnCells());
    }
  };
  // The baseline of typing: a plain table of what the list showed first and after each
  // keystroke, each laid out as the screen's are (otherwise only the last one would be).
  const plainTyping = (seen) => () => {
    for (const rows of seen) {
      plain(rows)();
      layout();
    }
  };

  const results = [];
  for (const type of ['invoice', 'estimate', 'credit']) {
    const docs = state.db[KEY[type]];
    list.listState[type].filter = 'all';
    list.listState[type].q = '';
    const draw = () => list.viewDocList(type);
    draw();
    const shown = drawnCells();
    results.push({
      name: `${KEY[type]} list (${shown.length} of ${docs.length} rows drawn)`,
      ...compare(draw, plain(shown)),
    });
    if (type === 'invoice') {
      // The first visit after a change works every row out again (state.changes is what a
      // save() moves). Shown for what it costs; the goal is for the visits in between.
      results.push({
        name: 'invoices list, first visit after a change',
        ...compare(() => {
          state.changes++;
          draw();
        }, plain(shown)),
        info: true,
      });
      const clear = () => {
        list.listState[type].q = '';
        draw();
      };
      // Each letter of the text leaves fewer rows (of 10,000: 9,025, 2,248, then the 792 of the
      // clients called Summit …), so every keystroke changes the table. A text that every row
      // matches would leave the table as it was, and the list keeps the rows it already shows.
      const seen = [];
      typing(clear, 'docSearch', 'sum', seen)();
      results.push({
        name: 'invoices list and 3 keystrokes of search',
        ...compare(typing(clear, 'docSearch', 'sum'), plainTyping(seen)),
      });
      list.listState[type].q = '';
    }
  }
  const clientList = state.db.clients;
  clients.viewClients();
  const shownClients = drawnCells();
  results.push({
    name: `clients list (${shownClients.length} of ${clientList.length} rows drawn)`,
    ...compare(() => clients.viewClients(), plain(shownClients)),
  });
  const seenClients = [];
  typing(() => clients.viewClients(), 'clientSearch', 'sum', seenClients)();
  results.push({
    name: 'clients list and 3 keystrokes of search',
    ...compare(typing(() => clients.viewClients(), 'clientSearch', 'sum'), plainTyping(seenClients)),
  });
  // The client with the most documents, drawn with all its tables. The page shows more than
  // its tables (its buttons, three figures, the client's details), so the baseline draws every
  // text of the page plainly, in page order: each table's cells (its head too) as a plain table,
  // each other text in a plain div.
  const counts = new Map();
  for (const d of state.db.invoices) counts.set(d.clientId, (counts.get(d.clientId) || 0) + 1);
  const [busiest, n] = [...counts].sort((a, b) => b[1] - a[1])[0];
  clients.viewClient(busiest);
  const own = drawnCells();
  const blocks = [];
  const walk = (el) => {
    if (el.tagName === 'TABLE') {
      blocks.push({ rows: [...el.rows].map((tr) => [...tr.cells].map((c) => c.textContent)) });
      return;
    }
    const text = [...el.childNodes].filter((c) => c.nodeType === Node.TEXT_NODE).map((c) => c.textContent).join('').trim();
    if (text) blocks.push({ text });
    for (const child of el.children) walk(child);
  };
  walk(view);
  results.push({
    name: `client page (${n} invoices, ${own.length} documents)`,
    baseline: 'plain tables and divs, same texts',
    ...compare(() => clients.viewClient(busiest), () => plainBlocks(view, blocks, h)),
  });
  return results;
}

export async function runListsBench({ invoices = 10000 } = {}) {
  const data = generate({ invoices });
  return withLoadedPage(data, async ({ page, host, size }) => {
    console.log(`lists: ${invoices} invoices, data file ${(size / 1e6).toFixed(1)} MB, median of ${RUNS} draws, interleaved with the baseline`);
    const results = await page.evaluate(measure, RUNS);
    const width = Math.max(...results.map((r) => r.name.length));
    for (const r of results) {
      console.log(
        `  ${r.name.padEnd(width)}  ${r.ms.toFixed(1).padStart(7)} ms   ${r.baseline ? 'plain page ' : 'plain table'} ${r.base.toFixed(1).padStart(7)} ms   ratio ${(r.ms / r.base).toFixed(2)}`,
      );
    }
    return results.map((r) => ({
      path: r.name,
      baseline: r.baseline || 'plain table, same rows',
      ms: r.ms,
      base: r.base,
      msMin: r.msMin,
      baseMin: r.baseMin,
      goal: r.info ? undefined : 1.5,
    }));
  });
}
