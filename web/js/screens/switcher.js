// Moving between businesses and adding one: the list box at the top of the sidebar, the switch
// itself, and the "Add a business" form. The settings screen offers the same two actions.
import { state } from '../foundation/state.js';
import { html } from '../foundation/html.js';
import { clone } from '../foundation/util.js';
import { toast } from '../foundation/browser.js';
import { normalize } from '../foundation/schema.js';
import { closeModal, openModal, route } from '../foundation/shell.js';
import { bizName, isMissing, useStore } from '../foundation/store.js';
import { save } from '../sync/files.js';
import { requiredText } from '../foundation/fields.js';

const ADD = '__add';

export function renderBizSwitcher() {
  const brand = document.getElementById('brand');
  if (!brand || !state.store) return;
  const current = state.db ? state.db.id : null;
  const options = state.store.businesses.map(
    (b) =>
      html`<option value="${b.id}"${b.id === current ? html` selected` : ''}>${bizName(b)}${
        isMissing(b) ? ' (folder not found)' : ''
      }</option>`,
  );
  const add = html`<option value="${ADD}">+ Add business…</option>`;
  brand.innerHTML = String(html`<select id="bizSel" title="Switch business" aria-label="Switch business">${options}${add}</select>`);
}

// One listener on the brand element survives every redraw of the list box inside it.
export function startBizSwitcher() {
  const brand = document.getElementById('brand');
  brand.addEventListener('change', (ev) => {
    const sel = ev.target;
    if (!sel || sel.id !== 'bizSel') return;
    if (sel.value === ADD) {
      if (state.db) sel.value = state.db.id;
      addBusinessModal();
    } else {
      switchBusiness(sel.value);
    }
  });
}

export function switchBusiness(id) {
  const b = state.store && state.store.businesses.find((x) => x.id === id);
  if (!b) return;
  state.store.settings.activeBusiness = id;
  useStore(state.store);
  save();
  if (location.hash === '#/dashboard') route();
  else location.hash = '#/dashboard';
  toast('Switched to ' + bizName(b));
}

// Preferences carry over; what identifies the old business (its details, logo, signature,
// payment instructions) and its invoice and estimate numbering start fresh.
function copiedSettings(from, fresh) {
  const s = clone(from);
  s.business = fresh.business;
  s.logo = '';
  s.signature = '';
  s.nextInvoiceNumber = 1;
  s.nextEstimateNumber = 1;
  s.paymentInstructions = '';
  return s;
}

export function addBusinessModal() {
  const from = state.db;
  const copy = from
    ? html`<label class="check"><input type="checkbox" name="copy" checked> Copy preferences from <b>${bizName(from)}</b></label>
  <p class="muted">Currency, date format, tax, payment terms, email templates and accent color. Clients, items, logo and invoice
  numbers start fresh.</p>`
    : '';
  openModal(
    html`<h2>Add a business</h2>
<form>
  <label class="field"><span>Business name *</span><input name="name" required autocomplete="off"></label>
  ${copy}
  <div class="modal-actions">
    <button type="button" class="btn" data-act="cancel">Cancel</button>
    <button type="submit" class="btn primary">Add business</button>
  </div>
</form>`,
    {
      actions: { cancel: closeModal },
      submit: (data, form) => {
        if (requiredText(form.elements.name, 'Enter the business name') === null) return;
        const b = normalize(null);
        if (from && data.get('copy')) b.settings = copiedSettings(from.settings, b.settings);
        b.settings.business.name = String(data.get('name') || '').trim();
        state.store.businesses.push(b);
        closeModal();
        switchBusiness(b.id);
        location.hash = '#/settings';
      },
    },
  );
}
