// The unit of a line's quantity as electronic invoices name it (UN/ECE Recommendation 20): the
// code the line or item was given, else one read from its unit text where the text is plain,
// else C62 ("one"), which a count of anything may use.
import { UNITS } from './codes.js';

// Unit texts people type, in English and German, folded to lower case without a closing dot.
// A piece is C62 rather than H87: both are accepted, and C62 is what a bare count falls back to,
// so "3" and "3 pcs" carry the same code.
const WORDS = {
  HUR: ['hour', 'hours', 'h', 'hr', 'hrs', 'std', 'stunde', 'stunden'],
  MIN: ['minute', 'minutes', 'min', 'mins', 'minuten'],
  SEC: ['second', 'seconds', 'sec', 'secs', 'sekunde', 'sekunden'],
  DAY: ['day', 'days', 'tag', 'tage', 'tg'],
  WEE: ['week', 'weeks', 'wk', 'wks', 'woche', 'wochen'],
  MON: ['month', 'months', 'mo', 'mth', 'mths', 'monat', 'monate', 'mon'],
  ANN: ['year', 'years', 'yr', 'yrs', 'jahr', 'jahre'],
  C62: ['piece', 'pieces', 'pc', 'pcs', 'stück', 'stk', 'each', 'ea', 'unit', 'units', 'item', 'items', 'x'],
  SET: ['set', 'sets', 'satz'],
  PR: ['pair', 'pairs', 'paar'],
  KGM: ['kg', 'kgs', 'kilo', 'kilos', 'kilogram', 'kilograms', 'kilogramm'],
  GRM: ['g', 'gram', 'grams', 'gramm'],
  TNE: ['t', 'tonne', 'tonnes'],
  KMT: ['km', 'kilometre', 'kilometres', 'kilometer', 'kilometers'],
  MTR: ['m', 'metre', 'metres', 'meter', 'meters'],
  CMT: ['cm', 'centimetre', 'centimetres', 'centimeter', 'centimeters', 'zentimeter'],
  MMT: ['mm', 'millimetre', 'millimetres', 'millimeter', 'millimeters'],
  MTK: ['m²', 'm2', 'sqm', 'qm', 'square metre', 'square metres', 'square meter', 'square meters', 'quadratmeter'],
  MTQ: ['m³', 'm3', 'cbm', 'cubic metre', 'cubic metres', 'cubic meter', 'cubic meters', 'kubikmeter'],
  LTR: ['l', 'litre', 'litres', 'liter', 'liters'],
  MLT: ['ml', 'millilitre', 'millilitres', 'milliliter', 'milliliters'],
  KWH: ['kwh'],
  LS: ['flat', 'flat rate', 'flat fee', 'lump sum', 'lump-sum', 'lumpsum', 'pauschal', 'pauschale', 'psch', 'pausch'],
};

const BY_WORD = new Map();
for (const [code, words] of Object.entries(WORDS)) for (const w of words) BY_WORD.set(w, code);

// The code a line or item states, trimmed and in capitals; '' when it states none.
export function statedUnitCode(rec) {
  const v = rec && rec.unitCode;
  return typeof v === 'string' ? v.trim().toUpperCase() : '';
}

// Whether a stated code is one the receiving side knows.
export function knownUnitCode(code) {
  return UNITS.has(code);
}

// The code of the unit of a line (or of the item that fills lines).
export function unitCode(rec) {
  const stated = statedUnitCode(rec);
  if (stated) return stated;
  const words = String((rec && rec.unit) ?? '')
    .trim()
    .toLowerCase()
    .replace(/\.+$/, '')
    .replace(/\s+/g, ' ');
  return BY_WORD.get(words) || 'C62';
}
