// The reports screen: one calendar year's figures (sales net of credit notes, money received,
// tax invoiced, month by month, by tax rate and by client), the ageing of everything owed today,
// and the invoices, payments and credit-notes spreadsheets. Figures come from model/figures.js, each in
// one pass over the documents per draw; the exports cover every year.
import { state } from '../foundation/state.js';
import { html } from '../foundation/html.js';
import { mount } from '../foundation/shell.js';
import { money, monthName, plural, amountText } from '../foundation/display.js';
import { download } from '../foundation/browser.js';
import { csvFile, today } from '../foundation/util.js';
import {
  invoiceFacts,
  reportYears,
  yearFigures,
  ageing,
  ageingLabel,
  invoiceCsvRows,
  paymentCsvRows,
  creditCsvRows,
  untaxedName,
} from '../model/figures.js';
import { barsHTML, setBarHeights } from './chart.js';
import { fillGrowing, stopGrowing } from './growing.js';

// The year shown: this year when the page loads, then kept for the page's life, also across a
// change of business.
let reportYear = null;


// The attributes of a card whose table scrolls sideways in a narrow window: it takes the
// focus, so the arrow keys can scroll it, and is named after its heading.
function scrolls(name) {
  return html`tabindex="0" role="region" aria-label="${name}"`;
}

function stat(label, value, note, cls = '') {
  return html`<div class="card stat${cls ? ' ' + cls : ''}"><div class="label">${label}</div><div class="value">${money(
    value,
  )}</div><div class="sub">${note}</div></div>`;
}

// The year's sales by tax rate, and those without tax by kind, side by side: what a tax return
// asks for. The taxes add up to the year's tax figure above them.
function taxCardsHTML(groups, label) {
  const taxed = groups.filter((g) => g.category === 'standard');
  const untaxed = groups.filter((g) => g.category !== 'standard');
  const sum = (list, k) => list.reduce((a, g) => a + g[k], 0);
  const taxedTable = taxed.length
    ? html`<table class="list"><thead><tr><th>Rate</th><th class="num">Net</th><th class="num">${label}</th></tr></thead><tbody>${taxed.map(
        (g) => html`<tr><td>${amountText(g.rate)}%</td><td class="num">${money(g.net)}</td><td class="num">${money(g.tax)}</td></tr>`,
      )}<tr class="total bold"><td>Total</td><td class="num">${money(sum(taxed, 'net'))}</td><td class="num">${money(
        sum(taxed, 'tax'),
      )}</td></tr></tbody></table>`
    : html`<div class="empty">No taxed sales this year.</div>`;
  const untaxedTable = untaxed.length
    ? html`<table class="list"><thead><tr><th>Kind</th><th class="num">Net</th></tr></thead><tbody>${untaxed.map(
        (g) => html`<tr><td>${untaxedName(g.category)}</td><td class="num">${money(g.net)}</td></tr>`,
      )}${
        untaxed.length > 1
          ? html`<tr class="total bold"><td>Total</td><td class="num">${money(sum(untaxed, 'net'))}</td></tr>`
          : ''
      }</tbody></table>`
    : html`<div class="empty">No untaxed sales this year.</div>`;
  return html`<div class="grid2 report-cards"><div class="card" id="taxByRate" ${scrolls(`${label} by rate`)}><h2>${label} by rate</h2>${taxedTable}</div>
<div class="card" id="untaxedSales" ${scrolls(`Sales without ${label}`)}><h2>Sales without ${label}</h2>${untaxedTable}</div></div>`;
}

function exportCsv(name, rows) {
  download(`${name}-${today()}.csv`, csvFile(rows, state.db.settings && state.db.settings.locale), 'text/csv');
}

export function viewReports() {
  const t = today();
  if (reportYear === null) reportYear = Number(t.slice(0, 4));
  const biz = state.db;
  const settings = biz.settings || {};
  const loc = settings.locale || undefined;
  const years = reportYears(biz, t);
  // Totals and statuses of every invoice, worked out once for the year's figures and the ageing.
  const facts = invoiceFacts(biz, t);
  const y = yearFigures(biz, reportYear, t, facts);
  const aged = ageing(biz, t, facts);
  let outstanding = 0;
  for (const e of aged) outstanding += e.amount;
  const hasCredits = Array.isArray(biz.credits) && biz.credits.some(Boolean);
  const taxLabel = settings.taxLabel || 'Tax';

  mount(
    html`<div class="page-head"><h1>Reports</h1>
<label><span class="sr-only">Year</span><select id="reportYear">${years.map(
      (yr) => html`<option value="${yr}"${yr === reportYear ? html` selected` : ''}>${yr}</option>`,
    )}</select></label><span class="spacer"></span>
<button type="button" class="btn" data-act="invoices">Export invoices CSV</button>
<button type="button" class="btn" data-act="payments">Export payments CSV</button>${
      hasCredits ? html`<button type="button" class="btn" data-act="credits">Export credit notes CSV</button>` : ''
    }</div>
<div class="grid4 dash-stats">${stat(
      `Invoiced ${reportYear}`,
      y.invoiced,
      `${plural(y.invoiceCount, 'invoice')} (excl. drafts)` +
        (y.creditCount ? ` · less ${money(y.creditTotal)} in ${plural(y.creditCount, 'credit note')}` : ''),
    )}${stat(`Received ${reportYear}`, y.received, plural(y.paymentCount, 'payment'), 'green')}${stat(
      taxLabel + ' invoiced',
      y.tax,
      '',
    )}${stat('Outstanding (all time)', outstanding, '')}</div>
${taxCardsHTML(y.taxByRate, taxLabel)}
<div class="grid2 report-cards"><div class="card"><h2>Received by month</h2>${barsHTML(
      y.months.map((m) => m.key),
      y.months.map((m) => m.received),
      loc,
    )}</div>
<div class="card" ${scrolls('Accounts receivable aging')}><h2>Accounts receivable aging</h2><table class="list"><tbody>${aged.map(
      (e) => html`<tr><td>${ageingLabel(e.key)}</td><td class="num">${money(e.amount)}</td></tr>`,
    )}</tbody></table></div></div>
<div class="grid2 report-cards"><div class="card" ${scrolls('Monthly summary')}><h2>Monthly summary</h2><table class="list"><thead><tr><th>Month</th><th class="num">Invoiced</th><th class="num">Received</th></tr></thead><tbody>${y.months.map(
      (m) =>
        html`<tr><td>${monthName(m.key, loc)}</td><td class="num">${money(m.invoiced)}</td><td class="num">${money(m.received)}</td></tr>`,
    )}<tr class="total bold"><td>Total</td><td class="num">${money(y.invoiced)}</td><td class="num">${money(y.received)}</td></tr></tbody></table></div>
<div class="card" ${scrolls('By client')}><h2>By client</h2><div id="byClient">${
      y.byClient.length ? '' : html`<div class="empty">No invoices this year.</div>`
    }</div></div></div>`,
    {
      invoices: () => exportCsv('invoices', invoiceCsvRows(state.db, today())),
      payments: () => exportCsv('payments', paymentCsvRows(state.db)),
      credits: () => exportCsv('credit-notes', creditCsvRows(state.db)),
    },
    {
      change: (ev) => {
        if (ev.target.id !== 'reportYear') return;
        reportYear = Number(ev.target.value);
        viewReports();
      },
    },
  );
  setBarHeights(document.getElementById('view'));
  // A busy year has a row for most clients: the table is drawn a chunk at a time.
  if (y.byClient.length) {
    fillGrowing(document.getElementById('byClient'), {
      head: html`<thead><tr><th>Client</th><th class="num">#</th><th class="num">Invoiced</th><th class="num">Outstanding</th></tr></thead>`,
      rows: y.byClient,
      row: (r) =>
        html`<tr><td>${r.name || '—'}</td><td class="num">${r.count}</td><td class="num">${money(r.total)}</td><td class="num">${money(
          r.balance,
        )}</td></tr>`,
    });
  } else stopGrowing();
}
