// The figures of a document as an electronic invoice states them, in whole cents: its lines,
// the discount as one allowance per tax category and rate, shipping as a charge, the tax of each
// category and rate, and the totals. Receivers recompute every sum, so each total here is the
// exact sum of the parts written, and the parts are the document's own printed figures:
//
//   lines       quantity × price rounded to cents, each line (BT-131), summed (BT-106)
//   allowances  the discount calc() prints, shared over the groups the lines fall in (BT-92)
//   charges     the shipping, with the category it is taxed in, or goes untaxed in (BT-99)
//   tax         each group's tax as calc() works it out, summed (BT-117, BT-110)
//   paid        payments and credit applied (BT-113)
//   rounding    what the printed balance differs from the sum of those parts (BT-114)
//
// A document worked out line by line (totals.js) adds up to the cent, so its rounding is 0.
// An older single-rate document rounds its total from unrounded parts and may print a total a
// cent or so away from the sum of its rounded parts; the rounding amount carries that
// difference, so the amount due is the balance the document prints.
import { num, round2 } from '../../foundation/util.js';
import { calcAndParts, ownRate, share, UNTAXED } from '../totals.js';
import { isPrintedLine, kind } from '../documents.js';
import { unitCode } from './units.js';

// An amount as whole cents.
export const toCents = (x) => Math.round(round2(num(x)) * 100);

// The category code of each way a line goes untaxed.
const UNTAXED_CODE = { zero: 'Z', exempt: 'E', reverse: 'AE', outside: 'O' };

// Texts a receiver shows for the categories that must say why no tax is charged; an exempt
// group says what the business wrote as its reason.
export const REVERSE_CHARGE_TEXT = 'Reverse charge: the customer accounts for the VAT.';
export const OUTSIDE_SCOPE_TEXT = 'Not subject to VAT.';

function taxedCategory(rate) {
  return rate === 0 ? { code: 'Z', rate: 0 } : { code: 'S', rate };
}

// An untaxed line's category: its own, else the business's usual one, else zero-rated.
function untaxedCategory(settings, category) {
  const chosen = category || (settings && settings.untaxedCategory) || 'zero';
  return { code: UNTAXED_CODE[chosen] || 'Z', rate: 0 };
}

// The category of a line, by the same rule calc() groups it by: line by line, an untaxed line
// is one marked `taxable: false` and every other line is taxed; on the single-rate arithmetic
// only a line marked `taxable: true` is taxed.
function lineCategory(settings, d, line, perLine) {
  if (perLine) {
    if (d.reverseCharge === true) return { code: 'AE', rate: 0 };
    if (line.taxable === false) return untaxedCategory(settings, UNTAXED.includes(line.taxCategory) ? line.taxCategory : '');
    return taxedCategory(ownRate(line) ?? num(d.taxRate));
  }
  return line.taxable === true ? taxedCategory(num(d.taxRate)) : untaxedCategory(settings, '');
}

// The category of a group of totals.js.
function groupCategory(settings, g) {
  if (g.category === 'standard') return taxedCategory(g.rate);
  return untaxedCategory(settings, g.category);
}

const keyOf = (cat) => cat.code + '|' + cat.rate;

// Untaxed shipping: with a reverse charge it is charged in reverse like the lines; otherwise
// it goes in the business's untaxed category. Outside the scope of tax (O) cannot share an
// invoice with any other category, so when the lines are all outside it, the shipping is too,
// and when they are not, shipping the business would call outside goes zero-rated instead.
function shippingCategory(settings, d, lineCats) {
  if (d.reverseCharge === true) return { code: 'AE', rate: 0 };
  if (lineCats.length > 0 && lineCats.every((c) => c.code === 'O')) return { code: 'O', rate: 0 };
  const cat = untaxedCategory(settings, '');
  return cat.code === 'O' && lineCats.length > 0 ? { code: 'Z', rate: 0 } : cat;
}

// The order a receiver reads the groups in: taxed by rate, highest first, then the rest.
const ORDER = ['S', 'Z', 'E', 'AE', 'O'];

function byCategory(a, b) {
  return ORDER.indexOf(a.code) - ORDER.indexOf(b.code) || b.rate - a.rate;
}

// The figures of document `d` of business `biz`:
// {
//   lines: [{ line, index, qty, price, net, unitCode, cat }]   (line: the stored line)
//   allowances: [{ amount, cat }], charges: [{ amount, cat }]
//   groups: [{ code, rate, taxable, tax }]
//   lineTotal, allowanceTotal, chargeTotal, taxExclusive, tax, taxInclusive, prepaid,
//   rounding, payable
// }
// where every amount is whole cents and `cat` is { code, rate }. `index` is the line's place
// in the document's items, so a problem can point at it. Lines that do not print (empty new
// lines, which are worth nothing) are left out.
export function einvoiceAmounts(biz, d) {
  const settings = (biz && biz.settings) || {};
  const { t, parts } = calcAndParts(d);
  const perLine = parts !== null;
  const items = Array.isArray(d.items) ? d.items : [];

  const lines = [];
  items.forEach((line, index) => {
    if (!isPrintedLine(line)) return;
    const qty = num(line.qty);
    const rate = num(line.rate);
    // A price is never negative: a negative line is a negative quantity at a positive price.
    const negative = rate < 0;
    lines.push({
      line,
      index,
      qty: negative ? -qty : qty,
      price: Math.abs(rate),
      net: toCents(qty * rate),
      unitCode: unitCode(line),
      cat: lineCategory(settings, d, line, perLine),
    });
  });

  const groups = new Map();
  const group = (cat) => {
    const key = keyOf(cat);
    if (!groups.has(key)) groups.set(key, { code: cat.code, rate: cat.rate, taxable: 0, tax: 0 });
    return groups.get(key);
  };
  for (const l of lines) group(l.cat).taxable += l.net;

  // The discount, one allowance per category and rate.
  const allowances = new Map();
  const allow = (cat, amountCents) => {
    if (amountCents === 0) return;
    const key = keyOf(cat);
    if (!allowances.has(key)) allowances.set(key, { amount: 0, cat });
    allowances.get(key).amount += amountCents;
    group(cat).taxable -= amountCents;
  };
  const charges = [];
  const shipping = toCents(t.shipping);

  if (perLine) {
    let taxedShipping = null;
    for (const g of parts) {
      const cat = groupCategory(settings, g);
      allow(cat, toCents(g.discount));
      if (g.shipping) taxedShipping = cat;
    }
    if (shipping !== 0) {
      const cat = taxedShipping || shippingCategory(settings, d, lines.map((l) => l.cat));
      charges.push({ amount: shipping, cat });
      group(cat).taxable += shipping;
    }
    for (const g of parts) {
      const tax = toCents(g.tax);
      if (tax !== 0) group(groupCategory(settings, g)).tax += tax;
    }
  } else {
    // The printed discount shared over the taxed and the untaxed lines, in proportion to them.
    const taxed = lines.filter((l) => l.line.taxable === true);
    const untaxed = lines.filter((l) => l.line.taxable !== true);
    const sum = (ls) => ls.reduce((s, l) => s + l.net, 0) / 100;
    const [onTaxed, onUntaxed] = share(t.disc, [sum(taxed), sum(untaxed)]);
    if (taxed.length) allow(taxed[0].cat, toCents(onTaxed));
    if (untaxed.length) allow(untaxed[0].cat, toCents(onUntaxed));
    if (shipping !== 0) {
      const cat = shippingCategory(settings, d, lines.map((l) => l.cat));
      charges.push({ amount: shipping, cat });
      group(cat).taxable += shipping;
    }
    // The tax as printed: one rate, rounded once from the unrounded taxed amount.
    const tax = toCents(t.tax);
    if (tax !== 0) group(taxedCategory(num(d.taxRate))).tax += tax;
  }

  const lineTotal = lines.reduce((s, l) => s + l.net, 0);
  const allowanceList = [...allowances.values()].sort((a, b) => byCategory(a.cat, b.cat));
  const allowanceTotal = allowanceList.reduce((s, a) => s + a.amount, 0);
  const chargeTotal = charges.reduce((s, c) => s + c.amount, 0);
  const taxExclusive = lineTotal - allowanceTotal + chargeTotal;
  const groupList = [...groups.values()].sort(byCategory);
  const tax = groupList.reduce((s, g) => s + g.tax, 0);
  const taxInclusive = taxExclusive + tax;
  const prepaid = kind(d.type) === 'invoice' ? toCents(t.paid) : 0;
  const payable = toCents(t.balance);
  return {
    lines,
    allowances: allowanceList,
    charges,
    groups: groupList,
    lineTotal,
    allowanceTotal,
    chargeTotal,
    taxExclusive,
    tax,
    taxInclusive,
    prepaid,
    rounding: payable - (taxInclusive - prepaid),
    payable,
  };
}

