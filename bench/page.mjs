// The page's own paths on a large business, each against the same work done plainly in the same
// run, interleaved so that a busy machine slows both alike:
// - save: one edit until its bytes are on disk, against JSON.stringify of the store and a PUT
//   of those bytes from the same page; and the longest main-thread task while saving.
// - start-up: opening the page on the invoice list until the list is drawn and laid out,
//   against a page that fetches the data file, parses it and draws a plain table of the same
//   rows.
//
// The save is timed from the edit through save() and flushSave(): flushSave starts the write at
// once, so the 300 ms in which save() gathers further changes into one write is left out. It
// is a wait for more typing, not work, and no edit reaches disk sooner without it.
import fs from 'node:fs';
import path from 'node:path';
import { chromium } from '@playwright/test';
import { startHost, hostBin } from '../e2e/harness.mjs';
import { generate } from './gen.mjs';

const RUNS = 9;
const median = (xs) => xs.slice().sort((a, b) => a - b)[Math.floor(xs.length / 2)];

// Runs in the page: `runs` saves of one edit each, alternating with the baseline.
async function measureSave(runs) {
  const { state } = await import('/js/foundation/state.js');
  const { save, flushSave, writeProblem } = await import('/js/sync/files.js');
  const median = (xs) => xs.slice().sort((a, b) => a - b)[Math.floor(xs.length / 2)];
  // Long tasks reach the observer a little after they end: gather them as they come.
  let entries = [];
  const observer = new PerformanceObserver((list) => entries.push(...list.getEntries()));
  observer.observe({ type: 'longtask' });
  const takeLongest = () => {
    const all = [...entries, ...observer.takeRecords()];
    entries = [];
    return Math.max(0, ...all.map((e) => e.duration));
  };
  // Lets the tasks queued by a run (a reply, a timer) finish before the next run is timed.
  const settle = () => new Promise((r) => setTimeout(r, 50));

  const app = async (i) => {
    const t0 = performance.now();
    state.db.clients[0].name = 'Bench client ' + i;
    save();
    await flushSave();
    const ms = performance.now() - t0;
    if (writeProblem()) throw new Error('the save failed: ' + writeProblem());
    return ms;
  };
  // The same bytes as cheaply as the page can send them: one stringify, a body of Blobs of at
  // most 256 Ki characters (one Blob of the whole text holds the thread while it is sent, and
  // takes longer), cut beside a character, never inside one. The store carries the revision of
  // the file, so the file keeps it and the next save of the page finds the revision it expects.
  const PART = 256 * 1024;
  const plain = async () => {
    const t0 = performance.now();
    const text = JSON.stringify(state.store);
    const parts = [];
    for (let i = 0; i < text.length; ) {
      let end = Math.min(i + PART, text.length);
      const c = text.charCodeAt(end - 1);
      if (c >= 0xd800 && c <= 0xdbff && end < text.length) end++;
      parts.push(new Blob([text.slice(i, end)]));
      i = end;
    }
    const res = await fetch('/api/db', {
      method: 'PUT',
      headers: { 'Content-Type': 'application/json' },
      body: new Blob(parts, { type: 'application/json' }),
    });
    if (!res.ok) throw new Error('baseline PUT failed: ' + res.status);
    return performance.now() - t0;
  };

  await app(-1);
  await settle();
  await plain();
  await settle();
  takeLongest();
  const ms = [];
  const base = [];
  let longTask = 0;
  let longBase = 0; // the same for the baseline: shows the observer sees what there is
  for (let i = 0; i < runs; i++) {
    ms.push(await app(i));
    await settle();
    longTask = Math.max(longTask, takeLongest());
    base.push(await plain());
    await settle();
    longBase = Math.max(longBase, takeLongest());
  }
  observer.disconnect();
  return { ms: median(ms), base: median(base), msMin: Math.min(...ms), baseMin: Math.min(...base), longTask, longBase };
}

// Set before any script of the page runs: notes the moment the invoice table is in the page,
// laid out.
function watchForList() {
  const seen = new MutationObserver(() => {
    if (!document.querySelector('#docCard tbody tr, #plain tbody tr')) return;
    seen.disconnect();
    document.body.getBoundingClientRect();
    window.drawnAt = performance.now();
  });
  seen.observe(document, { childList: true, subtree: true });
}

// The baseline page: fetch, parse, a plain escaped table of the given invoices in the given
// order, with the page's style sheet so that both lay out under the same rules.
function baselinePage(ids) {
  return `<!doctype html><html><head><meta charset="utf-8"><link rel="stylesheet" href="/styles.css"></head>
<body><main id="view"></main><script>
const IDS = ${JSON.stringify(ids)};
const esc = (v) => String(v ?? '').replace(/[&<>"']/g, (c) => '&#' + c.charCodeAt(0) + ';');
(async () => {
  const res = await fetch('/api/db', { cache: 'no-store' });
  const db = JSON.parse(await res.text()).db;
  const byId = new Map();
  for (const b of db.businesses) for (const d of b.invoices) byId.set(d.id, d);
  let s = '<table class="list" id="plain"><tbody>';
  for (const id of IDS) {
    const d = byId.get(id);
    s += '<tr><td>' + esc(d.number) + '</td><td>' + esc(d.clientId) + '</td><td>' + esc(d.date) + '</td><td>' +
      esc(d.dueDate) + '</td><td>' + esc(d.type) + '</td><td>' + esc(d.id) + '</td><td>' + esc(d.createdAt) + '</td></tr>';
  }
  document.getElementById('view').innerHTML = s + '</tbody></table>';
})();
</script></body></html>`;
}

async function measureStart(browser, host, runs) {
  const page = await browser.newPage({ viewport: { width: 1280, height: 900 } });
  await page.addInitScript(watchForList);
  const drawn = async (url) => {
    await page.goto('about:blank');
    await page.goto(url);
    await page.waitForFunction(() => window.drawnAt !== undefined, null, { timeout: 120_000 });
    return page.evaluate(() => window.drawnAt);
  };
  const appUrl = host.url + '#/invoices';
  await drawn(appUrl);
  const ids = await page.evaluate(() =>
    [...document.querySelectorAll('#docCard tr[data-href]')].map((tr) => tr.dataset.href.split('/').pop()),
  );
  // The baseline page is handed over by the test's own route. While any route is set every
  // request of the page passes through this process, which would slow the app's many requests
  // far more than the baseline's three: the route is set only for the baseline's start.
  const plainUrl = host.url + 'bench-plain-start';
  const plainBody = baselinePage(ids);
  const handOver = (route) => route.fulfill({ contentType: 'text/html', body: plainBody });
  const drawnPlain = async () => {
    await page.route(plainUrl, handOver);
    try {
      return await drawn(plainUrl);
    } finally {
      await page.unroute(plainUrl, handOver);
    }
  };
  await drawnPlain();
  const ms = [];
  const base = [];
  for (let i = 0; i < runs; i++) {
    ms.push(await drawn(appUrl));
    base.push(await drawnPlain());
  }
  await page.close();
  return { ms: median(ms), base: median(base), msMin: Math.min(...ms), baseMin: Math.min(...base), rows: ids.length };
}

export async function runPageBench({ invoices = 10000 } = {}) {
  if (!fs.existsSync(hostBin)) throw new Error(`${hostBin} is missing: build it first (make build)`);
  const host = await startHost({ files: { 'db.json': generate({ invoices }) } });
  const browser = await chromium.launch({
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking'],
  });
  try {
    const size = fs.statSync(path.join(host.dataDir, 'db.json')).size;
    console.log(`page: ${invoices} invoices, data file ${(size / 1e6).toFixed(1)} MB, median of ${RUNS} interleaved runs`);
    const start = await measureStart(browser, host, RUNS);
    const page = await browser.newPage({ viewport: { width: 1280, height: 900 } });
    await page.goto(host.url + '#/items');
    await page.waitForFunction(() => document.getElementById('saveState').textContent === 'All changes saved', null, {
      timeout: 120_000,
    });
    const saved = await page.evaluate(measureSave, RUNS);
    return [
      { path: 'Save one edit, edit to bytes on disk', baseline: 'stringify + PUT of the store', ms: saved.ms, base: saved.base, msMin: saved.msMin, baseMin: saved.baseMin, goal: 1.2 },
      { path: 'Longest main-thread task during a save', baseline: 'limit 200 ms', ms: saved.longTask, base: 200, goal: 1 },
      { path: '  the same during the baseline save', baseline: 'limit 200 ms', ms: saved.longBase, base: 200 },
      { path: `Start-up to a drawn invoice list (${start.rows} rows)`, baseline: 'fetch + parse + plain table', ...start, goal: 1.3 },
    ];
  } finally {
    await browser.close();
    await host.stop();
  }
}
