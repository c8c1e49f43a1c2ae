// Money figures of one document (calc), rounding a sum to cents and the slack used when typed
// cents are compared with figures computed in floating point. A leaf of the model: it needs nothing but the number
// helpers, so every other model module can build on it.
import { num, round2 } from '../foundation/util.js';

// Amounts this close count as equal: typed cents against figures computed in floating point.
export const CENT_SLACK = 0.001;

// The largest amount a document's figure may be: far beyond any real invoice, and small enough
// that every sum of such figures stays exact in cents.
export const MONEY_LIMIT = 999999999.99;

// A balance within this of zero is settled: every figure it is compared with is in whole cents
// already, so anything smaller is floating-point noise.
export const SETTLED = 0.004;

// A sum of many cents lands a hair off (0.1 + 0.2); rounding to cents keeps a settled figure
// at exactly 0, so it neither shows as "-$0.00" nor counts as owing. Adding 0 turns -0 into 0.
export function cents(n) {
  return round2(n) + 0;
}

// A fixed discount takes at most what a positive subtotal holds; on a zero or negative
// subtotal (a credit-style document typed as negative lines) there is nothing it may take, so
// it takes nothing rather than wiping the document to zero.
function fixedDiscount(value, sub) {
  return sub > 0 ? Math.min(value, sub) : 0;
}

// The categories of a line that carries no tax, and what a document says of each.
export const UNTAXED = Object.freeze(['zero', 'exempt', 'reverse', 'outside']);

// A rate a line carries of its own, or null when it takes the document's.
export function ownRate(line) {
  const v = line && line.taxRate;
  if (v === null || v === undefined || v === '') return null;
  const n = num(v);
  return Number.isFinite(n) ? n : null;
}

// Whether a document is worked out line by line: a line with a rate or a category of its own,
// reverse charge, or taxed shipping. Every document stored before lines had rates has none of
// these and keeps the single-rate arithmetic below, so its totals stay what they were to the
// cent.
export function taxedPerLine(d) {
  if (d.reverseCharge === true || d.taxShipping === true) return true;
  for (const line of Array.isArray(d.items) ? d.items : []) {
    if (!line) continue;
    if (ownRate(line) !== null) return true;
    if (line.taxable === false && line.taxCategory) return true;
  }
  return false;
}

// Money figures of any document: { sub, disc, tax, shipping, total, paid, balance }.
export function calc(d) {
  return withPaid(d, taxedPerLine(d) ? perLine(d).figures : singleRate(d));
}

// calc(d) and groupParts(d) from one pass over the lines, for a caller that needs both:
// { t, parts }.
export function calcAndParts(d) {
  if (!taxedPerLine(d)) return { t: withPaid(d, singleRate(d)), parts: null };
  const p = perLine(d);
  return { t: withPaid(d, p.figures), parts: partsOf(p.groups) };
}

function withPaid(d, t) {
  let paidSum = 0;
  if (Array.isArray(d.payments)) for (const p of d.payments) paidSum += num(p && p.amount);
  const paid = round2(paidSum);
  return { sub: t.sub, disc: t.disc, tax: t.tax, shipping: t.shipping, total: t.total, paid, balance: round2(t.total - paid) };
}

// One rate for the document. Line amounts stay unrounded; the parts are rounded one by one for
// display and the total from the unrounded parts, so they may differ by a cent.
function singleRate(d) {
  let sub = 0;
  let taxable = 0;
  for (const line of Array.isArray(d.items) ? d.items : []) {
    if (!line) continue;
    const amount = num(line.qty) * num(line.rate);
    sub += amount;
    if (line.taxable === true) taxable += amount;
  }
  const dv = num(d.discountValue);
  // A percentage is not capped.
  const disc = d.discountType === '%' ? (sub * dv) / 100 : fixedDiscount(dv, sub);
  // The discount is spread over all lines, so only the taxable lines' share lowers the tax base.
  const ratio = sub === 0 ? 0 : disc / sub;
  const tax = (taxable * (1 - ratio) * num(d.taxRate)) / 100;
  const shipping = num(d.shipping);
  return {
    sub: round2(sub),
    disc: round2(disc),
    tax: round2(tax),
    shipping,
    total: round2(sub - disc + tax + shipping),
    // For the breakdown: the taxed lines' net after their share of the discount, and the rest.
    taxableNet: taxable * (1 - ratio),
    untaxedNet: (sub - taxable) * (1 - ratio),
  };
}

// A new group, every field set at once so that all groups share one shape.
function newGroup(category, rate) {
  return { category, rate, gross: 0, discount: 0, shipping: 0, net: 0, tax: 0 };
}

// The group of a line among `list`, made when it is the first of its group: taxed lines by
// their rate, untaxed ones by their category ("" for the business's usual category). A
// document has a handful of groups, so a look along the list beats keys made of text.
function groupOf(list, d, line) {
  let category = 'standard';
  let rate = 0;
  if (d.reverseCharge === true) category = 'reverse';
  else if (line.taxable === false) category = UNTAXED.includes(line.taxCategory) ? line.taxCategory : '';
  else rate = ownRate(line) ?? num(d.taxRate);
  for (const g of list) if (g.category === category && g.rate === rate) return g;
  const g = newGroup(category, rate);
  list.push(g);
  return g;
}

// `total` cents shared over `weights` in proportion, each share whole cents and the shares
// adding up to `total` exactly: the cents left by rounding go to the largest weights.
export function share(total, weights) {
  const sum = weights.reduce((a, w) => a + w, 0);
  const cents = Math.round(total * 100);
  if (sum === 0 || cents === 0) return weights.map(() => 0);
  const exact = weights.map((w) => (cents * w) / sum);
  const out = exact.map((x) => Math.trunc(x));
  let left = cents - out.reduce((a, x) => a + x, 0);
  const order = exact.map((x, i) => i).sort((a, b) => Math.abs(exact[b] - out[b]) - Math.abs(exact[a] - out[a]) || a - b);
  for (let k = 0; left !== 0 && k < order.length * 2; k++) {
    const i = order[k % order.length];
    const step = Math.sign(left);
    out[i] += step;
    left -= step;
  }
  return out.map((c) => c / 100);
}

// Line by line: each line's amount in cents, grouped by rate (taxed) or category (untaxed). The
// discount is shared over the groups in proportion to their amounts, in whole cents; each
// group's tax is its net times its rate, rounded once; the document's tax is the sum of the
// groups', and every part of the total is in cents, so the parts shown add up to the total.
function perLine(d) {
  const list = [];
  let sub = 0;
  for (const line of Array.isArray(d.items) ? d.items : []) {
    if (!line) continue;
    const amount = round2(num(line.qty) * num(line.rate));
    sub += amount;
    groupOf(list, d, line).gross += amount;
  }
  sub = round2(sub);
  const dv = num(d.discountValue);
  const disc = round2(d.discountType === '%' ? (sub * dv) / 100 : fixedDiscount(dv, sub));
  const shares = disc === 0 ? null : share(disc, list.map((g) => g.gross));
  for (let i = 0; i < list.length; i++) {
    const g = list[i];
    g.gross = round2(g.gross);
    g.discount = shares ? shares[i] : 0;
    g.net = round2(g.gross - g.discount);
  }
  const shipping = num(d.shipping);
  // Shipping taxed goes with the lines at the document's rate; untaxed it stays outside.
  if (d.taxShipping === true && d.reverseCharge !== true && shipping !== 0) {
    const rate = num(d.taxRate);
    let g = list.find((x) => x.category === 'standard' && x.rate === rate);
    if (!g) list.push((g = newGroup('standard', rate)));
    g.shipping = shipping;
    g.net = round2(g.net + shipping);
  }
  let tax = 0;
  for (const g of list) {
    g.tax = g.category === 'standard' ? round2((g.net * g.rate) / 100) : 0;
    tax += g.tax;
  }
  tax = round2(tax);
  return {
    groups: list,
    figures: { sub, disc, tax, shipping, total: round2(sub - disc + tax + shipping) },
  };
}

// The tax of a document group by group, for the breakdown wherever tax shows:
// [{ category, rate, net, tax }], taxed groups ('standard') by rate first (highest rate first),
// then the untaxed categories. `category` "" is the business's usual category for untaxed lines.
// Shipping is in the net of the group it is taxed with, and in none when untaxed.
export function taxGroups(d) {
  let groups;
  if (taxedPerLine(d)) {
    groups = perLine(d).groups.map((g) => ({ category: g.category, rate: g.rate, net: g.net, tax: g.tax }));
  } else {
    const t = singleRate(d);
    groups = [];
    const hasTaxed = (Array.isArray(d.items) ? d.items : []).some((l) => l && l.taxable === true);
    const hasUntaxed = (Array.isArray(d.items) ? d.items : []).some((l) => l && l.taxable !== true);
    if (hasTaxed) groups.push({ category: 'standard', rate: num(d.taxRate), net: round2(t.taxableNet), tax: t.tax });
    if (hasUntaxed) groups.push({ category: '', rate: 0, net: round2(t.untaxedNet), tax: 0 });
  }
  const taxed = groups.filter((g) => g.category === 'standard').sort((a, b) => b.rate - a.rate);
  const untaxed = groups.filter((g) => g.category !== 'standard');
  return [...taxed, ...untaxed];
}

// The parts of each group of a document worked out line by line, for files that state the
// discount and the shipping of each group apart from its lines: [{ category, rate, gross,
// discount, shipping, net, tax }] in the order the lines first name them, or null for a document
// kept on the single-rate arithmetic.
export function groupParts(d) {
  if (!taxedPerLine(d)) return null;
  return partsOf(perLine(d).groups);
}

function partsOf(groups) {
  return groups.map((g) => ({
    category: g.category,
    rate: g.rate,
    gross: g.gross,
    discount: g.discount,
    shipping: g.shipping || 0,
    net: g.net,
    tax: g.tax,
  }));
}

// Whether a document's tax needs more than one line to tell: more than one group, or any line
// carrying no tax.
export function needsBreakdown(groups) {
  return groups.length > 1 || groups.some((g) => g.category !== 'standard');
}
