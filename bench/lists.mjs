// How long the list screens take to draw on a large business, against a plain table of the
// same rows drawn in the same page in the same run. The real host serves the page with a
// generated data file; Chromium draws each screen several times and the median counts.
// A time covers building the markup, putting it in the page and laying it out (a forced
// layout), not painting.
import fs from 'node:fs';
import path from 'node:path';
import { chromium } from '@playwright/test';
import { startHost, hostBin } from '../e2e/harness.mjs';
import { generate } from './gen.mjs';

const RUNS = 5;

// Runs in the page. Every case is timed RUNS times after one warm-up run.
async function measure(runs) {
  const { state } = await import('/js/foundation/state.js');
  const { h } = await import('/js/foundation/util.js');
  const list = await import('/js/screens/documents/list.js');
  const clients = await import('/js/screens/accounts/clients.js');
  const view = document.getElementById('view');
  const layout = () => view.getBoundingClientRect().height;

  const median = (xs) => xs.slice().sort((a, b) => a - b)[Math.floor(xs.length / 2)];
  const time = (fn) => {
    fn();
    layout();
    const out = [];
    for (let i = 0; i < runs; i++) {
      const t0 = performance.now();
      fn();
      layout();
      out.push(performance.now() - t0);
    }
    return median(out);
  };

  // The baseline: the same documents as a plain table of stored fields, escaped, with no
  // figures worked out, as cheap as a table of these rows can be drawn.
  const plain = (docs, cols) => () => {
    let s = '<table class="list"><tbody>';
    for (const d of docs) {
      s += '<tr>';
      for (let c = 0; c < cols; c++) s += '<td>' + h(d[PLAIN_FIELDS[c]]) + '</td>';
      s += '</tr>';
    }
    view.innerHTML = s + '</tbody></table>';
  };
  const PLAIN_FIELDS = ['number', 'clientId', 'date', 'dueDate', 'type', 'id', 'createdAt'];
  const COLS = { invoice: 7, estimate: 6, credit: 7 };
  const KEY = { invoice: 'invoices', estimate: 'estimates', credit: 'credits' };

  // Typing into the search box: each keystroke filters and redraws the card.
  const typing = (type, text) => () => {
    list.listState[type].q = '';
    list.viewDocList(type);
    const box = document.getElementById('docSearch');
    for (const ch of text) {
      box.value += ch;
      box.dispatchEvent(new Event('input', { bubbles: true }));
      layout();
    }
  };

  const results = [];
  for (const type of ['invoice', 'estimate', 'credit']) {
    const docs = state.db[KEY[type]];
    list.listState[type].filter = 'all';
    list.listState[type].q = '';
    const base = time(plain(docs, COLS[type]));
    results.push({ name: `${KEY[type]} list (${docs.length} rows)`, ms: time(() => list.viewDocList(type)), base });
    if (type === 'invoice') {
      // Three keystrokes, each redrawing whatever still matches: compare with three plain tables.
      results.push({ name: 'invoices search, 3 keystrokes', ms: time(typing(type, 'inv')), base: base * 3 });
      list.listState[type].q = '';
    }
  }
  const clientList = state.db.clients;
  const clientBase = time(plain(clientList, 5));
  results.push({ name: `clients list (${clientList.length} rows)`, ms: time(() => clients.viewClients()), base: clientBase });
  const clientTyping = () => {
    clients.viewClients();
    const box = document.getElementById('clientSearch');
    for (const ch of 'nor') {
      box.value += ch;
      box.dispatchEvent(new Event('input', { bubbles: true }));
      layout();
    }
  };
  results.push({ name: 'clients search, 3 keystrokes', ms: time(clientTyping), base: clientBase * 3 });
  // The client with the most documents, drawn with all its tables.
  const counts = new Map();
  for (const d of state.db.invoices) counts.set(d.clientId, (counts.get(d.clientId) || 0) + 1);
  const [busiest, n] = [...counts].sort((a, b) => b[1] - a[1])[0];
  // Its baseline is a plain table of all its documents: the page itself also works out the
  // client's figures, which means a pass over the business's documents.
  const own = ['invoices', 'estimates', 'credits'].flatMap((k) => state.db[k].filter((d) => d.clientId === busiest));
  results.push({
    name: `client page (${n} invoices, ${own.length} documents)`,
    ms: time(() => clients.viewClient(busiest)),
    base: time(plain(own, 7)),
  });
  return results;
}

export async function runListsBench({ invoices = 10000 } = {}) {
  if (!fs.existsSync(hostBin)) throw new Error(`${hostBin} is missing: build it first (make build)`);
  const data = generate({ invoices });
  const host = await startHost({ files: { 'db.json': data } });
  const browser = await chromium.launch({
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking'],
  });
  try {
    const page = await browser.newPage({ viewport: { width: 1280, height: 900 } });
    // The items screen is cheap and draws nothing the timings depend on.
    await page.goto(host.url + '#/items');
    await page.waitForFunction(() => document.getElementById('saveState').textContent === 'All changes saved', null, {
      timeout: 120_000,
    });
    const size = fs.statSync(path.join(host.dataDir, 'db.json')).size;
    console.log(`lists: ${invoices} invoices, data file ${(size / 1e6).toFixed(1)} MB, median of ${RUNS} draws`);
    const results = await page.evaluate(measure, RUNS);
    const width = Math.max(...results.map((r) => r.name.length));
    for (const r of results) {
      console.log(
        `  ${r.name.padEnd(width)}  ${r.ms.toFixed(1).padStart(7)} ms   plain table ${r.base.toFixed(1).padStart(7)} ms   ratio ${(r.ms / r.base).toFixed(2)}`,
      );
    }
    return results;
  } finally {
    await browser.close();
    await host.stop();
  }
}
