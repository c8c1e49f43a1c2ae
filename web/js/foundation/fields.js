// Amount fields: text inputs that take an amount as the person types it (the business's decimal
// mark or a point, thousands grouped or not) instead of number inputs, which would drop a comma
// and multiply the amount. A field that cannot be read says so at the field and gives no value,
// so nothing is stored from it. Rate fields (rates.js) are read and refused the same way.
import { html } from './html.js';
import { state } from './state.js';
import { readAmount, amountText } from './display.js';
import { readRate, readRateList } from './rates.js';

// The attributes every amount input carries; the value shown in the business's decimal mark.
export function amountAttrs(value) {
  return html`type="text" inputmode="decimal" autocomplete="off" value="${amountText(value)}"`;
}

// A refusal set on a field would keep its form from being sent even after the text is put
// right; the next keystroke in the field takes it away, and the next check sets it again.
export function refuse(input, message) {
  input.setCustomValidity(message);
  input.setAttribute('aria-invalid', 'true');
  input.addEventListener(
    'input',
    () => {
      input.setCustomValidity('');
      input.removeAttribute('aria-invalid');
    },
    { once: true },
  );
}

// The largest amount, quantity or number a field takes: far beyond any real invoice, and small
// enough that every sum of such figures stays exact in cents.
export const AMOUNT_LIMIT = 999999999.99;

const tooLarge = () => {
  const shown = new Intl.NumberFormat(localeNow(), { minimumFractionDigits: 2 }).format(AMOUNT_LIMIT);
  return `That is more than a field takes: at most ${shown}`;
};

function refusal(input) {
  return `“${input.value.trim()}” is not an amount — type it like ${amountText(1234.5)}`;
}

// The field's amount, or null when it cannot be read; then the field is marked and its message
// set (shown at the field when `report` is true, as on a form's submit).
export function readAmountField(input, report = false) {
  const n = readAmount(input.value);
  if (Number.isNaN(n) || Math.abs(n) > AMOUNT_LIMIT) {
    refuse(input, Number.isNaN(n) ? refusal(input) : tooLarge());
    if (report) input.reportValidity();
    return null;
  }
  input.setCustomValidity('');
  input.removeAttribute('aria-invalid');
  return n;
}

function localeNow() {
  return (state.db && state.db.settings && state.db.settings.locale) || undefined;
}

// A rate field's answer (rates.js): the value, or null when the field was refused and says why.
function answered(input, answer, value, report) {
  if (answer.error) {
    refuse(input, answer.error);
    if (report) input.reportValidity();
    return null;
  }
  input.setCustomValidity('');
  input.removeAttribute('aria-invalid');
  return value;
}

// A rate field: { rate } with the rate from 0 to 100 %, or rate null when left empty; null when
// refused.
export function readRateField(input, report = false) {
  const r = readRate(input.value, localeNow());
  return answered(input, r, { rate: r.rate }, report);
}

// A field listing rates: the rates, or null when one of them is refused.
export function readRateListField(input, report = false) {
  const r = readRateList(input.value, localeNow());
  return answered(input, r, r.rates, report);
}

// The field's text without surrounding spaces, or null when nothing is left: a name of only
// spaces would give a blank row. The field then says so.
export function requiredText(input, message = 'Enter a name') {
  const t = input.value.trim();
  if (!t) {
    refuse(input, message);
    input.reportValidity();
    return null;
  }
  input.setCustomValidity('');
  return t;
}
