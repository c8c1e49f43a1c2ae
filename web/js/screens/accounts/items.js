// Saved items: the products and services billed often, offered by name in the editor's lines.
// The item form and the items list with editing by row and deletion.
import { state } from '../../foundation/state.js';
import { html } from '../../foundation/html.js';
import { mount, openModal, closeModal, route } from '../../foundation/shell.js';
import { amountAttrs, readAmountField, requiredText } from '../../foundation/fields.js';
import { money } from '../../foundation/display.js';
import { toast } from '../../foundation/browser.js';
import { save } from '../../sync/files.js';
import { items, saveItem, deleteItem } from '../../model/accounts.js';

// Opens the item form; `it` is the item to edit, or nothing for a new one.
export function itemModal(it) {
  const v = (k) => (it && it[k] != null ? it[k] : '');
  // Only false means not taxable: a new item, and one stored without the key, start ticked.
  const taxable = !(it && it.taxable === false);
  openModal(
    html`<form>
  <h2>${it ? 'Edit item' : 'New item'}</h2>
  <label class="field"><span>Name *</span><input name="name" required value="${v('name')}"></label>
  <label class="field"><span>Description</span><textarea name="description" rows="3">${v('description')}</textarea></label>
  <div class="row">
    <label class="field"><span>Rate / price</span><input name="rate" ${amountAttrs(v('rate'))}></label>
    <label class="field"><span>Unit (optional)</span><input name="unit" placeholder="hour, day, piece…" value="${v('unit')}"></label>
  </div>
  <label class="check"><input type="checkbox" name="taxable"${taxable ? html` checked` : ''}> Taxable</label>
  <div class="btns"><button type="button" data-act="cancel">Cancel</button><button type="submit" class="primary">Save item</button></div>
</form>`,
    {
      actions: { cancel: () => closeModal() },
      submit: (data, form) => {
        if (requiredText(form.elements.name) === null) return;
        const rate = readAmountField(form.elements.rate, true);
        if (rate === null) return;
        const values = {
          name: String(data.get('name') ?? '').trim(),
          description: String(data.get('description') ?? '').trim(),
          rate,
          unit: String(data.get('unit') ?? '').trim(),
          taxable: data.get('taxable') !== null,
        };
        saveItem(state.db, it, values);
        save();
        closeModal();
        toast('Item saved');
        route();
      },
    },
  );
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
    }</td><td class="num">${money(it.rate)}${it.unit ? html` <span class="hint">/ ${it.unit}</span>` : ''}</td><td>${
      it.taxable === false ? 'No' : 'Yes'
    }</td><td class="right"><button class="link danger small" data-act="del" data-id="${it.id}">Delete</button></td></tr>`,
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
