// The document editor for invoices, estimates and credit notes. It works on a working copy (a
// new document, or a deep copy of the stored one) that reaches the stored records only when a
// save passes every check; leaving the screen any other way drops it.
//
// Typing never redraws the screen: each keystroke goes into the working copy and only the
// figures that depend on it are rewritten, so the field being typed in keeps its focus.
import { state } from '../../foundation/state.js';
import { html } from '../../foundation/html.js';
import { mount, openModal, closeModal, route, redirect, guardLeaving } from '../../foundation/shell.js';
import { clone, num, text, today } from '../../foundation/util.js';
import { money, fdate, amountText, readAmount } from '../../foundation/display.js';
import { toast } from '../../foundation/browser.js';
import { save } from '../../sync/files.js';
import {
  kind,
  coll,
  findDoc,
  typePath,
  docLabel,
  newDoc,
  newLine,
  clientById,
  defaultRecurring,
  termsNumber,
  creditFor,
  setDocDate,
  setTerms,
  setDueDate,
  setFrequency,
} from '../../model/documents.js';
import { calc, MONEY_LIMIT } from '../../model/totals.js';
import { LINE_CATEGORIES, lineCategory, isTaxRate, breakdownOf, fillFromItem, followClient } from '../../model/taxes.js';
import { storeDocument } from '../../model/actions.js';
import { clientModal } from '../accounts/clients.js';
import { renderDocHTML, taxLabelOf, percentText, groupName, exemptReason } from './print.js';
import { amountAttrs, readAmountField, refuse } from '../../foundation/fields.js';
import { TERMS, FREQS } from './terms.js';

const SUGGEST_MAX = 8;
const SUGGEST_CLOSE_MS = 150; // lets a press on an entry land before the list goes

// The open editor: kind, working copy, whether it shows the paid rows, the open suggestions.
let ed = null;

const byId = (id) => document.getElementById(id);

// ---- Options of the selectors ----

const collator = new Intl.Collator();

export function clientOptions(sel) {
  const list = (Array.isArray(state.db.clients) ? state.db.clients : []).filter(Boolean);
  list.sort((a, b) => collator.compare(text(a.name), text(b.name)));
  return html`<option value="">— Select a client —</option>${list.map(
    (c) => html`<option value="${c.id}"${c.id === sel ? ' selected' : ''}>${c.name}</option>`,
  )}<option value="__new">+ Add new client…</option>`;
}

// Latest first, as "<number> · <date> · <total>".
function invoiceOptions(clientId, sel) {
  const list = clientId ? coll(state.db, 'invoice').filter((i) => i && i.clientId === clientId) : [];
  list.sort((a, b) => (text(a.date) < text(b.date) ? 1 : text(a.date) > text(b.date) ? -1 : 0));
  return html`<option value="">— None —</option>${list.map(
    (i) =>
      html`<option value="${i.id}"${i.id === sel ? ' selected' : ''}>${i.number} · ${fdate(i.date)} · ${money(calc(i).total)}</option>`,
  )}`;
}

// A number of days that the list lacks (set as the default terms in Settings) gets an entry of
// its own, so the selector shows the terms that are in force.
function termsOptions(d) {
  const days = termsNumber(d);
  const entries = TERMS.slice();
  if (days !== null && !entries.some(([v]) => v === days)) {
    entries.splice(entries.length - 1, 0, [days, `Net ${days}`]);
  }
  const chosen = days === null ? 'custom' : days;
  return entries.map(([v, label]) => html`<option value="${v}"${v === chosen ? ' selected' : ''}>${label}</option>`);
}

function freqOptions(sel) {
  return FREQS.map(([v, label]) => html`<option value="${v}"${v === sel ? ' selected' : ''}>${label}</option>`);
}

function clientDetails(clientId) {
  const c = clientId ? clientById(state.db, clientId) : undefined;
  if (!c) return '';
  return [c.contact, c.email, c.phone, c.address].filter((v) => text(v).trim() !== '').join('\n');
}

// An empty buyer reference takes the client's: the field shows it greyed.
function buyerRefPlaceholder(clientId) {
  const c = clientId ? clientById(state.db, clientId) : undefined;
  const ref = c ? text(c.buyerReference).trim() : '';
  return ref ? `From the client: ${ref}` : '';
}

// ---- Opening ----

export function viewEditor(type, id, preset) {
  const k = kind(type);
  const path = typePath(k);
  let work;
  if (id) {
    const stored = findDoc(state.db, k, id);
    if (!stored) {
      redirect('#/' + path);
      return;
    }
    work = clone(stored);
  } else {
    work = newDoc(state.db, k, today());
    applyPreset(work, k, text(preset));
  }
  if (k === 'invoice' && !work.recurring) work.recurring = defaultRecurring(work.date);
  if (!Array.isArray(work.items)) work.items = [];
  ed = {
    k,
    work,
    isNew: !id,
    showPaid: k === 'invoice' && Array.isArray(work.payments) && work.payments.length > 0,
    suggest: null,
    stored: JSON.stringify(work), // the working copy as it was opened or last stored
  };
  draw();
}

// Whether the working copy holds changes that are not stored.
function unstored() {
  return !!ed && JSON.stringify(ed.work) !== ed.stored;
}

function applyPreset(work, k, preset) {
  if (!preset) return;
  if (k === 'credit' && preset.startsWith('inv-')) {
    const inv = findDoc(state.db, 'invoice', preset.slice(4));
    if (inv) creditFor(work, inv);
    return;
  }
  // Only a client of this business; an unknown id would pass the client check unseen.
  const client = clientById(state.db, preset);
  if (!client) return;
  work.clientId = preset;
  followClient(work, client);
}

// ---- Drawing ----

function draw() {
  const { k, work, isNew } = ed;
  const path = typePath(k);
  const label = docLabel(state.db, k);
  const lower = label.toLowerCase();
  const s = state.db.settings || {};
  const back = isNew ? `#/${path}` : `#/${path}/${work.id}`;
  const hasItems = Array.isArray(state.db.items) && state.db.items.length > 0;

  let kindRow;
  if (k === 'invoice') {
    kindRow = html`<div class="row">
<label class="field"><span>Payment terms</span><select id="edPayTerms">${termsOptions(work)}</select></label>
<label class="field"><span>Due date</span><input id="edDue" type="date" value="${work.dueDate}"></label></div>`;
  } else if (k === 'credit') {
    kindRow = html`<label class="field"><span>Credited invoice (optional)</span><select id="edInvoice">${invoiceOptions(
      work.clientId,
      work.invoiceId,
    )}</select></label>`;
  } else {
    kindRow = html`<div class="row">
<label class="field"><span>Valid until</span><input id="edValid" type="date" value="${work.validUntil}"></label><div class="field"></div></div>`;
  }

  const rec = work.recurring || {};
  const recurringCard =
    k === 'invoice'
      ? html`<div class="card"><h2>Recurring</h2>
<label class="check"><input type="checkbox" id="edRecOn"${rec.enabled ? ' checked' : ''}> Repeat this invoice</label>
<div id="edRecFields" class="${rec.enabled ? '' : 'hidden'}">
<label class="field"><span>Frequency</span><select id="edFreq">${freqOptions(rec.freq)}</select></label>
<label class="field"><span>Next invoice on</span><input id="edNext" type="date" value="${rec.nextDate}"></label>
<label class="field"><span>End on (optional)</span><input id="edEnd" type="date" value="${rec.endDate}"></label>
<p class="hint">A new draft copy is created automatically on each date (whenever the app is opened). Review and send it from the Invoices list.</p>
</div></div>`
      : '';

  const currency = text(s.currency) || 'USD';
  const taxLabel = taxLabelOf(s);
  const rates = (Array.isArray(s.taxRates) ? s.taxRates : []).filter((r) => isTaxRate(num(r)) && text(r) !== '');
  const paidRows = ed.showPaid
    ? html`<div class="t-row"><span>Paid</span><span id="tPaid"></span></div>
<div class="t-row bold"><span>Balance due</span><span id="tBal"></span></div>`
    : '';

  mount(
    html`<div class="page-head"><a href="${back}">← Back</a><h1>${isNew ? 'New' : 'Edit'} ${lower}</h1><span class="spacer"></span>
<div class="btns"><button data-act="preview">Preview</button><button class="primary" data-act="save">Save</button></div></div>
<div class="columns">
<div>
<div class="card"><div class="grid2">
<div><label class="field"><span>Client</span><select id="edClient">${clientOptions(work.clientId)}</select></label>
<div id="edClientInfo" class="hint pre-line">${clientDetails(work.clientId)}</div></div>
<div><div class="row">
<label class="field"><span>${label} number</span><input id="edNumber" value="${work.number}"></label>
<label class="field"><span>Date</span><input id="edDate" type="date" value="${work.date}"></label></div>
${kindRow}
<div class="field"><label class="cap" for="edBuyerRef">Buyer reference</label><input id="edBuyerRef" value="${text(
      work.buyerReference,
    )}" placeholder="${buyerRefPlaceholder(work.clientId)}" aria-describedby="edBuyerRefHint"><div class="hint" id="edBuyerRefHint">The customer's order number or Leitweg-ID, which electronic invoices carry</div></div></div>
</div></div>
<div class="card">
<table class="lines"><thead><tr><th>Item</th><th>Qty</th><th>Rate</th><th title="Taxable">Tax</th><th class="num">Amount</th><th></th></tr></thead>
<tbody id="edLines"></tbody></table>
<datalist id="edRates">${rates.map((r) => html`<option value="${amountText(r)}"></option>`)}</datalist>
<div class="lines-foot"><button data-act="addLine">+ Add line</button><span class="hint">${
      hasItems ? 'Tip: start typing to pick a saved item' : 'Tip: save frequently used services under Items'
    }</span></div>
<div class="totals">
<div class="t-row"><span>Subtotal</span><span id="tSub"></span></div>
<div class="t-row"><label for="edDiscVal">Discount</label><span class="nowrap"><input id="edDiscVal" class="amount" ${amountAttrs(work.discountValue)}>
<label class="sr-only" for="edDiscType">Discount type</label><select id="edDiscType"><option value="%"${work.discountType === '%' ? ' selected' : ''}>%</option><option value="amt"${
      work.discountType !== '%' ? ' selected' : ''
    }>${currency}</option></select></span><span id="tDisc"></span></div>
<div class="t-row"><label for="edTax">${taxLabel}</label><span class="nowrap"><input id="edTax" class="amount" ${amountAttrs(work.taxRate)}> %</span><span id="tTax"></span></div>
<div id="tGroups" class="t-groups"></div>
<div class="t-row"><label for="edShip">Shipping</label><input id="edShip" class="amount" ${amountAttrs(work.shipping)}><span id="tShip"></span></div>
<div class="t-row total"><span>Total</span><span id="tTotal"></span></div>
${paidRows}
<p id="edReverse" class="t-note${work.reverseCharge === true ? '' : ' hidden'}">Reverse charge: the customer accounts for the VAT</p>
</div></div>
<div class="card">
<label class="field"><span>Notes (shown on ${lower})</span><textarea id="edNotes" rows="3">${work.notes}</textarea></label>
<label class="field"><span>Terms &amp; conditions</span><textarea id="edTermsText" rows="3">${work.terms}</textarea></label>
</div>
</div>
<div class="side">
<div class="card"><h2>Actions</h2><div class="btns stack">
<button class="primary" data-act="save">Save</button><button data-act="saveNew">Save &amp; create another</button><button data-act="preview">Preview</button></div></div>
${recurringCard}
</div>
</div>`,
    {
      save: () => saveDoc(false),
      saveNew: () => saveDoc(true),
      preview,
      addLine,
      removeLine: ({ i }) => removeLine(Number(i)),
    },
    {
      input: onInput,
      change: onChange,
      focusin: onFocusIn,
      focusout: onFocusOut,
      mousedown: onMouseDown,
      keydown: onKeyDown,
    },
  );
  renderLines();
  updateTotals();
  guardLeaving({
    dirty: () => !!ed && ed.work === work && unstored(),
    question: () => `Discard your changes to ${text(work.number).trim() || 'this ' + lower}?`,
  });
}

function lineRow(l, i) {
  const n = `ln${i}`;
  return html`<tr>
<td class="item"><label class="sr-only" for="${n}-name">Item</label><input id="${n}-name" data-i="${i}" data-lf="name" autocomplete="off" placeholder="Item or service" value="${l.name}">
<label class="sr-only" for="${n}-desc">Description</label><textarea id="${n}-desc" class="desc" rows="1" data-i="${i}" data-lf="description" placeholder="Description (optional)">${l.description}</textarea></td>
<td><label class="sr-only" for="${n}-qty">Qty</label><input id="${n}-qty" class="qty" ${amountAttrs(l.qty)} data-i="${i}" data-lf="qty"></td>
<td><label class="sr-only" for="${n}-rate">Rate</label><input id="${n}-rate" class="rate" ${amountAttrs(l.rate)} data-i="${i}" data-lf="rate"></td>
<td class="tax"><span class="tax-box"><label class="sr-only" for="${n}-tax">Taxable</label><input id="${n}-tax" type="checkbox" title="Taxable" data-i="${i}" data-lf="taxable"${l.taxable ? ' checked' : ''}></span><span class="tax-ctl" data-taxctl="${i}">${taxControl(l, i)}</span></td>
<td class="num" data-amt="${i}">${money(num(l.qty) * num(l.rate))}</td>
<td><button class="link danger" data-act="removeLine" data-i="${i}" title="Remove" aria-label="Remove">×</button></td>
</tr>`;
}

// Beside the taxable box: the line's own rate when it is taxed (empty takes the document's,
// shown greyed as the hint), else what kind of untaxed line it is.
function taxControl(l, i) {
  const s = state.db.settings || {};
  const n = `ln${i}`;
  const label = taxLabelOf(s);
  if (l.taxable) {
    return html`<label class="sr-only" for="${n}-trate">${label} %</label><input id="${n}-trate" class="trate" type="text" inputmode="decimal" autocomplete="off" list="edRates" title="${label} % of this line (empty: the document's)" placeholder="${amountText(
      ed.work.taxRate,
    )}" value="${amountText(l.taxRate)}" data-i="${i}" data-lf="taxRate">`;
  }
  const chosen = lineCategory(l, s);
  return html`<label class="sr-only" for="${n}-tcat">${label} category</label><select id="${n}-tcat" class="tcat" data-i="${i}" data-lf="taxCategory">${LINE_CATEGORIES.map(
    (c) => html`<option value="${c}"${c === chosen ? ' selected' : ''}>${CATEGORY_CHOICES[c]}</option>`,
  )}</select>`;
}

const CATEGORY_CHOICES = { zero: 'Zero-rated', exempt: 'Exempt', outside: 'Out of scope' };

function renderLines() {
  ed.suggest = null; // the list lives inside a row; redrawing the rows takes it away
  const body = byId('edLines');
  body.innerHTML = String(html`${ed.work.items.map(lineRow)}`);
  for (const area of body.querySelectorAll('textarea.desc')) autosize(area);
}

function autosize(area) {
  area.style.height = '';
  area.style.height = area.scrollHeight + 2 + 'px';
}

function updateTotals() {
  const t = calc(ed.work);
  const set = (id, v) => {
    const el = byId(id);
    if (el) el.textContent = v;
  };
  set('tSub', money(t.sub));
  set('tDisc', money(-t.disc));
  set('tTax', money(t.tax));
  set('tShip', money(t.shipping));
  set('tTotal', money(t.total));
  set('tPaid', money(-t.paid));
  set('tBal', money(t.balance));
  drawTaxGroups();
}

// Under the tax line, one line per group whenever the document needs a breakdown: taxed groups
// by their rate and net, untaxed ones by name, exempt ones with the business's reason.
function drawTaxGroups() {
  const box = byId('tGroups');
  if (!box) return;
  const s = state.db.settings || {};
  const groups = breakdownOf(ed.work, s) || [];
  const label = taxLabelOf(s);
  const reason = exemptReason(s);
  box.innerHTML = String(
    html`${groups.map(
      (g) => html`<div class="t-row t-group"><span>${g.category === 'standard' ? label + ' ' : ''}${groupName(g, s)} on ${money(g.net)}${
        g.category === 'exempt' && reason ? html`<small>${reason}</small>` : ''
      }</span><span>${money(g.tax)}</span></div>`,
    )}`,
  );
  byId('edReverse').classList.toggle('hidden', ed.work.reverseCharge !== true);
}

function redrawClient() {
  const { k, work } = ed;
  followClient(work, clientById(state.db, work.clientId));
  byId('edClient').innerHTML = String(clientOptions(work.clientId));
  byId('edClientInfo').textContent = clientDetails(work.clientId);
  byId('edBuyerRef').placeholder = buyerRefPlaceholder(work.clientId);
  if (k === 'credit') {
    work.invoiceId = '';
    byId('edInvoice').innerHTML = String(invoiceOptions(work.clientId, ''));
  }
}

// ---- Editing ----

function lineOf(el) {
  const i = Number(el.getAttribute('data-i'));
  return { i, line: ed.work.items[i] };
}

const AMOUNT_FIELDS = { edDiscVal: 'discountValue', edTax: 'taxRate', edShip: 'shipping' };

// A rate typed in a field: a number from 0 to 100, "" for an empty line rate (the document's
// applies), or null when refused; the field then says why, as an unreadable amount does.
function readRateField(el, emptyAllowed) {
  if (emptyAllowed && el.value.trim() === '') {
    el.setCustomValidity('');
    el.removeAttribute('aria-invalid');
    return '';
  }
  const n = readAmountField(el);
  if (n === null) return null;
  if (!isTaxRate(n)) {
    refuse(el, `${percentText(n)} is not a rate — a rate is from ${percentText(0)} to ${percentText(100)}`);
    return null;
  }
  return n;
}

// A percentage discount is from 0 to 100; the field refuses more (or less) with the reason.
function discountFits(n, type, el) {
  if (type !== '%' || (n >= 0 && n <= 100)) return true;
  refuse(el, `${percentText(n)} is not a discount — a discount in percent is from ${percentText(0)} to ${percentText(100)}`);
  return false;
}

// The document's rate shows greyed in every line rate left empty.
function showDocRate() {
  const hint = amountText(ed.work.taxRate);
  for (const el of byId('edLines').querySelectorAll('input.trate')) el.placeholder = hint;
}

function onInput(ev) {
  if (!ed) return;
  const el = ev.target;
  const work = ed.work;
  const lf = el.getAttribute && el.getAttribute('data-lf');
  if (lf) {
    const { i, line } = lineOf(el);
    if (!line || lf === 'taxable') return;
    if (lf === 'taxRate') {
      const n = readRateField(el, true);
      if (n === null) return;
      if (n === '') delete line.taxRate;
      else line.taxRate = n;
      updateTotals();
      return;
    }
    if (lf === 'taxCategory') {
      if (LINE_CATEGORIES.includes(el.value)) line.taxCategory = el.value;
      updateTotals();
      return;
    }
    if (lf === 'qty' || lf === 'rate') {
      const n = readAmountField(el);
      if (n === null) return; // the field says why; the working copy keeps the last amount
      line[lf] = n;
    } else line[lf] = el.value;
    if (lf === 'description') autosize(el);
    if (lf === 'qty' || lf === 'rate') {
      const cell = byId('edLines').querySelector(`[data-amt="${i}"]`);
      if (cell) cell.textContent = money(num(line.qty) * num(line.rate));
    }
    if (lf === 'name') openSuggest(el, i);
    updateTotals();
    return;
  }
  switch (el.id) {
    case 'edNumber':
      work.number = el.value;
      break;
    case 'edDate':
      if (setDocDate(work, el.value)) byId('edDue').value = work.dueDate;
      break;
    case 'edDue':
      setDueDate(work, el.value);
      byId('edPayTerms').innerHTML = String(html`${termsOptions(work)}`);
      break;
    case 'edValid':
      work.validUntil = el.value;
      break;
    case 'edNotes':
      work.notes = el.value;
      break;
    case 'edTermsText':
      work.terms = el.value;
      break;
    case 'edBuyerRef':
      work.buyerReference = el.value;
      break;
    case 'edTax': {
      const n = readRateField(el, false);
      if (n === null) return;
      work.taxRate = n;
      showDocRate();
      break;
    }
    case 'edDiscVal':
    case 'edShip': {
      const n = readAmountField(el);
      if (n === null) return;
      if (el.id === 'edDiscVal' && !discountFits(n, work.discountType, el)) return;
      work[AMOUNT_FIELDS[el.id]] = n;
      break;
    }
    case 'edNext':
      work.recurring.nextDate = el.value;
      break;
    case 'edEnd':
      work.recurring.endDate = el.value;
      break;
    default:
      return;
  }
  updateTotals();
}

function onChange(ev) {
  if (!ed) return;
  const el = ev.target;
  const work = ed.work;
  if (el.getAttribute && el.getAttribute('data-lf') === 'taxable') {
    const { i, line } = lineOf(el);
    if (!line) return;
    line.taxable = el.checked;
    const ctl = byId('edLines').querySelector(`[data-taxctl="${i}"]`);
    if (ctl) ctl.innerHTML = String(taxControl(line, i));
    updateTotals();
    return;
  }
  switch (el.id) {
    case 'edClient':
      if (el.value === '__new') {
        // The selector goes back at once; the form's hook makes the new client the choice.
        el.innerHTML = String(clientOptions(work.clientId));
        clientModal(null, (c) => {
          if (!ed || ed.work !== work) return;
          work.clientId = c.id;
          redrawClient();
        });
        return;
      }
      work.clientId = el.value;
      redrawClient();
      break;
    case 'edPayTerms':
      if (setTerms(work, el.value)) byId('edDue').value = work.dueDate;
      break;
    case 'edDiscType': {
      // A discount typed as an amount may be over 100; as a percentage it would take more than
      // the whole: the field says so and the document keeps its discount type.
      const field = byId('edDiscVal');
      const n = readAmountField(field);
      if (n !== null && !discountFits(n, el.value, field)) {
        field.reportValidity();
        el.value = work.discountType;
        return;
      }
      work.discountType = el.value;
      break;
    }
    case 'edInvoice':
      work.invoiceId = el.value;
      break;
    case 'edRecOn':
      work.recurring.enabled = el.checked;
      byId('edRecFields').classList.toggle('hidden', !el.checked);
      break;
    case 'edFreq':
      if (setFrequency(work, el.value)) byId('edNext').value = work.recurring.nextDate;
      break;
    default:
      return;
  }
  updateTotals();
}

function addLine() {
  ed.work.items.push(newLine());
  renderLines();
  updateTotals();
  const i = ed.work.items.length - 1;
  byId(`ln${i}-name`).focus();
}

function removeLine(i) {
  const items = ed.work.items;
  if (!(i >= 0 && i < items.length)) return;
  items.splice(i, 1);
  if (items.length === 0) items.push(newLine());
  renderLines();
  updateTotals();
}

// ---- Item suggestions ----

function closeSuggest() {
  if (ed && ed.suggest) {
    ed.suggest.ul.remove();
    ed.suggest.input.setAttribute('aria-expanded', 'false');
    ed.suggest.input.removeAttribute('aria-activedescendant');
    ed.suggest = null;
  }
}

function openSuggest(input, i) {
  closeSuggest();
  const q = input.value.trim().toLowerCase();
  const items = (Array.isArray(state.db.items) ? state.db.items : [])
    .filter((it) => it && text(it.name).toLowerCase().includes(q))
    .slice(0, SUGGEST_MAX);
  if (items.length === 0) return;
  const ul = document.createElement('ul');
  ul.className = 'suggest';
  ul.id = `ln${i}-suggest`;
  ul.setAttribute('role', 'listbox');
  ul.innerHTML = String(
    html`${items.map(
      (it, n) =>
        html`<li id="ln${i}-opt${n}" role="option" aria-selected="false" data-k="${n}"><span>${it.name}</span><span class="muted">${money(it.rate)}</span></li>`,
    )}`,
  );
  input.insertAdjacentElement('afterend', ul);
  input.setAttribute('aria-controls', ul.id);
  input.setAttribute('aria-expanded', 'true');
  ed.suggest = { ul, i, items, input, at: -1 };
}

// Marks entry `at` (-1: none) as the one Enter takes; the field keeps the focus.
function markSuggestion(at) {
  const sg = ed.suggest;
  sg.at = at;
  sg.ul.querySelectorAll('li').forEach((li, n) => li.setAttribute('aria-selected', String(n === at)));
  if (at >= 0) sg.input.setAttribute('aria-activedescendant', `ln${sg.i}-opt${at}`);
  else sg.input.removeAttribute('aria-activedescendant');
}

// Arrow keys move through the saved items offered under a line's name, Enter takes the
// marked one, Escape closes the list (and only the list).
function onKeyDown(ev) {
  if (!ed || !ed.suggest || ev.target !== ed.suggest.input) return;
  const sg = ed.suggest;
  const last = sg.items.length - 1;
  if (ev.key === 'ArrowDown' || ev.key === 'ArrowUp') {
    ev.preventDefault();
    const step = ev.key === 'ArrowDown' ? 1 : -1;
    markSuggestion(sg.at < 0 ? (step > 0 ? 0 : last) : (sg.at + step + sg.items.length) % sg.items.length);
  } else if (ev.key === 'Enter' && sg.at >= 0) {
    ev.preventDefault();
    pickSuggestion(sg.at);
  } else if (ev.key === 'Escape') {
    ev.stopPropagation();
    closeSuggest();
  }
}

function isNameField(el) {
  return !!(el && el.getAttribute && el.getAttribute('data-lf') === 'name');
}

function onFocusIn(ev) {
  if (ed && isNameField(ev.target)) openSuggest(ev.target, Number(ev.target.getAttribute('data-i')));
}

function onFocusOut(ev) {
  if (!ed || !isNameField(ev.target)) return;
  const field = ev.target;
  const open = ed.suggest;
  setTimeout(() => {
    // Only the list this field opened, and only when the field has not taken the focus back.
    if (ed && ed.suggest && ed.suggest === open && document.activeElement !== field) closeSuggest();
  }, SUGGEST_CLOSE_MS);
}

// A press on an entry is taken on mousedown and its default stopped, so the name field keeps
// the focus until the pick moves it to the quantity.
function onMouseDown(ev) {
  if (!ed || !ed.suggest) return;
  const li = ev.target.closest && ev.target.closest('ul.suggest li[data-k]');
  if (!li) return;
  ev.preventDefault();
  pickSuggestion(Number(li.getAttribute('data-k')));
}

// Fills the line from saved item `k` and moves on to its quantity.
function pickSuggestion(k) {
  const { i, items } = ed.suggest;
  const item = items[k];
  const line = ed.work.items[i];
  if (!item || !line) return;
  fillFromItem(line, item);
  closeSuggest();
  renderLines();
  updateTotals();
  byId(`ln${i}-qty`).focus();
}

// ---- Preview and saving ----

function preview() {
  openModal(
    html`<div class="doc-well" tabindex="0" role="region" aria-label="Preview as printed">${renderDocHTML(ed.work)}</div>
<div class="btns"><button data-act="close">Close</button></div>`,
    { actions: { close: () => closeModal() }, wide: true },
  );
}

// Why a save was refused, in the user's words.
const REFUSED = {
  noClient: () => 'Please choose a client',
  noNumber: () => 'Please enter a number',
  belowApplied: (r) => `${money(r.applied)} of this credit is already applied — remove some of it first`,
  clientHasCredit: () => 'Remove the applied credit before changing the client',
  noDate: () => 'Please enter the date',
  discountPercent: () => 'A discount in percent is from 0 to 100 %',
  tooLarge: () => `An amount is larger than the books can hold: at most ${money(MONEY_LIMIT)}`,
};

function saveDoc(another) {
  if (!ed) return;
  const { k, work } = ed;
  const path = typePath(k);
  const db = state.db;
  // An amount field that cannot be read holds text the working copy does not have.
  const unread = byId('view').querySelector('[aria-invalid="true"]');
  if (unread) {
    unread.focus();
    unread.reportValidity();
    const isRate = unread.id === 'edTax' || unread.getAttribute('data-lf') === 'taxRate';
    if (isRate && !Number.isNaN(readAmount(unread.value))) return toast('Correct the rate before saving — a rate is from 0 to 100 %');
    return toast('Correct the amount that cannot be read before saving');
  }
  let r = storeDocument(db, work, today(), { askNumber: true });
  if (r.error === 'numberTaken') {
    if (!confirm(`${work.number} is already used by another ${docLabel(db, k).toLowerCase()}. Save anyway?`)) return;
    r = storeDocument(db, work, today());
  }
  if (r.error) return toast(REFUSED[r.error](r));
  const { doc, credited } = r;
  save();
  toast(credited ? `${money(credited.amount)} credited against ${credited.number}` : 'Saved');

  // The working copy is now stored; a second press before the screen changes replaces it
  // again instead of adding it twice.
  ed.isNew = false;
  ed.stored = JSON.stringify(work);
  if (another) {
    const target = `#/${path}/new`;
    if (location.hash === target) route();
    else location.hash = target;
  } else {
    location.hash = `#/${path}/${doc.id}`;
  }
}
