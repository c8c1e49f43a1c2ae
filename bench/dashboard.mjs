// How long the dashboard (each period, and a bar's detail card) and the reports screen take to
// draw on a large business, against a plain table of the business's invoices drawn in the same
// page in the same run: every dashboard and report draw works through all invoices (what is
// owed now, the ageing), so that table is the rows they stand on. The invoices export is timed
// against a plain CSV text of the same rows' stored fields. A time covers building the markup,
// putting it in the page and laying it out (a forced layout), not painting; the median counts.
//
// The generated documents are moved in time so that the newest fall in the current month: the
// periods then hold what a business in use would show.
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { withLoadedPage } from './loaded.mjs';
import { generate } from './gen.mjs';

const RUNS = 5;
const DAY_MS = 86400000;

function localToday() {
  const d = new Date();
  const p = (n) => String(n).padStart(2, '0');
  return `${d.getFullYear()}-${p(d.getMonth() + 1)}-${p(d.getDate())}`;
}

// Moves every document date of the generated business by the same number of days, so that
// its last day becomes `last`.
function shiftTo(data, last) {
  const biz = data.businesses[0];
  let newest = '';
  for (const d of biz.invoices) if (d.date > newest) newest = d.date;
  const off = Math.round((Date.parse(last) - Date.parse(newest)) / DAY_MS);
  const move = (s) => (/^\d{4}-\d{2}-\d{2}$/.test(s || '') && s < '2090' ? new Date(Date.parse(s) + off * DAY_MS).toISOString().slice(0, 10) : s);
  for (const d of biz.invoices) {
    d.date = move(d.date);
    d.dueDate = move(d.dueDate);
    if (d.sentAt) d.sentAt = move(d.sentAt);
    for (const p of d.payments) p.date = move(p.date);
  }
  for (const d of biz.credits) d.date = move(d.date);
  for (const d of biz.estimates) {
    d.date = move(d.date);
    d.validUntil = move(d.validUntil);
  }
  return data;
}

// Runs in the page. Every case is timed RUNS times after one warm-up run.
async function measure(runs) {
  const { state } = await import('/js/foundation/state.js');
  const { h, csv, today } = await import('/js/foundation/util.js');
  const dash = await import('/js/screens/dashboard.js');
  const reports = await import('/js/screens/reports.js');
  const figures = await import('/js/model/figures.js');
  const view = document.getElementById('view');
  const layout = () => view.getBoundingClientRect().height;

  const median = (xs) => xs.slice().sort((a, b) => a - b)[Math.floor(xs.length / 2)];
  const time = (fn, reset = () => {}) => {
    reset();
    fn();
    layout();
    const out = [];
    for (let i = 0; i < runs; i++) {
      reset();
      const t0 = performance.now();
      fn();
      layout();
      out.push(performance.now() - t0);
    }
    return median(out);
  };

  // The baseline: the invoices as a plain table of stored fields, escaped, no figures.
  const FIELDS = ['number', 'clientId', 'date', 'dueDate', 'type', 'id', 'createdAt'];
  const invoices = state.db.invoices;
  const base = time(() => plainTable(view, invoices, FIELDS, h));
  // A stricter floor: the same plain table's markup built but never put in the page, i.e.
  // little more than one pass over the invoices.
  const plainText = () => plainRows(invoices, FIELDS, h);
  const floor = time(plainText);

  // A change of the period select, as the user makes it: it stores the choice and redraws.
  const choose = (id, value) => {
    const el = document.getElementById(id);
    el.value = value;
    el.dispatchEvent(new Event('change', { bubbles: true }));
  };
  const results = [];
  dash.viewDashboard();
  choose('dashBy', 'auto');
  for (const [key, label] of figures.DASH_PERIODS) {
    dash.viewDashboard();
    choose('dashPeriod', key);
    const bars = document.querySelectorAll('.chart .bar').length;
    results.push({ name: `dashboard: ${label} (${bars} bars)`, ms: time(() => choose('dashPeriod', key)), base });
  }

  // A bar's detail card: the fullest month of the last 12 months, opened by a click.
  dash.viewDashboard();
  choose('dashPeriod', '12m');
  const fullest = () => {
    let best = 0;
    let most = -1;
    document.querySelectorAll('.chart .fill.inv').forEach((el, i) => {
      if (Number(el.dataset.h) > most) [best, most] = [i, Number(el.dataset.h)];
    });
    return best;
  };
  const i = fullest();
  const bar = () => document.querySelector(`.chart .bar[data-i="${i}"]`);
  const closeDetail = () => {
    if (document.getElementById('dashDetail')) bar().click();
  };
  results.push({ name: 'dashboard: a month bar\'s details', ms: time(() => bar().click(), closeDetail), base });
  closeDetail();

  results.push({ name: 'reports screen', ms: time(() => reports.viewReports()), base });
  const year = () => {
    const el = document.getElementById('reportYear');
    el.value = el.options[1].value;
    el.dispatchEvent(new Event('change', { bubbles: true }));
  };
  results.push({ name: 'reports: another year', ms: time(year, () => reports.viewReports()), base });

  // The invoices export: its text against plain CSV of the stored fields of the same rows.
  const plainCsv = () => csv(invoices.map((d) => FIELDS.map((f) => d[f]).concat([d.sent, d.termsDays, d.discountValue, d.taxRate, d.shipping])));
  results.push({
    name: `invoices export (${invoices.length} rows)`,
    ms: time(() => csv(figures.invoiceCsvRows(state.db, today()))),
    base: time(plainCsv),
  });
  return { base, floor, results };
}

export async function runDashboardBench({ invoices = 10000 } = {}) {
  const data = shiftTo(generate({ invoices, clients: 1000, credits: 500 }), localToday());
  return withLoadedPage(data, async ({ page, host, size }) => {
    const biz = data.businesses[0];
    console.log(
      `dashboard and reports: ${biz.invoices.length} invoices, ${biz.clients.length} clients, ${biz.credits.length} credit notes, ` +
        `data file ${(size / 1e6).toFixed(1)} MB, median of ${RUNS} draws`,
    );
    const { base, floor, results } = await page.evaluate(measure, RUNS);
    console.log(
      `  baseline: plain table of the ${biz.invoices.length} invoices drawn ${base.toFixed(1)} ms; ` +
        `its markup only (floor) ${floor.toFixed(1)} ms`,
    );
    const width = Math.max(...results.map((r) => r.name.length));
    for (const r of results) {
      console.log(
        `  ${r.name.padEnd(width)}  ${r.ms.toFixed(1).padStart(7)} ms   baseline ${r.base.toFixed(1).padStart(7)} ms   ratio ${(r.ms / r.base).toFixed(2)}` +
          (r.base === base ? `   to the floor ${(r.ms / floor).toFixed(1)}` : ''),
      );
    }
    return results;
  });
}

// Run alone: node bench/dashboard.mjs
if (process.argv[1] === fileURLToPath(import.meta.url)) {
  await runDashboardBench();
}
