// The settings screen: the businesses of the store, the data folder with its sync status, and
// the current business's own settings, each change stored as it is typed. Text and number
// fields never redraw the screen (the field keeps its focus); choices that change how amounts,
// dates and labels read (selects, pictures) redraw it at once.
import { state } from '../../foundation/state.js';
import { html } from '../../foundation/html.js';
import { readAmountField, readRateField, readRateListField, refuse } from '../../foundation/fields.js';
import { mount, route } from '../../foundation/shell.js';
import { readImage, toast } from '../../foundation/browser.js';
import { save } from '../../sync/files.js';
import { checkBic, checkIban } from '../../model/iban.js';
import { hasVatPrefix, vatNumber } from '../../model/einvoice/content.js';
import { renderBizSwitcher } from '../switcher.js';
import { settingsCardsHTML, setPath } from './cards.js';
import { businessActions, businessesCardHTML, showCurrentName } from './businesses.js';
import { syncActions, syncCardHTML } from './datafolder.js';
import { backupActions, backupChange, backupsColumnsHTML, drawBackups } from './backups.js';
import { businessFolderModal } from './bizfolders.js';

// Logos and signatures are kept at most this wide; they print far smaller.
const IMAGE_WIDTH = 600;

// The field that fired, when it edits a setting by path.
function pathField(ev) {
  const el = ev.target;
  return el && el.getAttribute && el.getAttribute('data-path') ? el : null;
}

// A number field with bounds takes only a whole number within them (payment terms of -30 days
// would make every new invoice overdue); the field says why and the setting keeps its value.
function inRange(el, n) {
  if (n === null || !el.hasAttribute('data-min')) return n;
  const min = Number(el.getAttribute('data-min'));
  const max = Number(el.getAttribute('data-max'));
  if (Number.isInteger(n) && n >= min && n <= max) return n;
  const whole = (v) => new Intl.NumberFormat((state.db && state.db.settings.locale) || undefined).format(v);
  refuse(el, `Enter a whole number from ${whole(min)} to ${whole(max)}`);
  return null;
}

// A text a setting cannot do without (the business's name): only spaces are refused.
function requiredValue(el) {
  if (el.value.trim() !== '') {
    el.setCustomValidity('');
    el.removeAttribute('aria-invalid');
    return el.value;
  }
  refuse(el, el.getAttribute('data-required'));
  return null;
}

// A VAT number as typed: its plain form, or why receivers would refuse it (they need the
// country code in front).
function checkVat(typed) {
  const vat = vatNumber(typed);
  if (vat === '' || hasVatPrefix(vat)) return { value: vat };
  return { error: 'A VAT number is its country code followed by the number, as in DE123456789.' };
}

// Each checked field's check: { value } in its plain form, or { error }.
const CHECKS = {
  iban: (typed) => {
    const r = checkIban(typed);
    return r.error ? r : { value: r.iban };
  },
  bic: (typed) => {
    const r = checkBic(typed);
    return r.error ? r : { value: r.bic };
  },
  vat: checkVat,
};

// An IBAN, BIC or VAT number as typed: in its plain form, or null when it cannot be right (the
// field then says why).
function readChecked(el) {
  const r = CHECKS[el.getAttribute('data-check')](el.value);
  if (r.error) {
    el.setCustomValidity(r.error);
    el.setAttribute('aria-invalid', 'true');
    return null;
  }
  el.setCustomValidity('');
  el.removeAttribute('aria-invalid');
  return r.value;
}

// What a field typed into holds, or null when it cannot be read: the field is marked and the
// reason shown under it, and the setting keeps its last value.
function typedValue(el) {
  if (el.type === 'checkbox') return el.checked;
  let value = el.value;
  if (el.hasAttribute('data-num')) value = inRange(el, readAmountField(el));
  else if (el.hasAttribute('data-required')) value = requiredValue(el);
  else if (el.hasAttribute('data-rates')) value = readRateListField(el);
  else if (el.hasAttribute('data-check')) value = readChecked(el);
  else if (el.hasAttribute('data-rate')) {
    const r = readRateField(el);
    // An emptied default rate is no tax, as an emptied amount is 0.
    value = r === null ? null : (r.rate ?? 0);
  }
  const why = document.getElementById(el.id + '-why');
  if (why) why.textContent = el.validationMessage;
  return value;
}

function onInput(ev) {
  const el = pathField(ev);
  // Selects say "input" too; they are stored on "change", with a redraw.
  if (!el || el.tagName === 'SELECT' || !state.db) return;
  const path = el.getAttribute('data-path');
  const value = typedValue(el);
  if (value === null) return;
  setPath(state.db.settings, path, value);
  save();
  if (path === 'business.name') {
    renderBizSwitcher();
    showCurrentName();
  }
}

async function readPicture(key, input) {
  const file = input.files && input.files[0];
  if (!file) return;
  let url;
  try {
    url = await readImage(file, IMAGE_WIDTH);
  } catch {
    toast('Could not read that image');
    input.value = '';
    return;
  }
  state.db.settings[key] = url;
  save();
  route();
}

function onChange(ev) {
  const el = ev.target;
  if (!el || !state.db) return;
  if (backupChange(el)) return;
  const image = el.getAttribute && el.getAttribute('data-image');
  if (image) {
    readPicture(image, el);
    return;
  }
  if (el.tagName !== 'SELECT' || !pathField(ev)) return;
  setPath(state.db.settings, el.getAttribute('data-path'), el.value);
  save();
  route();
}

export function viewSettings() {
  const s = state.db.settings;
  mount(
    html`<div class="page-head"><h1>Settings</h1><span class="hint">Changes save automatically</span></div>
${businessesCardHTML()}
${syncCardHTML(backupsColumnsHTML())}
${settingsCardsHTML(s)}`,
    {
      ...businessActions,
      ...syncActions,
      ...backupActions,
      storeWhere: ({ id }) => businessFolderModal(state.store.businesses.find((b) => b.id === id)),
      removeImage: ({ key }) => {
        if (key !== 'logo' && key !== 'signature') return;
        state.db.settings[key] = '';
        save();
        route();
      },
    },
    { input: onInput, change: onChange },
  );
  drawBackups();
}
