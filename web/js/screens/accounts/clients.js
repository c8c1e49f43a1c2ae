// The client screens: the client form (also opened from the document editor), the clients
// list with its live search, and one client's page with figures, documents and details.
import { state } from '../../foundation/state.js';
import { html } from '../../foundation/html.js';
import { mount, openModal, closeModal, route, redirect } from '../../foundation/shell.js';
import { money, plural, formatKey } from '../../foundation/display.js';
import { toast } from '../../foundation/browser.js';
import { text } from '../../foundation/util.js';
import { save } from '../../sync/files.js';
import { requiredText } from '../../foundation/fields.js';
import { docLabel, docPlural } from '../../model/documents.js';
import { clientIndex, clientDocs, clientStats } from '../../model/clientStats.js';
import { clients, saveClient, deleteClient as removeClient } from '../../model/accounts.js';
import { docTable, newestFirst } from '../documents/list.js';
import { fillGrowing, stopGrowing } from '../growing.js';
import { keptUntilChange, rowsByRecord } from '../keep.js';
import { countryOptions, schemeOptions } from '../einvoiceChoices.js';
import { takeLead } from '../lead.js';

const FIELDS = ['name', 'contact', 'email', 'phone', 'taxId', 'address', 'notes'];

// What electronic invoices read instead of the printed address. Clients stored before these
// existed hold none of the keys, and get each only once it says something.
const EINVOICE_FIELDS = ['street', 'postcode', 'city', 'country', 'endpointId', 'endpointScheme', 'buyerReference'];

function findClient(id) {
  return clients(state.db).find((c) => c && c.id === id);
}

// The client form's markup for client `c` (nothing: a new client).
export function clientFormHTML(c) {
  const v = (k) => (c && c[k] != null ? c[k] : '');
  const reverse = !!(c && c.reverseCharge === true);
  return html`<form>
  <h2>${c ? 'Edit client' : 'New client'}</h2>
  <label class="field"><span>Client / company name *</span><input name="name" required value="${v('name')}"></label>
  <div class="row">
    <label class="field"><span>Contact person</span><input name="contact" value="${v('contact')}"></label>
    <label class="field"><span>Email</span><input name="email" type="email" value="${v('email')}"></label>
  </div>
  <div class="row">
    <label class="field"><span>Phone</span><input name="phone" value="${v('phone')}"></label>
    <label class="field"><span>Tax ID / VAT</span><input name="taxId" value="${v('taxId')}"></label>
  </div>
  <div class="field"><label class="check"><input type="checkbox" name="reverseCharge"${reverse ? html` checked` : ''}> Reverse charge (business customer in another EU country)</label>
  <div class="hint">No tax is charged on its documents; the customer accounts for it. Its VAT number above is required and printed.</div></div>
  <label class="field"><span>Address</span><textarea name="address" rows="3">${v('address')}</textarea></label>
  <fieldset class="einv-fields">
    <legend>For electronic invoices</legend>
    <p class="hint">What a customer's system reads from an electronic invoice; the address above stays what is printed.</p>
    <label class="field"><span>Street and number</span><input name="street" value="${v('street')}"></label>
    <div class="row">
      <label class="field"><span>Postcode</span><input name="postcode" value="${v('postcode')}"></label>
      <label class="field"><span>City</span><input name="city" value="${v('city')}"></label>
    </div>
    <div class="field"><label class="cap" for="clientCountry">Country</label><select id="clientCountry" name="country">${countryOptions(v('country'))}</select></div>
    <div class="row">
      <label class="field"><span>Electronic invoicing ID</span><input name="endpointId" value="${v('endpointId')}"></label>
      <div class="field"><label class="cap" for="clientScheme">Type of ID</label><select id="clientScheme" name="endpointScheme">${schemeOptions(v('endpointScheme'))}</select></div>
    </div>
    <div class="field"><label class="cap" for="clientBuyerRef">Buyer reference (Leitweg-ID)</label><input id="clientBuyerRef" name="buyerReference" aria-describedby="clientBuyerRefHint" value="${v('buyerReference')}">
    <div class="hint" id="clientBuyerRefHint">Carried by every electronic invoice to this client unless the invoice gives its own; German public buyers give you their Leitweg-ID for it.</div></div>
  </fieldset>
  <label class="field"><span>Private notes (not shown on invoices)</span><textarea name="notes" rows="2">${v('notes')}</textarea></label>
  <div class="btns"><button type="button" data-act="cancel">Cancel</button><button type="submit" class="primary">Save client</button></div>
</form>`;
}

// The values the form stores for client `c` (nothing: a new client), read with `get(name)`:
// text trimmed, the country in capitals; an e-invoice field the client never held is written
// only once it holds something.
export function clientValues(c, get) {
  const read = (k) => String(get(k) ?? '').trim();
  const values = {};
  for (const k of FIELDS) values[k] = read(k);
  for (const k of EINVOICE_FIELDS) {
    const value = k === 'country' ? read(k).toUpperCase() : read(k);
    if (value !== '' || (c && Object.hasOwn(c, k))) values[k] = value;
  }
  return values;
}

// Opens the client form; `c` is the client to edit, or nothing for a new one. `onSave`, when
// given, receives the saved record instead of the current screen being drawn again (the
// editor uses it to pick the client it just added).
export function clientModal(c, onSave) {
  openModal(clientFormHTML(c), {
    actions: { cancel: () => closeModal() },
    submit: (data, form) => {
      if (requiredText(form.elements.name) === null) return;
      const reverseCharge = data.get('reverseCharge') !== null;
      // The customer's VAT number is what makes the reverse charge hold on its documents.
      if (reverseCharge && requiredText(form.elements.taxId, 'Enter the VAT number: a reverse-charge client needs one') === null) {
        return;
      }
      const values = clientValues(c, (k) => data.get(k));
      // Clients stored before the mark existed keep their bytes until it is first set.
      if (reverseCharge || (c && Object.hasOwn(c, 'reverseCharge'))) values.reverseCharge = reverseCharge;
      const rec = saveClient(state.db, c, values).client;
      save();
      closeModal();
      toast('Client saved');
      if (onSave) onSave(rec);
      else route();
    },
  });
  // Unticking the mark takes back a refusal of the empty VAT number, or the form could not be
  // sent until that field was typed in.
  const form = document.querySelector('#modalCard form');
  form.elements.reverseCharge.addEventListener('change', () => {
    form.elements.taxId.setCustomValidity('');
    form.elements.taxId.removeAttribute('aria-invalid');
  });
}

// Locale-aware by name, the browser's default collation. One collator for a whole sort is far
// cheaper than localeCompare per comparison.
let collator = null;
function byName(rows) {
  const coll = collator || (collator = new Intl.Collator());
  return (a, b) => coll.compare(String(a.v.name ?? ''), String(b.v.name ?? ''));
}

const CLIENT_HEAD = html`<thead><tr><th>Name</th><th>Email</th><th class="num">Invoices</th><th class="num">Billed</th><th class="num">Outstanding</th></tr></thead>`;

// Everything a client's row shows, as plain values (see rowsByRecord): its markup and search
// text are made from these alone.
function shownValues(c, s, look) {
  return {
    id: c.id,
    name: c.name,
    contact: c.contact,
    email: c.email,
    count: s.count,
    billed: s.billed,
    outstanding: s.outstanding,
    look,
  };
}

// A row with the contact person under the name is two lines high. Its other cells are given the
// height of both lines (class "sub"), so that none has to be laid out again at the row's height.
function clientRow(v) {
  return html`<tr tabindex="0" data-href="#/clients/${v.id}"${v.contact ? html` class="sub"` : ''}><td class="key">${v.name}${
    v.contact ? html`<div class="hint">${v.contact}</div>` : ''
  }</td><td>${v.email}</td><td class="num">${v.count}</td><td class="num">${money(v.billed)}</td><td class="num">${money(
    v.outstanding,
  )}</td></tr>`;
}

function listRow(v) {
  return { text: [v.name, v.email, v.contact].map((x) => String(x ?? '')).join(' ').toLowerCase(), markup: null };
}

// Every client of the business by name, worked out for its row and for the search; rows whose
// shown values did not change since the last call are the same objects. `idx`: the business's
// clientIndex.
export function clientRows(biz, idx = clientIndex(biz)) {
  const look = formatKey();
  return rowsByRecord(
    'clientList',
    clients(biz).filter(Boolean),
    (c) => shownValues(c, clientStats(biz, c.id, idx), look),
    listRow,
    byName,
  );
}

// The documents by client, kept until the data changes: one pass over every document of the
// business, which a client page would otherwise make on every visit.
const drawIndex = () => keptUntilChange('clientIndex', () => clientIndex(state.db));

// The figures do not change while the user types, so they are worked out once per draw and
// each keystroke only filters and redraws the table; the search box itself stays in place and
// keeps its focus. After a change only the rows whose figures or details changed are made again.
export function viewClients() {
  const all = keptUntilChange('clientList', () => clientRows(state.db, drawIndex()));
  const fill = (q) => {
    const query = q.toLowerCase();
    const rows = query ? all.filter((r) => r.text.includes(query)) : all;
    const card = document.getElementById('clientsCard');
    // A row's markup is kept with it, so a keystroke builds none again.
    const row = (r) => r.markup || (r.markup = clientRow(r.v));
    if (rows.length) fillGrowing(card, { head: CLIENT_HEAD, rows, row, keep: true });
    else {
      stopGrowing();
      // With clients there, an empty result is the search's doing: say so.
      const why = all.length && query ? html`No clients match “${q.trim()}”.` : 'No clients yet.';
      card.innerHTML = String(html`<div class="empty">${why}</div>`);
    }
  };
  mount(
    html`<div class="page-head"><h1>Clients</h1><span class="spacer"></span>
<label class="sr-only" for="clientSearch">Search clients</label><input type="search" class="search" id="clientSearch" placeholder="Search clients…">
<button class="primary" data-act="new">+ New client</button></div>
<div class="card" id="clientsCard"></div>`,
    { new: () => clientModal() },
    {
      input: (ev) => {
        if (ev.target.id === 'clientSearch') fill(ev.target.value);
      },
    },
  );
  fill('');
}

function detailLines(c) {
  const lines = [];
  if (c.contact) lines.push(html`<div>${c.contact}</div>`);
  if (c.email) lines.push(html`<div><a href="mailto:${c.email}">${c.email}</a></div>`);
  if (c.phone) lines.push(html`<div>${c.phone}</div>`);
  if (c.address) lines.push(html`<div class="pre-line">${c.address}</div>`);
  if (c.taxId) lines.push(html`<div>Tax ID: ${c.taxId}</div>`);
  if (c.reverseCharge === true) lines.push(html`<div>Reverse charge: no tax charged, the customer accounts for it</div>`);
  if (text(c.endpointId).trim()) {
    lines.push(html`<div>Electronic invoicing ID: ${[c.endpointScheme, c.endpointId].map((x) => text(x).trim()).filter(Boolean).join(' ')}</div>`);
  }
  if (text(c.buyerReference).trim()) lines.push(html`<div>Buyer reference: ${c.buyerReference}</div>`);
  return lines;
}

function stat(label, value, sub, cls) {
  return html`<div class="card stat${cls ? ' ' + cls : ''}"><div class="label">${label}</div><div class="value">${money(
    value,
  )}</div>${sub ? html`<div class="sub">${sub}</div>` : ''}</div>`;
}

function deleteClient(c) {
  const d = clientDocs(state.db, c.id);
  const n = d.invoices.length + d.estimates.length + d.credits.length;
  const q =
    n > 0
      ? `${c.name} has ${plural(n, 'document')}. ${n === 1 ? 'It' : 'They'} will keep a copy of the client details. Delete client?`
      : `Delete ${c.name}?`;
  if (!confirm(q)) return;
  removeClient(state.db, c.id);
  save();
  location.hash = '#/clients';
}

// The markup of client `c`'s page.
function clientPage(c) {
  const biz = state.db;
  const idx = drawIndex();
  const s = clientStats(biz, c.id, idx);
  const docs = clientDocs(biz, c.id, idx);
  const est = docLabel(biz, 'estimate');
  const details = detailLines(c);
  const table = (list, type) => docTable(biz, newestFirst(list), type, false, idx.credit);
  return html`<div class="page-head"><a href="#/clients">← Clients</a><h1>${c.name}</h1><span class="spacer"></span>
<div class="btns">
<button data-act="edit">Edit</button>
<button class="danger" data-act="del">Delete</button>
<a class="btn" href="#/estimates/new/${c.id}">New ${est.toLowerCase()}</a>
<a class="btn" href="#/clients/${c.id}/statement">Statement</a>
<a class="btn" href="#/credits/new/${c.id}">New credit note</a>
<a class="btn primary" href="#/invoices/new/${c.id}">+ New invoice</a>
</div></div>
<div class="grid3">
${stat('Total billed', s.billed, s.credited !== 0 ? `after ${money(s.credited)} in credit notes` : '')}
${stat('Paid', s.paid, '', 'green')}
${stat(
  'Outstanding',
  s.outstanding,
  s.available > 0 ? `includes ${money(s.available)} unapplied credit` : '',
  s.outstanding > 0 ? 'red' : '',
)}
</div>
<div class="columns">
<div>
<div class="card"><h2>Invoices</h2>${
      docs.invoices.length ? table(docs.invoices, 'invoice') : html`<div class="empty">No invoices yet.</div>`
    }</div>
${docs.credits.length ? html`<div class="card"><h2>Credit notes</h2>${table(docs.credits, 'credit')}</div>` : ''}
<div class="card"><h2>${docPlural(biz, 'estimate')}</h2>${
      docs.estimates.length ? table(docs.estimates, 'estimate') : html`<div class="empty">None yet.</div>`
    }</div>
</div>
<div class="side">
<div class="card"><h2>Details</h2>${details.length ? details : html`<div class="muted">No details</div>`}${
      c.notes ? html`<h3>Notes</h3><div class="pre-line">${c.notes}</div>` : ''
    }</div>
</div>
</div>`;
}

// The page of the last client shown, kept until the data changes: coming back to the client
// from one of its documents works nothing out again.
function keptPage(id, make) {
  const kept = keptUntilChange('clientPage', () => ({ id: null, markup: null }));
  if (kept.id !== id) {
    kept.markup = make();
    kept.id = id;
  }
  return kept.markup;
}

export function viewClient(id) {
  const c = findClient(id);
  if (!c) {
    redirect('#/clients');
    return;
  }
  mount(keptPage(id, () => clientPage(c)), {
    edit: () => clientModal(c),
    del: () => deleteClient(c),
  });
  // Sent here to fix one of the client's details: the form opens at once.
  if (takeLead(location.hash, 'client')) clientModal(c);
}
