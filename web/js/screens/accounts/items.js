// Saved items: the products and services billed often, offered by name in the editor's lines.
// The item form and the items list with editing by row and deletion. An item may carry a tax
// rate of its own (taxable) or the kind of untaxed line it is (not taxable), which the lines it
// fills take on.
import { state } from '../../foundation/state.js';
import { html } from '../../foundation/html.js';
import { mount, openModal, closeModal, route } from '../../foundation/shell.js';
import { amountAttrs, readAmountField, readRateField, requiredText } from '../../foundation/fields.js';
import { money, amountText } from '../../foundation/display.js';
import { ownRate } from '../../model/totals.js';
import { untaxedName, usualUntaxed } from '../../model/figures.js';
import { toast } from '../../foundation/browser.js';
import { save } from '../../sync/files.js';
import { items, saveItem, deleteItem } from '../../model/accounts.js';
import { unitCode } from '../../model/einvoice/index.js';
import { statedUnitCode } from '../../model/einvoice/units.js';
import { UNIT_CHOICES, optionsHTML } from '../einvoiceChoices.js';

const CATEGORIES = ['zero', 'exempt', 'outside'];

// The kinds an untaxed item can be: the business's usual kind first, named, then each kind.
function categoryOptions(current) {
  const usual = untaxedName(usualUntaxed(state.db.settings));
  const opts = [['', `As usual for this business (${usual.toLowerCase()})`], ...CATEGORIES.map((c) => [c, untaxedName(c)])];
  return opts.map(([v, label]) => html`<option value="${v}"${v === current ? html` selected` : ''}>${label}</option>`);
}

// The rates the business uses, offered as the rate field is typed in.
function rateChoices() {
  const rates = Array.isArray(state.db.settings.taxRates) ? state.db.settings.taxRates : [];
  return rates.map((r) => html`<option value="${amountText(r)}"></option>`);
}

// What the Taxable column says: yes or no, with the item's own rate or kind when it has one.
function taxShown(it) {
  if (it.taxable === false) return UNTAXED_KINDS.has(it.taxCategory) ? `No (${untaxedName(it.taxCategory).toLowerCase()})` : 'No';
  const rate = ownRate(it);
  return rate === null ? 'Yes' : `Yes (${amountText(rate)}%)`;
}

const UNTAXED_KINDS = new Set(CATEGORIES);

// Keys an item stored before items had tax fields does not hold are written only once they say
// something, so such items keep their bytes.
function taxValues(it, taxable, rate, category) {
  const held = (k) => !!it && Object.hasOwn(it, k);
  const out = {};
  // A rate only matters on a taxable item, a kind only on an untaxed one; the other is cleared.
  const ownRateNow = taxable ? rate : null;
  const kindNow = taxable ? '' : category;
  if (ownRateNow !== null || held('taxRate')) out.taxRate = ownRateNow;
  if (kindNow !== '' || held('taxCategory')) out.taxCategory = kindNow;
  return out;
}

// The unit code the form shows: the item's own, else the one its unit text is read as.
export function shownUnitCode(it) {
  return statedUnitCode(it) || unitCode(it);
}

// The unit code to store for item `it` (nothing: a new item) with unit text `unit` and code
// `chosen` in the form. A code the unit text is read as anyway is not written to an item that
// never held one, so such items keep their bytes and go on following their unit text.
export function unitCodeValue(it, unit, chosen) {
  const held = !!it && Object.hasOwn(it, 'unitCode');
  return held || chosen !== unitCode({ unit }) ? { unitCode: chosen } : {};
}

const unitOptions = (current) => optionsHTML(UNIT_CHOICES.map(([code, name]) => [code, `${name} (${code})`]), current);

// Opens the item form; `it` is the item to edit, or nothing for a new one.
export function itemModal(it) {
  const v = (k) => (it && it[k] != null ? it[k] : '');
  // Only false means not taxable: a new item, and one stored without the key, start ticked.
  const taxable = !(it && it.taxable === false);
  const rate = it ? ownRate(it) : null;
  const category = it && UNTAXED_KINDS.has(it.taxCategory) ? it.taxCategory : '';
  openModal(
    html`<form>
  <h2>${it ? 'Edit item' : 'New item'}</h2>
  <label class="field"><span>Name *</span><input name="name" required value="${v('name')}"></label>
  <label class="field"><span>Description</span><textarea name="description" rows="3">${v('description')}</textarea></label>
  <div class="row">
    <label class="field"><span>Rate / price</span><input name="rate" ${amountAttrs(v('rate'))}></label>
    <label class="field"><span>Unit (optional)</span><input name="unit" placeholder="hour, day, piece…" value="${v('unit')}"></label>
  </div>
  <div class="field"><label class="cap" for="itemUnitCode">Unit code (e-invoices)</label><select id="itemUnitCode" name="unitCode" aria-describedby="itemUnitCodeHint">${unitOptions(
    shownUnitCode(it),
  )}</select><div class="hint" id="itemUnitCodeHint">How electronic invoices name the unit; it follows the unit above until you choose one.</div></div>
  <div class="field"><label class="check"><input type="checkbox" name="taxable"${taxable ? html` checked` : ''}> Taxable</label></div>
  <div class="field item-tax${taxable ? '' : ' hidden'}"><label class="cap" for="itemTaxRate">Tax rate %</label><input id="itemTaxRate" name="taxRate" type="text" inputmode="decimal" autocomplete="off" list="itemRates" aria-describedby="itemTaxRateHint" value="${
    rate === null ? '' : amountText(rate)
  }"><datalist id="itemRates">${rateChoices()}</datalist><div class="hint" id="itemTaxRateHint">Leave empty to use the document's rate</div></div>
  <label class="field item-tax${taxable ? ' hidden' : ''}"><span>Kind of untaxed line</span><select name="taxCategory">${categoryOptions(category)}</select></label>
  <div class="btns"><button type="button" data-act="cancel">Cancel</button><button type="submit" class="primary">Save item</button></div>
</form>`,
    {
      actions: { cancel: () => closeModal() },
      submit: (data, form) => {
        if (requiredText(form.elements.name) === null) return;
        const price = readAmountField(form.elements.rate, true);
        if (price === null) return;
        const isTaxable = data.get('taxable') !== null;
        // A rate typed while the item is not taxable is not kept, so it is not checked either.
        const own = isTaxable ? readRateField(form.elements.taxRate, true) : { rate: null };
        if (own === null) return;
        const values = {
          name: String(data.get('name') ?? '').trim(),
          description: String(data.get('description') ?? '').trim(),
          rate: price,
          unit: String(data.get('unit') ?? '').trim(),
          taxable: isTaxable,
          ...taxValues(it, isTaxable, own.rate, String(data.get('taxCategory') ?? '')),
        };
        Object.assign(values, unitCodeValue(it, values.unit, String(data.get('unitCode') ?? '')));
        saveItem(state.db, it, values);
        save();
        closeModal();
        toast('Item saved');
        route();
      },
    },
  );
  // The rate field shows while the item is taxable, the kind of untaxed line while it is not.
  const form = document.querySelector('#modalCard form');
  const [rateField, kindField] = form.querySelectorAll('.item-tax');
  // Until a code is chosen, the code follows the unit as it is typed.
  let codeChosen = !!statedUnitCode(it);
  form.elements.unitCode.addEventListener('change', () => {
    codeChosen = true;
  });
  form.elements.unit.addEventListener('input', () => {
    if (!codeChosen) form.elements.unitCode.value = unitCode({ unit: form.elements.unit.value });
  });
  form.elements.taxable.addEventListener('change', () => {
    const on = form.elements.taxable.checked;
    rateField.classList.toggle('hidden', !on);
    kindField.classList.toggle('hidden', on);
    // A refused rate is no longer sent once the item is untaxed; it must not hold the form.
    if (!on) form.elements.taxRate.setCustomValidity('');
  });
}

export function viewItems() {
  const coll = new Intl.Collator();
  const list = items(state.db)
    .filter(Boolean)
    .slice()
    .sort((a, b) => coll.compare(String(a.name ?? ''), String(b.name ?? '')));
  const byId = new Map(list.map((it) => [it.id, it]));
  const rows = list.map(
    (it) => html`<tr class="click" tabindex="0" data-act="edit" data-id="${it.id}"><td><b>${it.name}</b></td><td class="muted">${
      it.description
    }</td><td class="num">${money(it.rate)}${it.unit ? html` <span class="hint">/ ${it.unit}</span>` : ''}</td><td>${taxShown(it)}</td><td class="right"><button class="link danger small" data-act="del" data-id="${it.id}">Delete</button></td></tr>`,
  );
  mount(
    html`<div class="page-head"><h1>Items &amp; services</h1><span class="spacer"></span>
<button class="primary" data-act="new">+ New item</button></div>
<div class="card">${
      list.length
        ? html`<table class="list"><thead><tr><th>Name</th><th>Description</th><th class="num">Rate</th><th>Taxable</th><th></th></tr></thead><tbody>${rows}</tbody></table>`
        : html`<div class="empty">Save the products and services you bill often, then pick them when creating invoices.</div>`
    }</div>`,
    {
      new: () => itemModal(),
      edit: ({ id }) => {
        const it = byId.get(id);
        if (it) itemModal(it);
      },
      // The button's own action is found first, so deleting never also opens the form.
      del: ({ id }) => {
        const it = byId.get(id);
        if (!it || !confirm(`Delete ${it.name}?`)) return;
        deleteItem(state.db, it.id);
        save();
        route();
      },
    },
  );
}
