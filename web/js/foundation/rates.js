// Tax rates as a person types them: one rate ("7.5", "7,5 %") or the list of rates a business
// uses ("19, 7"). Each is read with the amount parser, so it takes the decimal mark of the
// business's locale as an amount field does, and must lie between 0 and 100 %. A text that is
// refused comes back with the reason, for the field to show.
import { parseAmount, separatorsOf, text } from './util.js';

// A rate as a field shows it: the locale's decimal mark, no grouping, no sign of its own.
export function rateText(n, locale) {
  return String(n).replace('.', separatorsOf(locale).decimal);
}

// A percent sign may follow a rate or not; it says nothing the field does not.
const bare = (value) => text(value).replace(/%/g, ' ').trim();

// { rate } with the number, { rate: null } for empty text (no rate given), or { error }.
export function readRate(value, locale) {
  const t = bare(value);
  if (t === '') return { rate: null };
  const n = parseAmount(t, locale);
  if (Number.isNaN(n)) return { error: `“${t}” is not a rate — type it like ${rateText(7.5, locale)}` };
  if (n < 0) return { error: `“${t}” is below 0 % — a rate lies between 0 and 100 %` };
  if (n > 100) return { error: `“${t}” is more than 100 % — a rate lies between 0 and 100 %` };
  return { rate: n + 0 };
}

// Whether the locale writes decimals with a comma, so a comma between digits is part of a rate.
function commaDecimals(locale) {
  return separatorsOf(locale).decimal === ',';
}

// The rates of a typed list, separated by semicolons, spaces or commas. Where the comma marks
// decimals, only a comma that no digit follows separates: "7,5" is one rate, "19, 7,5" two.
function entries(value, locale) {
  const t = text(value).replace(/%/g, ' ');
  const listed = commaDecimals(locale) ? t.replace(/,(?!\d)/g, ';') : t.replace(/,/g, ';');
  return listed.split(/[;\s]+/).filter(Boolean);
}

// { rates } in the order typed, each once, or { error } naming the first rate refused. Empty
// text is an empty list.
export function readRateList(value, locale) {
  const rates = [];
  for (const entry of entries(value, locale)) {
    const r = readRate(entry, locale);
    if (r.error) return { error: r.error };
    if (!rates.includes(r.rate)) rates.push(r.rate);
  }
  return { rates };
}

// A list of rates as its field shows it, read back to the same list: separated by commas, or
// by semicolons where the comma marks decimals.
export function rateListText(rates, locale) {
  const list = Array.isArray(rates) ? rates.filter((r) => typeof r === 'number' && Number.isFinite(r)) : [];
  return list.map((r) => rateText(r, locale)).join(commaDecimals(locale) ? '; ' : ', ');
}
