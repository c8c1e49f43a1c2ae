// How long the list screens take to draw on a large business, against a plain table of the
// same visible rows drawn in the same page in the same run. The real host serves the page with a
// generated data file; Chromium draws each screen several times and the median counts.
// A time covers building the markup, putting it in the page and laying it out (a forced
// layout), not painting.
import fs from 'node:fs';
import path from 'node:path';
import { withLoadedPage } from './loaded.mjs';
import { generate } from './gen.mjs';

const RUNS = 9;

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
  const compare = (fn, base) => {
    once(fn);
    once(base);
    const a = [];
    const b = [];
    for (let i = 0; i < runs; i++) {
      a.push(once(fn));
      b.push(once(base));
    }
    return { ms: median(a), base: median(b), msMin: Math.min(...a), baseMin: Math.min(...b) };
  };

  // The baseline: a plain table of stored fields, escaped, with no figures worked out, as
  // cheap as a table of these rows can be drawn. It draws the rows the screen just drew (long
  // lists draw a chunk at a time), so both show the same rows.
  // A client has none of a document's fields, so its table shows fields of its own: with the
  // document fields its cells would all be empty, a table no screen draws.
  const PLAIN_FIELDS = ['number', 'clientId', 'date', 'dueDate', 'type', 'id', 'createdAt'];
  const CLIENT_FIELDS = ['name', 'contact', 'email', 'phone', 'id'];
  const plain = (docs, cols, fields = PLAIN_FIELDS) => () => plainTable(view, docs, fields.slice(0, cols), h);
  const COLS = { invoice: 7, estimate: 6, credit: 7 };
  const KEY = { invoice: 'invoices', estimate: 'estimates', credit: 'credits' };
  // The records behind the rows on screen, in their order.
  const drawnRows = (records) => {
    const byId = new Map(records.map((r) => [r.id, r]));
    return [...view.querySelectorAll('tr[data-href]')].map((tr) => byId.get(tr.dataset.href.split('/').pop()));
  };

  // Opening a list and typing into its search box: each keystroke filters and redraws the card.
  // `seen` (optional) receives the rows drawn first and after each keystroke.
  const typing = (draw, box, text, records, seen) => () => {
    draw();
    layout();
    if (seen) seen.push(drawnRows(records));
    const input = document.getElementById(box);
    for (const ch of text) {
      input.value += ch;
      input.dispatchEvent(new Event('input', { bubbles: true }));
      layout();
      if (seen) seen.push(drawnRows(records));
    }
  };
  // The baseline of typing: a plain table of what the list showed first and after each
  // keystroke, each laid out as the screen's are (otherwise only the last one would be).
  const plainTyping = (seen, cols, fields) => () => {
    for (const rows of seen) {
      plain(rows, cols, fields)();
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
    const shown = drawnRows(docs);
    results.push({
      name: `${KEY[type]} list (${shown.length} of ${docs.length} rows drawn)`,
      ...compare(draw, plain(shown, COLS[type])),
    });
    if (type === 'invoice') {
      // The first visit after a change works every row out again (state.changes is what a
      // save() moves). Shown for what it costs; the goal is for the visits in between.
      results.push({
        name: 'invoices list, first visit after a change',
        ...compare(() => {
          state.changes++;
          draw();
        }, plain(shown, COLS[type])),
        info: true,
      });
      const clear = () => {
        list.listState[type].q = '';
        draw();
      };
      const seen = [];
      typing(clear, 'docSearch', 'inv', docs, seen)();
      results.push({
        name: 'invoices list and 3 keystrokes of search',
        ...compare(typing(clear, 'docSearch', 'inv', docs), plainTyping(seen, COLS[type])),
      });
      list.listState[type].q = '';
    }
  }
  const clientList = state.db.clients;
  clients.viewClients();
  const shownClients = drawnRows(clientList);
  results.push({
    name: `clients list (${shownClients.length} of ${clientList.length} rows drawn)`,
    ...compare(() => clients.viewClients(), plain(shownClients, 5, CLIENT_FIELDS)),
  });
  const seenClients = [];
  typing(() => clients.viewClients(), 'clientSearch', 'nor', clientList, seenClients)();
  results.push({
    name: 'clients list and 3 keystrokes of search',
    ...compare(typing(() => clients.viewClients(), 'clientSearch', 'nor', clientList), plainTyping(seenClients, 5, CLIENT_FIELDS)),
  });
  // The client with the most documents, drawn with all its tables; the baseline is a plain
  // table of all its documents, which the page draws in full.
  const counts = new Map();
  for (const d of state.db.invoices) counts.set(d.clientId, (counts.get(d.clientId) || 0) + 1);
  const [busiest, n] = [...counts].sort((a, b) => b[1] - a[1])[0];
  const own = ['invoices', 'estimates', 'credits'].flatMap((k) => state.db[k].filter((d) => d.clientId === busiest));
  results.push({
    name: `client page (${n} invoices, ${own.length} documents)`,
    ...compare(() => clients.viewClient(busiest), plain(own, 7)),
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
        `  ${r.name.padEnd(width)}  ${r.ms.toFixed(1).padStart(7)} ms   plain table ${r.base.toFixed(1).padStart(7)} ms   ratio ${(r.ms / r.base).toFixed(2)}`,
      );
    }
    return results.map((r) => ({
      path: r.name,
      baseline: 'plain table, same rows',
      ms: r.ms,
      base: r.base,
      msMin: r.msMin,
      baseMin: r.baseMin,
      goal: r.info ? undefined : 1.5,
    }));
  });
}
