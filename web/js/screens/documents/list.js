// The document lists: the shared document table (full on lists and client pages, compact on
// the dashboard) and the list screen of each kind with its status tabs, search and totals line.
//
// A business may hold ten thousand invoices, so every figure a row needs (totals, status,
// credit available, client, credited invoice) is worked out once per draw from per-draw
// lookups, never by scanning the documents again for each row. The rows are kept until the data
// changes, so coming back to a list works nothing out again; after a change only the rows whose
// shown values changed are made again (see rowsByRecord). Tabs and keystrokes only filter the
// rows already worked out, and the card draws only the rows it did not show already.
import { state } from '../../foundation/state.js';
import { html } from '../../foundation/html.js';
import { mount } from '../../foundation/shell.js';
import { money, fdate, formatKey } from '../../foundation/display.js';
import { today } from '../../foundation/util.js';
import { kind, coll, findDoc, typePath, docLabel, docPlural } from '../../model/documents.js';
import { calc, cents } from '../../model/totals.js';
import { docStatus, statusLabel } from '../../model/status.js';
import { badge } from '../badge.js';
import { creditInfo } from '../../model/credit.js';
import { docLookups } from '../../model/lookups.js';
import { fillGrowing, stopGrowing } from '../growing.js';
import { keptUntilChange, rowsByRecord } from '../keep.js';
import { openRowMenu } from '../rowMenu.js';
import { einvoiceModal } from './einvoice.js';

const FILTERS = {
  invoice: ['all', 'draft', 'sent', 'partial', 'overdue', 'paid'],
  estimate: ['all', 'draft', 'sent', 'accepted', 'declined', 'invoiced'],
  credit: ['all', 'available', 'partapplied', 'applied'],
};

// The chosen tab and search text of each kind, kept while the page is open so that a list
// looks the same when the user comes back to it; never saved.
export const listState = {
  invoice: { filter: 'all', q: '' },
  estimate: { filter: 'all', q: '' },
  credit: { filter: 'all', q: '' },
};

// Later dates first; on the same date the later-created first, and one without createdAt
// after those that have it (the shorter text sorts lower).
let collator = null; // costly to build, so made once

// A date followed by an optional ISO timestamp, as the page stores them. Two such keys differ
// first either in a digit at the same place, or where one ends, or at the timestamp's fraction
// ('.' or a digit against 'Z'): there the order of their characters' codes is the collator's
// order, and comparing codes is many times cheaper than asking the collator. Ten thousand
// invoices sorted through the collator took a quarter of a second.
const PLAIN_KEY = /^\d{4}-\d{2}-\d{2}(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(\.\d+)?Z)?$/;

export function newestFirst(list) {
  const key = (d) => String(d.date ?? '') + String(d.createdAt ?? '');
  const keyed = list.map((d) => ({ d, k: key(d) }));
  if (keyed.every((x) => PLAIN_KEY.test(x.k))) {
    keyed.sort((a, b) => (a.k < b.k ? 1 : a.k > b.k ? -1 : 0));
  } else {
    const coll = collator || (collator = new Intl.Collator());
    keyed.sort((a, b) => coll.compare(b.k, a.k));
  }
  return keyed.map((x) => x.d);
}

// Everything a row shows, as plain values: the row's markup and search text are made from these
// alone, so a row whose values are unchanged can be kept. `look` is the formats' key
// (formatKey()), which the markup's figures and dates depend on.
function shownValues(biz, d, type, lk, day, look) {
  const t = calc(d);
  const client = lk.client(d);
  const v = {
    id: d.id,
    number: d.number,
    recurring: !!(d.recurring && d.recurring.enabled === true),
    hasClient: !!client,
    client: client ? client.name : undefined,
    email: client ? client.email : undefined,
    date: d.date,
    createdAt: d.createdAt, // with the date, the list's order (see newestFirst)
    third: undefined,
    status: docStatus(biz, d, day, lk.credit, t),
    total: t.total,
    amount: t.total,
    look,
  };
  if (type === 'invoice') {
    v.third = d.dueDate;
    v.amount = t.balance;
  } else if (type === 'credit') {
    const inv = lk.invoice(d.invoiceId);
    v.third = inv ? inv.number : '';
    v.amount = creditInfo(biz, d, lk.credit).remaining;
  } else v.third = d.validUntil;
  return v;
}

const THIRD = { invoice: 'Due', credit: 'Credited invoice', estimate: 'Valid until' };
const LAST = { invoice: 'Balance', credit: 'Available' };

function thirdCell(v, type) {
  if (type === 'credit') return v.third || '—';
  return fdate(v.third);
}

// The "⋯" button of a row's own menu (see viewDocList), at the end of the row's last cell.
function menuButton(v) {
  return html`<button type="button" class="row-menu-btn" data-act="rowMenu" data-id="${v.id}" aria-haspopup="menu" aria-expanded="false" aria-label="Actions for ${v.number}">⋯</button>`;
}

// `v`: a row's shownValues. The client's cell alone may wrap onto more lines.
function rowMarkup(v, type, path, compact, menu = false) {
  return html`<tr tabindex="0" data-href="#/${path}/${v.id}"><td class="nowrap key">${v.number}${
    v.recurring ? html` <span class="hint" title="Recurring">↻</span>` : ''
  }</td><td class="client">${v.client || '—'}</td>${
    compact ? '' : html`<td class="nowrap">${fdate(v.date)}</td>`
  }<td class="nowrap">${thirdCell(v, type)}</td><td>${badge(v.status)}</td><td class="num">${money(v.total)}</td>${
    LAST[type] ? html`<td class="num">${money(v.amount)}${menu ? menuButton(v) : ''}</td>` : ''
  }</tr>`;
}

function headOf(type, compact, menu = false) {
  return html`<thead><tr><th>Number</th><th>Client</th>${compact ? '' : html`<th>Date</th>`}<th>${
    THIRD[type]
  }</th><th>Status</th><th class="num">Total</th>${
    LAST[type] ? html`<th class="num${menu ? ' menu-head' : ''}">${LAST[type]}</th>` : ''
  }</tr></thead>`;
}

// The lookups of the business on screen, kept until the data changes: a client's page draws
// three tables, and each one built its maps of the clients and of every invoice again.
function lookupsOf(biz, idx) {
  return biz === state.db ? keptUntilChange('docLookups', () => docLookups(biz, idx)) : docLookups(biz, idx);
}

// The kinds whose list rows have a menu: those that can go out as electronic invoices (each
// has a last figure, whose cell holds the button).
const HAS_MENU = { invoice: true, credit: true, estimate: false };

// The table of the documents `list` of the business, all of kind `type`, in the order given;
// `compact` leaves out the date column. `idx`, a creditIndex of this draw, spares building
// another.
export function docTable(biz, list, type, compact, idx) {
  const k = kind(type);
  const lk = lookupsOf(biz, idx);
  const path = typePath(k);
  const day = today();
  const look = formatKey();
  return html`<table class="list">${headOf(k, !!compact)}<tbody>${list.map((d) =>
    rowMarkup(shownValues(biz, d, k, lk, day, look), k, path, !!compact),
  )}</tbody></table>`;
}

const SUM_LABEL = { invoice: 'Balance', estimate: 'Total', credit: 'Available credit' };

// Fills the card for the kept filter and search text: the table drawn a chunk at a time, the
// count and sum over everything that passes.
function fillCard(card, rows, type) {
  const { filter, q } = listState[type];
  const query = q.toLowerCase();
  const shown = rows.filter(
    (r) => (filter === 'all' || r.status === filter) && (!query || r.text.includes(query)),
  );
  if (!shown.length) {
    stopGrowing();
    const why = rows.length && query ? html`No ${typePath(type)} match “${q.trim()}”.` : html`No ${typePath(type)} here yet.`;
    card.innerHTML = String(html`<div class="empty">${why}</div>`);
    return;
  }
  let sum = 0;
  for (const r of shown) sum += r.amount;
  const path = typePath(type);
  const menu = HAS_MENU[type];
  fillGrowing(card, {
    head: headOf(type, false, menu),
    rows: shown,
    // Kept with the row, so a keystroke or a return to the list builds no markup again.
    row: (r) => r.markup || (r.markup = rowMarkup(r.v, type, path, false, menu)),
    keep: true,
    after: html`<div class="hint right list-sum" id="docSum">${shown.length} shown · ${
      SUM_LABEL[type]
    } ${money(cents(sum))}</div>`,
  });
}

// A row of the list: its status and amount (for the tabs and the sum), what the search looks
// in (the number, and the client's name and e-mail address) and, once drawn, its markup.
function listRow(v) {
  const text = String(v.number ?? '') + ' ' + (v.hasClient ? String(v.client ?? '') + ' ' + String(v.email ?? '') : '');
  const key = String(v.date ?? '') + String(v.createdAt ?? '');
  return { status: v.status, amount: v.amount, text: text.toLowerCase(), markup: null, key, plain: PLAIN_KEY.test(key) };
}

// Later dates first, as newestFirst orders them.
function newestOrder(rows) {
  if (rows.every((r) => r.plain)) return (a, b) => (a.key < b.key ? 1 : a.key > b.key ? -1 : 0);
  const coll = collator || (collator = new Intl.Collator());
  return (a, b) => coll.compare(b.key, a.key);
}

// Every document of the kind, newest first, worked out for its row and for the search; rows
// whose shown values did not change since the last call are the same objects.
export function listRows(biz, k) {
  const lk = lookupsOf(biz);
  const day = today();
  const look = formatKey();
  return rowsByRecord(
    'docList:' + k,
    coll(biz, k).filter(Boolean),
    (d) => shownValues(biz, d, k, lk, day, look),
    listRow,
    newestOrder,
  );
}

export function viewDocList(type) {
  const k = kind(type);
  const st = listState[k];
  if (!FILTERS[k].includes(st.filter)) st.filter = 'all';
  const biz = state.db;
  const rows = keptUntilChange('docList:' + k, () => listRows(biz, k));
  const fill = () => fillCard(document.getElementById('docCard'), rows, k);
  const path = typePath(k);
  mount(
    html`<div class="page-head"><h1>${docPlural(biz, k)}</h1><span class="spacer"></span>
<a class="btn primary" href="#/${path}/new">+ New ${docLabel(biz, k).toLowerCase()}</a></div>
<div class="toolbar"><div class="tabs">${FILTERS[k].map(
      (f) =>
        html`<button type="button" data-act="tab" data-filter="${f}"${
          f === st.filter ? html` class="active"` : ''
        }>${f === 'all' ? 'All' : statusLabel[f]}</button>`,
    )}</div>
<label class="sr-only" for="docSearch">Search ${docPlural(biz, k).toLowerCase()}</label><input type="search" class="search" id="docSearch" placeholder="Search number or client…" value="${st.q}"></div>
<div class="card" id="docCard"></div>`,
    {
      tab: ({ filter }, el) => {
        st.filter = filter;
        for (const b of el.parentElement.children) b.classList.toggle('active', b === el);
        fill();
      },
      rowMenu: ({ id }, el) => {
        const d = findDoc(state.db, k, id);
        if (!d) return;
        openRowMenu(el, [
          { label: 'Edit', run: () => (location.hash = `#/${path}/${id}/edit`) },
          { label: 'Download e-invoice…', run: () => einvoiceModal(d) },
        ]);
      },
    },
    {
      input: (ev) => {
        if (ev.target.id !== 'docSearch') return;
        st.q = ev.target.value;
        fill();
      },
    },
  );
  fill();
}
