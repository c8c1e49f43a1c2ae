// The document lists: the shared document table (full on lists and client pages, compact on
// the dashboard) and the list screen of each kind with its status tabs, search and totals line.
//
// A business may hold ten thousand invoices, so every figure a row needs (totals, status,
// credit available, client, credited invoice) is worked out once per draw from per-draw
// lookups, never by scanning the documents again for each row. The rows are kept until the data
// changes, so coming back to a list works nothing out again. Tabs and keystrokes only filter
// the rows already worked out and redraw the card.
import { state } from '../../foundation/state.js';
import { html } from '../../foundation/html.js';
import { mount } from '../../foundation/shell.js';
import { money, fdate } from '../../foundation/display.js';
import { today } from '../../foundation/util.js';
import { kind, coll, findDoc, typePath, docLabel, docPlural } from '../../model/documents.js';
import { calc, cents } from '../../model/totals.js';
import { docStatus, statusLabel } from '../../model/status.js';
import { badge } from '../badge.js';
import { creditInfo } from '../../model/credit.js';
import { docLookups } from '../../model/lookups.js';
import { fillGrowing, stopGrowing } from '../growing.js';
import { keptUntilChange } from '../keep.js';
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

// Everything a row shows, worked out once.
function rowOf(biz, d, type, lk, day) {
  const t = calc(d);
  const r = { d, client: lk.client(d), status: docStatus(biz, d, day, lk.credit), total: t.total };
  if (type === 'invoice') r.amount = t.balance;
  else if (type === 'credit') {
    r.amount = creditInfo(biz, d, lk.credit).remaining;
    const inv = lk.invoice(d.invoiceId);
    r.credited = inv ? inv.number : '';
  } else r.amount = t.total;
  return r;
}

const THIRD = { invoice: 'Due', credit: 'Credited invoice', estimate: 'Valid until' };
const LAST = { invoice: 'Balance', credit: 'Available' };

function thirdCell(r, type) {
  if (type === 'invoice') return fdate(r.d.dueDate);
  if (type === 'credit') return r.credited || '—';
  return fdate(r.d.validUntil);
}

// The "⋯" button of a row's own menu (see viewDocList).
function menuCell(d) {
  return html`<td class="row-menu-cell"><button type="button" class="row-menu-btn" data-act="rowMenu" data-id="${d.id}" aria-haspopup="menu" aria-expanded="false" aria-label="Actions for ${d.number}">⋯</button></td>`;
}

function rowMarkup(r, type, path, compact, menu = false) {
  const d = r.d;
  const rec = d.recurring && d.recurring.enabled === true;
  return html`<tr tabindex="0" data-href="#/${path}/${d.id}"><td class="nowrap"><b>${d.number}</b>${
    rec ? html` <span class="hint" title="Recurring">↻</span>` : ''
  }</td><td>${(r.client && r.client.name) || '—'}</td>${
    compact ? '' : html`<td class="nowrap">${fdate(d.date)}</td>`
  }<td class="nowrap">${thirdCell(r, type)}</td><td>${badge(r.status)}</td><td class="num">${money(r.total)}</td>${
    LAST[type] ? html`<td class="num">${money(r.amount)}</td>` : ''
  }${menu ? menuCell(d) : ''}</tr>`;
}

function headOf(type, compact, menu = false) {
  return html`<thead><tr><th>Number</th><th>Client</th>${compact ? '' : html`<th>Date</th>`}<th>${
    THIRD[type]
  }</th><th>Status</th><th class="num">Total</th>${LAST[type] ? html`<th class="num">${LAST[type]}</th>` : ''}${
    menu ? html`<th class="row-menu-cell"></th>` : ''
  }</tr></thead>`;
}

// The kinds whose list rows have a menu: those that can go out as electronic invoices.
const HAS_MENU = { invoice: true, credit: true, estimate: false };

// The table of the documents `list` of the business, all of kind `type`, in the order given;
// `compact` leaves out the date column. `idx`, a creditIndex of this draw, spares building
// another.
export function docTable(biz, list, type, compact, idx) {
  const k = kind(type);
  const lk = docLookups(biz, idx);
  const path = typePath(k);
  const day = today();
  return html`<table class="list">${headOf(k, !!compact)}<tbody>${list.map((d) =>
    rowMarkup(rowOf(biz, d, k, lk, day), k, path, !!compact),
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
    row: (r) => r.markup || (r.markup = rowMarkup(r, type, path, false, menu)),
    after: html`<div class="hint right list-sum" id="docSum">${shown.length} shown · ${
      SUM_LABEL[type]
    } ${money(cents(sum))}</div>`,
  });
}

// Every document of the kind, newest first, worked out for its row and for the search.
function listRows(biz, k) {
  const lk = docLookups(biz);
  const day = today();
  return newestFirst(coll(biz, k).filter(Boolean)).map((d) => {
    const r = rowOf(biz, d, k, lk, day);
    // What the search looks in: the number, and the client's name and e-mail address.
    r.text = (
      String(d.number ?? '') +
      ' ' +
      (r.client ? String(r.client.name ?? '') + ' ' + String(r.client.email ?? '') : '')
    ).toLowerCase();
    return r;
  });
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
