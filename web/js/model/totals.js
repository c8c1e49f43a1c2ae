// Money figures of one document (calc), rounding a sum to cents and the slack used when typed
// cents are compared with figures computed in floating point. A leaf of the model: it needs nothing but the number
// helpers, so every other model module can build on it.
import { num, round2 } from '../foundation/util.js';

// Amounts this close count as equal: typed cents against figures computed in floating point.
export const CENT_SLACK = 0.001;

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

// Money figures of any document. Line amounts stay unrounded; the parts are rounded one by one
// for display and the total from the unrounded parts, so they may differ by a cent.
export function calc(d) {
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
  const total = round2(sub - disc + tax + shipping);
  let paidSum = 0;
  if (Array.isArray(d.payments)) for (const p of d.payments) paidSum += num(p && p.amount);
  const paid = round2(paidSum);
  return {
    sub: round2(sub),
    disc: round2(disc),
    tax: round2(tax),
    shipping,
    total,
    paid,
    balance: round2(total - paid),
  };
}
