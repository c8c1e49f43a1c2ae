// The tax of a document as its faces tell it, and the rules that set a line's or a document's
// tax from elsewhere: a saved item filling a line, the client chosen, a typed rate. Totals and
// the groups themselves come from totals.js; this module decides what a reader is shown.
import { num, text, round2 } from '../foundation/util.js';
import { taxGroups, needsBreakdown, taxedPerLine } from './totals.js';

// What an untaxed line may say of itself. Reverse charge is the document's, never a line's.
export const LINE_CATEGORIES = Object.freeze(['zero', 'exempt', 'outside']);

// The category of the business's untaxed lines unless a line says otherwise.
export function usualCategory(settings) {
  const c = settings && settings.untaxedCategory;
  return LINE_CATEGORIES.includes(c) ? c : 'zero';
}

// The category an untaxed line is shown under: its own, else the business's.
export function lineCategory(line, settings) {
  const c = line && line.taxCategory;
  return LINE_CATEGORIES.includes(c) ? c : usualCategory(settings);
}

// A rate a line or document may carry: a share of the amount, so from 0 to 100.
export function isTaxRate(n) {
  return typeof n === 'number' && Number.isFinite(n) && n >= 0 && n <= 100;
}

// The document's tax groups as a reader sees them: lines left to the business's usual
// category are shown under that category, and merged with lines that name it themselves, so
// one category never shows twice.
export function shownGroups(d, settings) {
  const usual = usualCategory(settings);
  const out = [];
  for (const g of taxGroups(d)) {
    const category = g.category === '' ? usual : g.category;
    const same = category !== 'standard' && out.find((o) => o.category === category);
    if (same) {
      same.net = round2(same.net + g.net);
      same.tax = round2(same.tax + g.tax);
    } else out.push({ ...g, category });
  }
  return out;
}

// The groups a document's breakdown shows, or null when it shows none. A document needs one
// when it holds more than one group or any untaxed one; except that a business charging no tax
// at all, which never said what its untaxed lines are, has nothing to explain: its documents
// stay as they always printed, with no zero-rated table under them.
export function breakdownOf(d, settings) {
  const groups = shownGroups(d, settings);
  if (!needsBreakdown(groups)) return null;
  const saysNothing = !taxedPerLine(d) && !(settings && Object.hasOwn(settings, 'untaxedCategory'));
  if (saysNothing && groups.every((g) => g.rate === 0 && g.tax === 0)) return null;
  return groups;
}

// The group a line falls in, for its cell in the line table: { category, rate }.
export function lineGroup(d, line, settings) {
  if (d.reverseCharge === true) return { category: 'reverse', rate: 0 };
  if (line && line.taxable === false) return { category: lineCategory(line, settings), rate: 0 };
  const own = line ? line.taxRate : null;
  const rate = own === null || own === undefined || own === '' ? num(d.taxRate) : num(own);
  return { category: 'standard', rate };
}

// Fills a line from a saved item: its name, description, price, tax and unit (its text and
// code, which electronic invoices send). An item with no rate, category or unit of its own
// leaves the line none either (the key goes, so the line reads as one stored before lines had
// them), and the line follows the document and the business.
export function fillFromItem(line, item) {
  line.name = text(item.name);
  line.description = text(item.description);
  line.rate = num(item.rate);
  line.taxable = item.taxable !== false;
  const rate = item.taxRate;
  if (rate === null || rate === undefined || rate === '') delete line.taxRate;
  else line.taxRate = num(rate);
  if (line.taxable === false && LINE_CATEGORIES.includes(item.taxCategory)) line.taxCategory = item.taxCategory;
  else delete line.taxCategory;
  for (const key of ['unit', 'unitCode']) {
    const value = text(item[key]).trim();
    if (value) line[key] = value;
    else delete line[key];
  }
  return line;
}

// A document follows its client's reverse charge: set for a client who accounts for the tax
// itself, cleared when the client changes to one who does not. A document that never had the
// flag keeps none for such a client, so it stays as it was stored.
export function followClient(d, client) {
  if (client && client.reverseCharge === true) d.reverseCharge = true;
  else if (Object.hasOwn(d, 'reverseCharge')) d.reverseCharge = false;
  return d;
}
