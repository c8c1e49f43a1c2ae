// The dashboard, the start screen: what was invoiced and received in the chosen period, what is
// owed and overdue now, a chart of invoiced against received whose bars open a breakdown, the
// overdue invoices and the latest invoices of the period. Every figure comes from
// model/figures.js, worked out afresh on each draw in one pass over the invoices; the screen
// stores nothing but the chosen period, in localStorage.
import { state } from '../foundation/state.js';
import { html } from '../foundation/html.js';
import { mount } from '../foundation/shell.js';
import { money, fdate, fmtDate, plural } from '../foundation/display.js';
import { today } from '../foundation/util.js';
import { docLabel, docClient } from '../model/documents.js';
import { SETTLED } from '../model/totals.js';
import {
  DASH_PERIODS,
  monthKey,
  readDashState,
  dashRange,
  dashBuckets,
  grouping,
  dashFigures,
  bucketDetail,
  overdueRows,
} from '../model/figures.js';
import { docTable, newestFirst } from './documents/list.js';
import { badge } from './badge.js';
import { chartHTML, setBarHeights, labelBuckets } from './chart.js';

const STORE_KEY = 'dashPeriod';
const LATEST = 15;
const OVERDUE_ROWS = 6;

// The chosen period, read from localStorage at the first draw and kept for the page's life.
let dashState = null;
// { from, to } of the bar whose details are open; memory only.
let dashSel = null;

function periodState() {
  if (!dashState) {
    let stored = null;
    try {
      stored = globalThis.localStorage.getItem(STORE_KEY);
    } catch {
      stored = null;
    }
    dashState = readDashState(stored, today());
  }
  return dashState;
}

// A browser that refuses to store (private mode, full quota) keeps the choice for this page.
function storePeriod() {
  try {
    globalThis.localStorage.setItem(STORE_KEY, JSON.stringify(dashState));
  } catch {
    // ignored: the choice still holds until the page closes
  }
}

// The caption of a period: a month, a year, or the two dates with the first year left out
// when both lie in one year.
export function dashLabel(period, from, to, locale) {
  if (period === 'month' || period === 'lastmonth' || period === 'pickmonth') {
    return fmtDate(from, locale, { month: 'long', year: 'numeric' });
  }
  if (period === 'year' || period === 'lastyear') return from.slice(0, 4);
  const sameYear = from.slice(0, 4) === to.slice(0, 4);
  const a = fmtDate(from, locale, sameYear ? { day: 'numeric', month: 'short' } : { day: 'numeric', month: 'short', year: 'numeric' });
  return a + ' – ' + fmtDate(to, locale, { day: 'numeric', month: 'short', year: 'numeric' });
}


function locale() {
  return (state.db.settings && state.db.settings.locale) || undefined;
}

function stat(label, value, note, cls = '') {
  return html`<div class="card stat${cls ? ' ' + cls : ''}"><div class="label">${label}</div><div class="value">${money(
    value,
  )}</div><div class="sub">${note}</div></div>`;
}

function figbox(label, value, note, cls = '') {
  return html`<div class="figbox${cls ? ' ' + cls : ''}"><div class="label">${label}</div><div class="value">${money(
    value,
  )}</div><div class="note">${note}</div></div>`;
}

const clientName = (c) => (c && c.name) || '—';

export function overdueTable(list, t) {
  const rows = overdueRows(list, t);
  if (!rows.length) return html`<div class="empty">Nothing overdue 🎉</div>`;
  const more = rows.length - OVERDUE_ROWS;
  return html`<table class="list"><thead><tr><th>Invoice</th><th>Client</th><th>Overdue</th><th class="num">Balance</th></tr></thead><tbody>${rows
    .slice(0, OVERDUE_ROWS)
    .map(
      (r) =>
        html`<tr tabindex="0" data-href="#/invoices/${r.d.id}"><td class="nowrap key">${r.d.number}</td><td>${clientName(
          docClient(state.db, r.d),
        )}</td><td class="red nowrap">${plural(r.days, 'day')}</td><td class="num">${money(r.t.balance)}</td></tr>`,
    )}</tbody></table>${
    more > 0 ? html`<div class="dash-more"><a class="hint" href="#/invoices">+ ${more} more overdue</a></div>` : ''
  }`;
}

// The card of one bar: its figures, the clients behind them and the documents and payments.
export function dashDetailHTML(bucket, d) {
  const n = d.invoices.length;
  const t = d.totals;
  const byClient = d.rows.length
    ? html`<h3 class="dash-sub">By client</h3><table class="list"><thead><tr><th>Client</th><th class="num">Invoices</th><th class="num">Invoiced</th><th class="num">Paid</th><th class="num">Outstanding</th><th class="num">Received</th></tr></thead><tbody>${d.rows.map(
        (r) =>
          html`<tr><td>${r.exists ? html`<a href="#/clients/${r.id}">${r.name || '—'}</a>` : r.name || '—'}</td><td class="num">${
            r.count || '—'
          }</td><td class="num">${money(r.invoiced)}</td><td class="num">${money(r.paid)}</td><td class="num${
            r.outstanding > SETTLED ? ' red bold' : ''
          }">${money(r.outstanding)}</td><td class="num">${money(r.received)}</td></tr>`,
      )}${
        d.rows.length >= 2
          ? html`<tr class="total"><td>Total</td><td class="num">${t.count}</td><td class="num">${money(t.invoiced)}</td><td class="num">${money(
              t.paid,
            )}</td><td class="num">${money(t.outstanding)}</td><td class="num">${money(t.received)}</td></tr>`
          : ''
      }</tbody></table>`
    : html`<div class="empty">Nothing invoiced or received in this period.</div>`;
  const issued = n
    ? html`<table class="list"><thead><tr><th>Invoice</th><th>Date</th><th>Client</th><th>Status</th><th class="num">Total</th><th class="num">Balance</th></tr></thead><tbody>${d.invoices.map(
        (f) =>
          html`<tr tabindex="0" data-href="#/invoices/${f.d.id}"><td class="nowrap key">${f.d.number}</td><td class="nowrap">${fdate(
            f.d.date,
          )}</td><td>${clientName(f.client)}</td><td>${badge(f.status)}</td><td class="num">${money(f.t.total)}</td><td class="num">${money(
            f.t.balance,
          )}</td></tr>`,
      )}${d.credits.map(
        (c) =>
          html`<tr tabindex="0" data-href="#/credits/${c.d.id}"><td class="nowrap key">${c.d.number}</td><td class="nowrap">${fdate(
            c.d.date,
          )}</td><td>${clientName(c.client)}</td><td><span class="badge available">Credit note</span></td><td class="num">${money(
            -c.total,
          )}</td><td></td></tr>`,
      )}</tbody></table>`
    : html`<div class="hint">None.</div>`;
  const payments = d.payments.length
    ? html`<table class="list"><thead><tr><th>Date</th><th>Client</th><th>For</th><th class="num">Amount</th></tr></thead><tbody>${d.payments.map(
        (p) =>
          html`<tr tabindex="0" data-href="#/invoices/${p.invoice.id}"><td class="nowrap">${fdate(p.date)}</td><td>${clientName(
            p.client,
          )}</td><td class="nowrap">${p.invoice.number}${
            p.invoice.date < bucket.from ? html` <span class="hint">(earlier invoice)</span>` : ''
          }</td><td class="num">${money(p.amount)}</td></tr>`,
      )}</tbody></table>`
    : html`<div class="hint">None.</div>`;
  return html`<div class="card detail" id="dashDetail"><div class="dash-head"><h2>${bucket.title}</h2><span class="spacer"></span><button type="button" class="btn small" data-act="close">✕ Close</button></div>
<div class="grid4 dash-figs">${figbox(
    'Invoiced',
    t.invoiced,
    plural(n, 'invoice') + (d.credits.length ? ` · less ${money(d.credited)} credit` : ''),
  )}${figbox('Paid so far', t.paid, 'of the invoices issued then', 'green')}${figbox(
    'Still outstanding',
    t.outstanding,
    'on those invoices today',
    t.outstanding > SETTLED ? 'red' : '',
  )}${figbox('Received', t.received, plural(d.payments.length, 'payment') + ' in this period')}</div>
${byClient}
<div class="grid2 dash-lists"><div><h3 class="dash-sub">Invoices issued</h3>${issued}</div><div><h3 class="dash-sub">Payments received</h3>${payments}</div></div></div>`;
}

function periodBar(st, from, to, caption, used) {
  const auto = grouping(from, to, 'auto');
  const chosen = st.by === 'day' || st.by === 'week' || st.by === 'month' ? st.by : 'auto';
  const note = chosen !== 'auto' && chosen !== used ? ` · too many ${chosen}s to show, grouped by ${used}` : '';
  const option = (value, label, on) => html`<option value="${value}"${on ? html` selected` : ''}>${label}</option>`;
  return html`<div class="period-bar">
<label>Showing <select id="dashPeriod">${DASH_PERIODS.map(([k, label]) => option(k, label, k === st.period))}</select></label>${
    st.period === 'pickmonth'
      ? html`<label><span class="sr-only">Month</span><input type="month" id="dashMonth" value="${from.slice(0, 7)}"></label>`
      : ''
  }${
    st.period === 'custom'
      ? html`<label><span class="sr-only">From</span><input type="date" id="dashFrom" value="${from}"></label><span class="muted">to</span><label><span class="sr-only">To</span><input type="date" id="dashTo" value="${to}"></label>`
      : ''
  }
<label>By <select id="dashBy">${option('auto', `Auto (${auto})`, chosen === 'auto')}${option('day', 'Day', chosen === 'day')}${option(
    'week',
    'Week',
    chosen === 'week',
  )}${option('month', 'Month', chosen === 'month')}</select></label>
<span class="hint" id="dashCaption">${caption}${note}</span></div>`;
}

function latestCard(figs, caption) {
  const n = figs.invoices.length;
  let body;
  if (n) {
    const latest = newestFirst(figs.invoices.map((f) => f.d)).slice(0, LATEST);
    body = html`${docTable(state.db, latest, 'invoice', true)}${
      n > LATEST ? html`<div class="hint dash-more">Showing the latest ${LATEST} of ${n}. <a href="#/invoices">All invoices →</a></div>` : ''
    }`;
  } else if (figs.anyInvoice) {
    body = html`<div class="empty">No invoices in this period.</div>`;
  } else {
    body = html`<div class="empty">No invoices yet. <a href="#/invoices/new">Create your first invoice</a>.</div>`;
  }
  return html`<div class="card dash-card"><div class="dash-head"><h2>Invoices</h2><span class="hint">${caption}</span></div>${body}</div>`;
}

// Redraws at the same scroll position: mount itself scrolls to the top.
function redraw() {
  const y = globalThis.scrollY;
  viewDashboard();
  globalThis.scrollTo(0, y);
}

function changed() {
  dashSel = null;
  storePeriod();
  redraw();
}

export function viewDashboard() {
  const t = today();
  const st = periodState();
  const loc = locale();
  const [from, to] = dashRange(st, t);
  const caption = dashLabel(st.period, from, to, loc);
  const biz = state.db;
  const { by, buckets } = dashBuckets(from, to, st.by);
  labelBuckets(buckets, by, loc);
  const figs = dashFigures(biz, from, to, buckets, t);
  const sel = dashSel ? buckets.findIndex((b) => b.from === dashSel.from && b.to === dashSel.to) : -1;
  if (sel < 0) dashSel = null;
  const detail = sel >= 0 ? bucketDetail(biz, buckets[sel], figs) : null;

  const owner = biz.settings && biz.settings.business;
  const credits = figs.credits.length;
  const invoicedNote =
    plural(figs.invoices.length, 'invoice') + (credits ? ` · less ${plural(credits, 'credit note')}` : '') + ' · ' + caption;

  mount(
    html`<div class="page-head"><h1>Dashboard</h1><span class="spacer"></span>
<a class="btn" href="#/estimates/new">New ${docLabel(biz, 'estimate').toLowerCase()}</a>
<a class="btn primary" href="#/invoices/new">+ New invoice</a></div>
${
  owner && owner.name
    ? ''
    : html`<div class="card welcome"><b>Welcome!</b> Start by adding your business details, logo and currency in <a href="#/settings">Settings</a>. Then add a client and create your first invoice.</div>`
}
${periodBar(st, from, to, caption, by)}
<div class="grid4 dash-stats">${stat('Invoiced', figs.invoiced, invoicedNote)}${stat(
      'Received',
      figs.received,
      plural(figs.payments.length, 'payment') + ' · ' + caption,
      'green',
    )}${stat(
      'Outstanding now',
      figs.outstanding,
      plural(figs.open.length, 'open invoice') + (figs.credit > 0 ? ` · less ${money(figs.credit)} unapplied credit` : ''),
    )}${stat('Overdue now', figs.overdueTotal, plural(figs.overdue.length, 'invoice'), figs.overdue.length ? 'red' : '')}</div>
<div class="grid2 dash-cards"><div class="card"><div class="dash-head"><h2>Invoiced vs received</h2><span class="hint">by ${by} · ${caption}</span></div>
${chartHTML(buckets, figs.bars, sel)}
<div class="hint dash-tip">${
      sel >= 0 ? 'Showing details below — click the bar again to close.' : 'Click a bar to see what makes it up.'
    }</div></div>
<div class="card dash-card"><div class="dash-head"><h2>Overdue</h2></div>${overdueTable(figs.overdue, t)}</div></div>
${detail ? dashDetailHTML(buckets[sel], detail) : latestCard(figs, caption)}`,
    {
      bar: ({ i }) => {
        const b = buckets[Number(i)];
        dashSel = dashSel && dashSel.from === b.from && dashSel.to === b.to ? null : { from: b.from, to: b.to };
        redraw();
        const bar = document.querySelector(`.chart .bar[data-i="${Number(i)}"]`);
        if (bar) bar.focus({ preventScroll: true });
        const card = document.getElementById('dashDetail');
        if (card) card.scrollIntoView({ behavior: 'smooth', block: 'nearest' });
      },
      close: () => {
        dashSel = null;
        redraw();
      },
    },
    {
      change: (ev) => {
        const el = ev.target;
        if (el.id === 'dashPeriod') {
          // Custom dates start from the range shown until now.
          if (el.value === 'custom' && !st.from) {
            st.from = from;
            st.to = to;
          }
          st.period = el.value;
        } else if (el.id === 'dashMonth') st.month = el.value || monthKey(t);
        else if (el.id === 'dashFrom' || el.id === 'dashTo') {
          // Both inputs show the dates in effect (a range typed backwards shows swapped), so
          // both are stored as shown: the one not touched keeps what the user sees in it.
          st.from = document.getElementById('dashFrom').value;
          st.to = document.getElementById('dashTo').value;
        }
        else if (el.id === 'dashBy') st.by = el.value;
        else return;
        changed();
      },
    },
  );
  setBarHeights(document.getElementById('view'));
}
