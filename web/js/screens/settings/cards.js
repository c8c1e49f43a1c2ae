// The settings cards of the current business: what each field edits, and the markup of the nine
// cards (Business, Electronic invoices, Branding, Invoice defaults, Tax, Getting paid, Credit
// note defaults, Estimate defaults, Email templates). Fields name the setting they edit with a
// dotted path (data-path); the screen stores what is typed there. Pure markup of the active
// business's settings, tested in Node.
import { html } from '../../foundation/html.js';
import { text, today } from '../../foundation/util.js';
import { money, fdate } from '../../foundation/display.js';
import { amountAttrs } from '../../foundation/fields.js';
import { fieldsOf } from '../../foundation/records.js';
import { rateText, rateListText } from '../../foundation/rates.js';
import { untaxedName } from '../../model/figures.js';
import { countryOptions, schemeOptions } from '../einvoiceChoices.js';

export const CURRENCIES = [
  'USD', 'EUR', 'GBP', 'CAD', 'AUD', 'NZD', 'CHF', 'JPY', 'INR', 'SGD', 'HKD', 'SEK', 'NOK', 'DKK', 'ZAR', 'MXN',
  'BRL', 'AED', 'NGN', 'KES', 'GHS', 'PHP', 'THB', 'IDR', 'MYR', 'PLN', 'CZK', 'ILS', 'TRY', 'JMD', 'TTD',
];

export const LOCALES = [
  ['en-US', 'English (US)'],
  ['en-GB', 'English (UK)'],
  ['en-CA', 'English (Canada)'],
  ['en-AU', 'English (Australia)'],
  ['en-IN', 'English (India)'],
  ['en-ZA', 'English (South Africa)'],
  ['fr-FR', 'Français'],
  ['de-DE', 'Deutsch'],
  ['es-ES', 'Español'],
  ['nl-NL', 'Nederlands'],
  ['it-IT', 'Italiano'],
  ['pt-BR', 'Português (BR)'],
];

const ESTIMATE_LABELS = ['Estimate', 'Quote', 'Proposal'];

// Settings keep only plain records, so a path step never needs to climb a prototype.
const own = (o, k) => o !== null && typeof o === 'object' && Object.hasOwn(o, k);

export function getPath(obj, path) {
  let v = obj;
  for (const k of String(path).split('.')) {
    if (!own(v, k)) return undefined;
    v = v[k];
  }
  return v;
}

export function setPath(obj, path, value) {
  const keys = String(path).split('.');
  const last = keys.pop();
  let o = obj;
  for (const k of keys) o = o[k];
  o[last] = value;
}

// ---- Fields ----

const text1 = (path, label, more = {}) => ({ path, label, kind: 'text', ...more });
const number = (path, label, more = {}) => ({ path, label, kind: 'number', ...more });
const area = (path, label, rows, more = {}) => ({ path, label, kind: 'area', rows, ...more });

function controlId(path) {
  return 'set-' + path.replace(/\./g, '-');
}

// A setting the business has not set yet reads as its default: files written before a setting
// existed do not hold its key.
function settingOf(s, path) {
  const v = getPath(s, path);
  if (v !== undefined || path.includes('.')) return v;
  const f = fieldsOf('settings').find((x) => x.name === path);
  if (!f) return undefined;
  return typeof f.def === 'function' ? f.def({}, s) : f.def;
}

// Where a field that reads what is typed says why it refused it (see settings.js).
function whyHTML(id) {
  return html`<div class="hint red" id="${id}-why" aria-live="polite"></div>`;
}

// One labelled control holding the current value. Selects and check boxes redraw the screen or
// store at once when changed; the others store what is typed as it is typed (see settings.js).
function field(s, f) {
  const id = controlId(f.path);
  const v = settingOf(s, f.path);
  const value = v === undefined || v === null ? '' : String(v);
  const locale = s.locale || undefined;
  let control;
  let why = '';
  if (f.kind === 'checked') {
    // Checked as typed (an IBAN, a BIC, a VAT number): the reason shows under the field.
    control = html`<input id="${id}" type="text" autocomplete="off" spellcheck="false" value="${value}" data-path="${f.path}" data-check="${f.check}" aria-describedby="${id}-why">`;
    why = whyHTML(id);
  } else if (f.kind === 'rate' || f.kind === 'rates') {
    const shown = f.kind === 'rate' ? (value === '' ? '' : rateText(v, locale)) : rateListText(v, locale);
    const mark = f.kind === 'rate' ? html`data-rate="1"` : html`data-rates="1"`;
    control = html`<input id="${id}" type="text" inputmode="decimal" autocomplete="off" value="${shown}" data-path="${f.path}" ${mark} aria-describedby="${id}-why">`;
    why = whyHTML(id);
  } else if (f.kind === 'flag') {
    control = html`<label class="check"><input id="${id}" type="checkbox" data-path="${f.path}" data-flag="1"${
      v === true ? html` checked` : ''
    }> ${f.text}</label>`;
  } else if (f.kind === 'area') {
    control = html`<textarea id="${id}" data-path="${f.path}" rows="${f.rows}">${value}</textarea>`;
  } else if (f.kind === 'select') {
    // A list that needs more than plain options (groups, a stored value it lacks) brings its own.
    const opts = f.choices
      ? f.choices(value)
      : f.options.map(([val, label]) => html`<option value="${val}"${val === value ? html` selected` : ''}>${label}</option>`);
    control = html`<select id="${id}" data-path="${f.path}">${opts}</select>`;
  } else if (f.kind === 'number') {
    // A count of days or digits, or a next number: whole, within what makes sense.
    const range = f.min !== undefined ? html` data-min="${f.min}" data-max="${f.max}"` : '';
    control = html`<input id="${id}" ${amountAttrs(value)} data-path="${f.path}" data-num="1"${range} aria-describedby="${id}-why">`;
    why = whyHTML(id);
  } else {
    const ph = f.placeholder ? html` placeholder="${f.placeholder}"` : '';
    const req = f.required ? html` data-required="${f.required}" aria-describedby="${id}-why"` : '';
    control = html`<input id="${id}" type="${f.kind === 'color' ? 'color' : 'text'}" data-path="${f.path}" value="${value}"${ph}${req}>`;
    if (f.required) why = whyHTML(id);
  }
  const hint = f.hint ? html`<div class="hint">${f.hint}</div>` : '';
  return html`<div class="field"><label class="cap" for="${id}">${f.label}</label>${control}${why}${hint}</div>`;
}

// A table row of fields: one field alone, or several side by side.
function rows(s, list) {
  return list.map((r) => (r.length === 1 ? field(s, r[0]) : html`<div class="row">${r.map((f) => field(s, f))}</div>`));
}

function card(title, body) {
  return html`<div class="card settings-card"><h2>${title}</h2>${body}</div>`;
}

// ---- Branding ----

const IMAGES = { logo: 'Logo', signature: 'Signature image (optional)' };

function imageField(s, key) {
  const id = controlId(key);
  const src = text(s[key]);
  // Only pictures the screen stored itself are shown; anything else would load from elsewhere.
  const shown = src.startsWith('data:image/');
  const preview = shown ? html`<img class="set-preview" src="${src}" alt="">` : '';
  const remove = src
    ? html`<button type="button" class="small danger" data-act="removeImage" data-key="${key}">Remove</button>`
    : '';
  return html`<div class="field"><label class="cap" for="${id}">${IMAGES[key]}</label>${preview}
<div class="set-image"><input id="${id}" type="file" accept="image/*" data-image="${key}">${remove}</div></div>`;
}

// 1234.5 and today, in the business's currency and locale.
export function previewLine() {
  return 'Preview: ' + money(1234.5) + ' · ' + fdate(today());
}

function brandingCard(s) {
  const currencies = CURRENCIES.map((c) => [c, c]);
  return card(
    'Branding',
    html`${imageField(s, 'logo')}${imageField(s, 'signature')}
${field(s, { path: 'accentColor', label: 'Accent color', kind: 'color' })}
<div class="row">${field(s, { path: 'currency', label: 'Currency', kind: 'select', options: currencies })}${field(s, {
      path: 'locale',
      label: 'Number & date format',
      kind: 'select',
      options: LOCALES,
    })}</div>
<div class="hint" id="setPreview">${previewLine()}</div>`,
  );
}

// ---- Tax ----

// What an untaxed line can be, in the order offered. Reverse charge belongs to a client, not to
// a line, so it is not among them.
const UNTAXED_CHOICES = ['zero', 'exempt', 'outside'].map((c) => [c, untaxedName(c)]);

function taxCard(s) {
  const example = rateListText([19, 7], s.locale || undefined);
  return card(
    'Tax',
    rows(s, [
      [text1('taxLabel', 'Tax name', { placeholder: 'Tax, VAT, GST…' }), { path: 'taxRate', label: 'Default tax rate %', kind: 'rate' }],
      [
        {
          path: 'taxRates',
          label: 'Rates you use (%)',
          kind: 'rates',
          hint: `Offered for each line of a document; separate them like this: ${example}`,
        },
      ],
      [{ path: 'untaxedCategory', label: 'Lines without tax are', kind: 'select', options: UNTAXED_CHOICES }],
      [
        text1('exemptReason', 'Exemption reason', {
          hint: 'Printed on documents with exempt lines: the rule that exempts them',
        }),
      ],
      [{ path: 'taxShipping', label: 'Shipping', kind: 'flag', text: "Tax shipping at the document's rate" }],
    ]),
  );
}

// ---- Getting paid ----

const REFERENCES = [
  ['text', 'The invoice number'],
  ['rf', 'A structured creditor reference (RF…) made from the invoice number'],
];

function paymentCard(s) {
  return card(
    'Getting paid',
    rows(s, [
      [
        { path: 'iban', label: 'IBAN', kind: 'checked', check: 'iban' },
        { path: 'bic', label: 'BIC (optional)', kind: 'checked', check: 'bic' },
      ],
      [
        {
          path: 'paymentQr',
          label: 'Payment QR code',
          kind: 'flag',
          text: 'Print a payment QR code on invoices',
          hint: 'On invoices in euros with a balance due: the customer’s banking app fills in the transfer from it.',
        },
      ],
      [{ path: 'paymentReference', label: 'The transfer’s reference', kind: 'select', options: REFERENCES }],
      [{ path: 'statementQr', label: 'Statements', kind: 'flag', text: 'Also print one on statements, for the balance due' }],
    ]),
  );
}

// ---- Electronic invoices ----

// What a customer's system reads from an electronic invoice instead of the printed address.
function einvoiceCard(s) {
  return card(
    'Electronic invoices',
    html`<p class="hint einv-intro">Only for electronic invoices (XRechnung, Peppol), which a customer's system reads without
retyping. Your documents still print the address given under Business.</p>${rows(s, [
      [text1('business.street', 'Street and number')],
      [text1('business.postcode', 'Postcode'), text1('business.city', 'City')],
      [
        { path: 'business.country', label: 'Country', kind: 'select', choices: countryOptions },
        { path: 'business.vatId', label: 'VAT number', kind: 'checked', check: 'vat', hint: 'With its country code' },
      ],
      [text1('business.contactName', 'Contact person', { hint: 'Who answers questions about an invoice' })],
      [
        text1('business.endpointId', 'Electronic invoicing ID', {
          hint: 'Where electronic invoices reach you, such as your Peppol ID',
        }),
        { path: 'business.endpointScheme', label: 'Type of ID', kind: 'select', choices: schemeOptions },
      ],
    ])}`,
  );
}

// ---- The nine cards ----

export function settingsCardsHTML(s) {
  const prefix = text(s.invoicePrefix);
  const business = card(
    'Business',
    rows(s, [
      [text1('business.name', 'Business name', { required: 'Enter the business’s name: the switcher and every document show it' })],
      [text1('business.email', 'Email'), text1('business.phone', 'Phone')],
      [area('business.address', 'Address', 3)],
      [text1('business.website', 'Website'), text1('business.taxId', 'Tax ID / VAT / EIN')],
    ]),
  );
  const invoices = card(
    'Invoice defaults',
    rows(s, [
      [text1('invoicePrefix', 'Invoice prefix'), number('nextInvoiceNumber', 'Next invoice number', { min: 0, max: 999999999 })],
      [number('paymentTerms', 'Default payment terms (days)', { min: 0, max: 3650 })],
      [
        area('paymentInstructions', 'Payment instructions (shown on invoices)', 3, {
          hint: 'e.g. bank details, PayPal/Venmo/Zelle handle, or a payment link',
        }),
      ],
      [area('defaultNotes', 'Default notes', 2)],
      [area('defaultTerms', 'Default terms & conditions', 2)],
    ]),
  );
  const credits = card(
    'Credit note defaults',
    rows(s, [
      [text1('creditPrefix', 'Prefix'), number('nextCreditNumber', 'Next number', { min: 0, max: 999999999 })],
      [
        number('numberDigits', 'Digits in document numbers', {
          min: 1,
          max: 12,
          hint: `e.g. 4 gives ${prefix}0001, 5 gives ${prefix}00001`,
        }),
      ],
    ]),
  );
  const estimates = card(
    'Estimate defaults',
    rows(s, [
      [{ path: 'estimateLabel', label: 'Call them', kind: 'select', options: ESTIMATE_LABELS.map((l) => [l, l]) }],
      [text1('estimatePrefix', 'Prefix'), number('nextEstimateNumber', 'Next number', { min: 0, max: 999999999 })],
      [number('estimateValidDays', 'Valid for (days)', { min: 0, max: 3650 })],
    ]),
  );
  const email = card(
    'Email templates',
    html`${rows(s, [
      [text1('emailSubject', 'Subject')],
      [area('emailBody', 'Message', 6)],
      [text1('reminderSubject', 'Overdue reminder subject')],
      [area('reminderBody', 'Overdue reminder message', 5)],
      [text1('statementSubject', 'Client statement subject')],
      [
        area('statementBody', 'Client statement message', 7, {
          hint: 'Also: {period} statement period · {status} account status · {overdue} amount overdue · {outstanding} list of unpaid invoices',
        }),
      ],
    ])}<div class="hint">Placeholders: {client} {number} {total} {balance} {due} {business} {doctype} {date}</div>`,
  );
  return html`<div class="grid2 settings-grid">${business}${einvoiceCard(s)}${brandingCard(s)}${invoices}${taxCard(s)}${paymentCard(s)}${credits}${estimates}${email}</div>`;
}
