// Display formats of the active business: money in its currency and locale, quantities and
// dates in its locale; and dates in a locale given (fmtDate, monthName) for charts and captions. Formatters are costly to build and lists format thousands of figures per draw, so
// each locale and currency pair is built once.
import { state } from './state.js';
import { num, text, isDate, parseDate, parseAmount, separatorsOf } from './util.js';

function currentSettings() {
  return (state.db && state.db.settings) || {};
}

// What money and fdate take from the business: figures drawn under another key are drawn again.
export function formatKey() {
  const s = currentSettings();
  return String(s.locale || '') + '|' + String(s.currency || '');
}

// A refused pair is remembered as null.
const numberFormats = new Map();
const dateFormats = new Map();

function cachedFormat(cache, key, make) {
  if (!cache.has(key)) {
    let f = null;
    try {
      f = make();
    } catch {
      f = null;
    }
    cache.set(key, f);
  }
  return cache.get(key);
}

// Whatever rounds to no cents shows as zero: a figure a hair below zero (a sum of cents in
// floating point) must not read "-$0.00".
export function money(n) {
  const s = currentSettings();
  let amount = num(n);
  if (Math.abs(amount) < 0.005) amount = 0;
  const locale = s.locale || undefined;
  const currency = s.currency || 'USD';
  const f = cachedFormat(
    numberFormats,
    (locale || '') + '|' + currency,
    () => new Intl.NumberFormat(locale, { style: 'currency', currency }),
  );
  if (f) {
    try {
      return f.format(amount);
    } catch {
      // fall through to the plain form
    }
  }
  return (s.currency || '') + ' ' + amount.toFixed(2);
}

// A quantity in the business's number format with every decimal it has ("2,5" in de-DE,
// "0.125" in en-US, "3" for a whole one): a quantity is what was sold, so it is never rounded
// to a fixed number of places the way money is. Intl gives the shortest text that reads back
// as the same number, so a typed 2.5 never shows float noise.
const qtyFormats = new Map();

export function qtyText(n) {
  const locale = currentSettings().locale || undefined;
  const v = num(n) || 0; // -0 reads as 0
  const f = cachedFormat(qtyFormats, locale || '', () => new Intl.NumberFormat(locale, { maximumFractionDigits: 20 }));
  if (f) {
    try {
      return f.format(v);
    } catch {
      // fall through to the plain form
    }
  }
  return String(v);
}

// Dates as shown, by locale and stored text: a list draws hundreds of rows with two dates each,
// mostly the same few hundred days, and turning a stored date into a Date to format it is what
// costs. Emptied when it grows large, so it never holds more than a few thousand.
const shownDates = new Map();

export function fdate(s) {
  if (!s) return '';
  const locale = currentSettings().locale || undefined;
  const key = (locale || '') + '|' + s;
  let out = shownDates.get(key);
  if (out === undefined) {
    if (shownDates.size >= 5000) shownDates.clear();
    out = formatDate(s, locale);
    shownDates.set(key, out);
  }
  return out;
}

function formatDate(s, locale) {
  const f = cachedFormat(
    dateFormats,
    locale || '',
    () => new Intl.DateTimeFormat(locale, { dateStyle: 'medium' }),
  );
  if (!f) return s;
  try {
    return f.format(parseDate(s)); // an invalid date throws here
  } catch {
    return s;
  }
}

// A typed amount read in the business's locale: a number, or NaN when it cannot be read.
export function readAmount(value) {
  return parseAmount(value, currentSettings().locale);
}

// A stored amount as an amount field shows it: the business's decimal mark, no grouping, so
// that reading it back gives the same number.
export function amountText(n) {
  if (n === '' || n === null || n === undefined) return '';
  const v = num(n);
  return String(v).replace('.', separatorsOf(currentSettings().locale).decimal);
}

// A timestamp as medium date and short time in the business's locale; text that is no
// readable time comes back as it was.
export function fdatetime(iso) {
  const locale = currentSettings().locale || undefined;
  try {
    return new Intl.DateTimeFormat(locale, { dateStyle: 'medium', timeStyle: 'short' }).format(new Date(iso));
  } catch {
    return String(iso ?? '');
  }
}

// Formatters are costly to build and a long chart formats hundreds of labels.
const chartFormats = new Map();

// The ISO date in the locale with the given options; the ISO date itself when the locale or
// the date is refused.
export function fmtDate(iso, locale, opts) {
  const key = (locale || '') + '|' + JSON.stringify(opts);
  if (!chartFormats.has(key)) {
    let f = null;
    try {
      f = new Intl.DateTimeFormat(locale || undefined, opts);
    } catch {
      f = null;
    }
    chartFormats.set(key, f);
  }
  const f = chartFormats.get(key);
  if (!f || !isDate(iso)) return text(iso);
  try {
    return f.format(parseDate(iso));
  } catch {
    return text(iso);
  }
}

// The short name of a YYYY-MM month.
export function monthName(key, locale) {
  const s = fmtDate(text(key) + '-01', locale, { month: 'short' });
  return s === text(key) + '-01' ? text(key) : s;
}

// A count with its noun: "1 invoice", "3 invoices"; `many` for a plural that is not the noun
// with an s ("businesses").
export function plural(n, one, many = one + 's') {
  return n + ' ' + (n === 1 ? one : many);
}
