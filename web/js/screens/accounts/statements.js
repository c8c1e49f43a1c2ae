// The statement screens: the statements list (every client's account at once, to send
// statements out) and one client's statement, with the range controls they share.
//
// The list works out every client's statement figures in one draw from one ledgerIndex, so a
// business of ten thousand invoices costs one pass over its documents per draw; tabs then only
// filter the rows already worked out, and the table is drawn a chunk at a time.
import { state } from '../../foundation/state.js';
import { html } from '../../foundation/html.js';
import { mount } from '../../foundation/shell.js';
import { today, text } from '../../foundation/util.js';
import { money, fdate, plural } from '../../foundation/display.js';
import { bizName } from '../../foundation/store.js';
import { clientById } from '../../model/documents.js';
import { SETTLED, cents } from '../../model/totals.js';
import { statementData, ledgerIndex, dayCount, RANGES, HEALTH, rangeDates } from '../../model/ledger.js';
import { printHTML } from '../documents/print.js';
import { fillGrowing, stopGrowing } from '../growing.js';
import { renderStatementHTML, statementTitle, emailStatement } from './statementPrint.js';

// The chosen range, shared by both screens so a range chosen on one holds on the other; kept
// while the page is open, never saved.
export const statementState = { range: 'all', from: '', to: '' };

// The list's tab, kept the same way.
export const statementsList = { filter: 'owing' };

const FILTERS = [
  ['owing', 'Balance owing'],
  ['overdue', 'Overdue'],
  ['clear', 'Up to date'],
  ['all', 'All'],
];

// The rows of the list as last drawn, for "Download statements".
let lastList = [];

export function statementRange() {
  return rangeDates(statementState.range, today(), statementState);
}

// The badge of an account status takes the colours of the document status it borrows.
const HEALTH_BADGE = { overdue: 'overdue', due: 'sent', clear: 'paid', credit: 'available' };

export function healthBadge(status) {
  const key = Object.hasOwn(HEALTH, status) ? status : 'clear';
  return html`<span class="badge ${HEALTH_BADGE[key]}">${HEALTH[key].label}</span>`;
}

// ---- Range controls ----

export function rangeControls() {
  const st = statementState;
  const custom = st.range === 'custom';
  // The dates in effect: a range typed backwards shows swapped.
  const [from, to] = custom ? statementRange() : [st.from, st.to || today()];
  return html`<div class="stmt-range">
<label class="sr-only" for="stmtRange">Statement period</label><select id="stmtRange">${RANGES.map(
    ([k, label]) => html`<option value="${k}"${k === st.range ? html` selected` : ''}>${label}</option>`,
  )}</select>
<span class="stmt-custom${custom ? '' : ' hidden'}"><label class="sr-only" for="stmtFrom">From date</label><input type="date" id="stmtFrom" value="${
    from
  }"><span class="muted">to</span><label class="sr-only" for="stmtTo">To date</label><input type="date" id="stmtTo" value="${
    to
  }"></span>
</div>`;
}

// Applies a change of the range controls; false for any other element. The caller redraws.
export function rangeChange(ev) {
  const el = ev.target;
  const st = statementState;
  const controls = el.closest('.stmt-range');
  if (el.id === 'stmtRange') st.range = el.value;
  else if (el.id === 'stmtFrom' || el.id === 'stmtTo') {
    // Both inputs show the dates in effect, so both are stored as shown: the one not touched
    // keeps what the user sees in it.
    st.from = controls.querySelector('#stmtFrom').value;
    st.to = controls.querySelector('#stmtTo').value;
  } else return false;
  const custom = controls && controls.querySelector('.stmt-custom');
  if (custom) custom.classList.toggle('hidden', st.range !== 'custom');
  if (custom && st.range === 'custom') {
    const [from, to] = statementRange();
    controls.querySelector('#stmtFrom').value = from;
    controls.querySelector('#stmtTo').value = to;
  }
  return true;
}

// ---- Printing ----

function printOne(c) {
  const [from, to] = statementRange();
  printHTML(renderStatementHTML(c, from, to), statementTitle(c, to));
}

function printAll() {
  if (lastList.length === 0) return;
  const [from, to] = statementRange();
  const idx = ledgerIndex(state.db);
  printHTML(
    html`${lastList.map((r) => renderStatementHTML(r.c, from, to, { idx }))}`,
    'Statements - ' + bizName(state.db) + ' - ' + to,
  );
}

function emailOne(c) {
  const [from, to] = statementRange();
  emailStatement(c, from, to);
}

// ---- The list ----

function clients() {
  return Array.isArray(state.db.clients) ? state.db.clients.filter(Boolean) : [];
}

// Every client with activity up to the end of the range, with its figures.
function accounts() {
  const [from, to] = statementRange();
  const idx = ledgerIndex(state.db);
  const out = [];
  for (const c of clients()) {
    // The list shows no entry texts, so dates in them are left unformatted.
    const s = statementData(state.db, c.id, from, to, { idx, today: today() });
    if (s.hasActivity) out.push({ c, s });
  }
  return out;
}

function passes(r, filter) {
  if (filter === 'all') return true;
  if (filter === 'owing') return r.s.closing > SETTLED;
  return r.s.status === filter;
}

let collator = null; // costly to build, so made once

function sorted(rows) {
  const coll = collator || (collator = new Intl.Collator());
  return rows.sort(
    (a, b) => b.s.overdue - a.s.overdue || b.s.closing - a.s.closing || coll.compare(text(a.c.name), text(b.c.name)),
  );
}

const HEAD = html`<thead><tr><th>Client</th><th>Status</th><th class="num">Balance</th><th class="num">Overdue</th><th>Oldest overdue</th><th>Last payment</th><th><span class="sr-only">Actions</span></th></tr></thead>`;

function row({ c, s }) {
  const oldest =
    s.oldest > 0
      ? html`${dayCount(s.oldest)} <span class="hint">(${s.outstanding[0].inv.number})</span>`
      : '—';
  const last = s.lastPay ? html`${fdate(s.lastPay.date)} <span class="hint">${money(s.lastPay.credit)}</span>` : '—';
  return html`<tr tabindex="0" data-href="#/clients/${c.id}/statement"><td><b>${c.name}</b>${
    text(c.email) ? '' : html`<div class="hint">No email address</div>`
  }</td><td>${healthBadge(s.status)}</td><td class="num">${money(s.closing)}</td><td class="num">${
    s.overdue > 0 ? html`<b class="red">${money(s.overdue)}</b>` : money(0)
  }</td><td class="nowrap">${oldest}</td><td class="nowrap">${last}</td><td class="nowrap right"><button type="button" class="small link" data-act="pdf" data-id="${
    c.id
  }">PDF</button> <button type="button" class="small" data-act="email" data-id="${c.id}">Email</button></td></tr>`;
}

function card(label, value, note, cls) {
  return html`<div class="card stat${cls ? ' ' + cls : ''}"><div class="label">${label}</div><div class="value">${value}</div><div class="sub">${note}</div></div>`;
}

function drawList() {
  const all = accounts();
  const counts = { all: all.length, owing: 0, overdue: 0, clear: 0 };
  let owed = 0;
  let overdue = 0;
  for (const r of all) {
    if (r.s.closing > SETTLED) {
      counts.owing++;
      owed += r.s.closing;
    }
    if (r.s.status === 'overdue') counts.overdue++;
    if (r.s.status === 'clear') counts.clear++;
    overdue += r.s.overdue;
  }
  owed = cents(owed);
  overdue = cents(overdue);
  const filter = statementsList.filter;
  const shown = sorted(all.filter((r) => passes(r, filter)));
  lastList = shown;

  const btn = document.getElementById('stmtAll');
  btn.textContent = 'Download ' + plural(shown.length, 'statement') + ' (PDF)';
  btn.disabled = shown.length === 0;

  document.getElementById('stmtBody').innerHTML = String(html`<div class="grid3">
${card('Owed to you', money(owed), plural(counts.owing, 'client'))}
${card('Overdue', money(overdue), plural(counts.overdue, 'client'), overdue > 0 ? 'red' : '')}
${card('Up to date', String(counts.clear), 'of ' + plural(counts.all, 'client') + ' with activity', 'green')}
</div>
<div class="toolbar"><div class="tabs">${FILTERS.map(
    ([k, label]) =>
      html`<button type="button" data-act="tab" data-filter="${k}"${k === filter ? html` class="active"` : ''}>${label} <span class="hint">${counts[k]}</span></button>`,
  )}</div>
<span class="hint">Account status is as at the end of the period. Click a client to preview their statement.</span></div>
<div class="card stmt-list" id="stmtCard"></div>`);
  const target = document.getElementById('stmtCard');
  if (shown.length) fillGrowing(target, { head: HEAD, rows: shown, row });
  else {
    stopGrowing();
    target.innerHTML = String(html`<div class="empty">No clients here for this period.</div>`);
  }
}

export function viewStatements() {
  if (!FILTERS.some(([k]) => k === statementsList.filter)) statementsList.filter = 'owing';
  const byId = (id) => clientById(state.db, id);
  mount(
    html`<div class="page-head"><h1>Statements</h1><span class="spacer"></span>${rangeControls()}
<button type="button" class="primary" id="stmtAll" data-act="all">Download statements</button></div>
<div id="stmtBody"></div>`,
    {
      tab: ({ filter }) => {
        statementsList.filter = filter;
        drawList();
      },
      all: () => printAll(),
      pdf: ({ id }) => {
        const c = byId(id);
        if (c) printOne(c);
      },
      email: ({ id }) => {
        const c = byId(id);
        if (c) emailOne(c);
      },
    },
    {
      change: (ev) => {
        if (rangeChange(ev)) drawList();
      },
    },
  );
  drawList();
}

// ---- One client's statement ----

export function viewStatement(id) {
  const c = clientById(state.db, id);
  if (!c) {
    // Replaced, not added: Back then leads to where the user came from, not here again.
    location.replace('#/clients');
    return;
  }
  const draw = () => {
    const [from, to] = statementRange();
    document.getElementById('stmtWell').innerHTML = String(renderStatementHTML(c, from, to));
  };
  mount(
    html`<div class="page-head"><a href="#/statements">← Statements</a><h1>Statement</h1><span class="spacer"></span>${rangeControls()}
<div class="btns"><button type="button" data-act="print">Download PDF / Print</button><button type="button" class="primary" data-act="email">Email</button></div></div>
<div class="doc-well" id="stmtWell" tabindex="0" role="region" aria-label="Statement as printed"></div>`,
    { print: () => printOne(c), email: () => emailOne(c) },
    {
      change: (ev) => {
        if (rangeChange(ev)) draw();
      },
    },
  );
  draw();
}
