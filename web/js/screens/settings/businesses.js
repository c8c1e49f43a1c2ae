// The "Your businesses" card of the settings screen: every business of the store with where it
// is kept, switching and adding, and deleting the current one (a typed-name confirmation when
// it holds work).
import { state } from '../../foundation/state.js';
import { html } from '../../foundation/html.js';
import { openModal, closeModal } from '../../foundation/shell.js';
import { toast } from '../../foundation/browser.js';
import { plural } from '../../foundation/display.js';
import { bizName, describeLocation, isMissing } from '../../foundation/store.js';
import { deleteBusiness as deleteKept } from '../../sync/files.js';
import { addBusinessModal, switchBusiness } from '../switcher.js';

const count = (list) => (Array.isArray(list) ? list.length : 0);

// Elements showing the current business's name carry data-name-of, so typing the name can
// update them without a redraw.
function nameOf(b) {
  return html`<b data-name-of="${b.id}">${bizName(b)}</b>`;
}

function row(b, currentId, locs) {
  const missing = isMissing(b);
  const sub = missing
    ? 'Folder not found on this computer'
    : plural(count(b.invoices), 'invoice') + ' · ' + plural(count(b.clients), 'client');
  let where;
  if (Object.hasOwn(locs, b.id)) {
    const text = describeLocation(locs[b.id]);
    where = missing ? html`<span class="badge missing">${text}</span>` : html`<span class="path">${text}</span>`;
  } else {
    where = html`<span class="muted">Main data folder</span>`;
  }
  where = html`${where}<div><button type="button" class="small link" data-act="storeWhere" data-id="${b.id}">Change where it's stored…</button></div>`;
  const end =
    b.id === currentId
      ? html`<span class="badge current">Current</span>`
      : html`<button type="button" class="small" data-act="switchTo" data-id="${b.id}">Switch to</button>`;
  return html`<tr><td>${nameOf(b)}<div class="hint">${sub}</div></td><td>${where}</td><td class="right">${end}</td></tr>`;
}

export function businessesCardHTML() {
  const db = state.db;
  const list = state.store.businesses;
  // Read without creating: an empty `locations` added by a draw would count as a change.
  const stored = state.store.settings.locations;
  const locs = stored && typeof stored === 'object' ? stored : {};
  const del =
    list.length > 1 && db
      ? html`<button type="button" class="small danger" data-act="deleteBusiness">Delete ${bizName(db)}…</button>`
      : '';
  return html`<div class="card"><h2>Your businesses</h2>
<p class="muted">Each business has its own clients, items, invoices, estimates, numbering and branding. The settings below are for ${
    db ? nameOf(db) : ''
  }.</p>
<div class="table-wrap"><table class="list biz-list"><tbody>${list.map((b) => row(b, db && db.id, locs))}</tbody></table></div>
<div class="btns set-biz-btns"><button type="button" class="small primary" data-act="addBusiness">+ Add business</button>${del}</div>
</div>`;
}

// Updates every shown name of the current business after its name field changed.
export function showCurrentName() {
  const db = state.db;
  if (!db) return;
  for (const el of document.querySelectorAll('[data-name-of]')) {
    if (el.getAttribute('data-name-of') === db.id) el.textContent = bizName(db);
  }
}

// The business goes only once a copy of it is kept: the dialog promises one.
let removing = false;
async function remove(b) {
  if (removing) return;
  removing = true;
  let r;
  try {
    r = await deleteKept(b.id);
  } finally {
    removing = false;
  }
  if (r.error) {
    toast(`Could not keep a backup of ${bizName(b)} first, so nothing was deleted: ${r.error}`, { warning: true });
    return;
  }
  closeModal();
  const first = state.store.businesses[0];
  if (first) switchBusiness(first.id);
}

// Deleting a business that holds work asks for its name typed out: surrounding spaces are
// forgiven, other capitals are not.
export function deleteBusiness() {
  const b = state.db;
  if (!b || state.store.businesses.length < 2) return;
  const name = bizName(b);
  const [inv, est, cli] = [count(b.invoices), count(b.estimates), count(b.clients)];
  if (inv + est + cli === 0) {
    if (confirm(`Delete ${name}?`)) remove(b);
    return;
  }
  openModal(
    html`<h2>Delete ${name}?</h2>
<form>
  <p>This permanently removes its ${inv} invoice(s), ${est} estimate(s), ${cli} client(s) and saved items. A copy stays in today's backup in the data folder.</p>
  <label class="field"><span>Type the business name to confirm</span><input name="confirm" autocomplete="off" placeholder="${name}"></label>
  <div class="modal-actions">
    <button type="button" data-act="cancel">Cancel</button>
    <button type="submit" class="danger">Delete business</button>
  </div>
</form>`,
    {
      actions: { cancel: closeModal },
      submit: (data) => {
        if (String(data.get('confirm') ?? '').trim() === name) remove(b);
        else toast('Name did not match — nothing was deleted');
      },
    },
  );
}

export const businessActions = {
  switchTo: ({ id }) => switchBusiness(id),
  addBusiness: () => addBusinessModal(),
  deleteBusiness: () => deleteBusiness(),
};
