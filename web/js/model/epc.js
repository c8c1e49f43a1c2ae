// The payment QR code's content: a SEPA credit transfer as the European Payments Council's QR
// code carries it (version 002, UTF-8), which banking apps read to fill in a transfer. One line
// per element, joined by line feeds, at most 331 bytes in all.
import { num, round2 } from '../foundation/util.js';
import { checkIban, checkBic, mod97 } from './iban.js';
import { calc } from './totals.js';

export const MAX_BYTES = 331;
export const MIN_AMOUNT = 0.01;
export const MAX_AMOUNT = 999999999.99;
const NAME_CHARS = 70;
const TEXT_CHARS = 140;
const NOTE_CHARS = 70;

const bytes = (s) => new TextEncoder().encode(s).length;

// The first `n` characters (code points, so a character is never cut in two).
function cut(s, n) {
  const chars = Array.from(String(s ?? ''));
  return chars.length > n ? chars.slice(0, n).join('') : chars.join('');
}

// Line breaks inside a value would shift every element after it.
const oneLine = (s) => String(s ?? '').replace(/[\r\n]+/g, ' ').trim();

// A structured creditor reference (RF, two check digits, up to 21 letters and digits) made from
// a text, or '' when the text holds no letter or digit.
export function rfReference(text) {
  const base = String(text ?? '').toUpperCase().replace(/[^A-Z0-9]/g, '').slice(-21);
  if (base === '') return '';
  const check = 98 - mod97(base + 'RF00');
  return 'RF' + String(check).padStart(2, '0') + base;
}

// Whether a text is a valid creditor reference.
export function isRfReference(text) {
  const s = String(text ?? '').replace(/\s+/g, '').toUpperCase();
  return /^RF[0-9]{2}[A-Z0-9]{1,21}$/.test(s) && mod97(s.slice(4) + s.slice(0, 4)) === 1;
}

// The payload for a transfer of `amount` euros to `name` at `iban` (with `bic` if given), with
// either a structured `reference` (RF…) or a `text` for the payer's statement, and an optional
// `note`. Answers { text } or { error } when no valid code can be made. Over the size limit,
// the note goes first, then the remittance text and the name are shortened.
export function epcPayload({ name, iban, bic = '', amount, reference = '', text = '', note = '' }) {
  const acc = checkIban(iban);
  if (acc.error || !acc.iban) return { error: acc.error || 'No IBAN.' };
  const b = checkBic(bic);
  if (b.error) return { error: b.error };
  const a = round2(num(amount));
  if (!(a >= MIN_AMOUNT && a <= MAX_AMOUNT)) return { error: 'The amount is outside what a transfer code can carry.' };
  let payee = cut(oneLine(name), NAME_CHARS);
  if (!payee) return { error: 'No name to pay.' };
  const ref = reference ? String(reference).replace(/\s+/g, '').toUpperCase() : '';
  if (ref && !isRfReference(ref)) return { error: 'Not a valid creditor reference.' };
  let remit = ref ? '' : cut(oneLine(text), TEXT_CHARS);
  let extra = cut(oneLine(note), NOTE_CHARS);
  const make = () => {
    const lines = ['BCD', '002', '1', 'SCT', b.bic, payee, acc.iban, 'EUR' + a.toFixed(2), '', ref, remit];
    if (extra) lines.push(extra);
    // Trailing empty elements may be left off.
    while (lines.length > 8 && lines[lines.length - 1] === '') lines.pop();
    return lines.join('\n');
  };
  let out = make();
  if (bytes(out) > MAX_BYTES) {
    extra = '';
    out = make();
  }
  while (bytes(out) > MAX_BYTES && Array.from(remit).length > 0) {
    remit = cut(remit, Array.from(remit).length - 1);
    out = make();
  }
  while (bytes(out) > MAX_BYTES && Array.from(payee).length > 1) {
    payee = cut(payee, Array.from(payee).length - 1);
    out = make();
  }
  return { text: out };
}

// The payment code for `amount` with `reference` (a document number, a statement's name) as the
// business prints it, or null: only in euros, with a valid IBAN, for an amount a code carries.
function paymentFor(s, amount, reference) {
  if (String(s.currency || '').toUpperCase() !== 'EUR') return null;
  const acc = checkIban(s.iban);
  if (acc.error || !acc.iban) return null;
  if (!(amount >= MIN_AMOUNT && amount <= MAX_AMOUNT)) return null;
  const made = epcPayload({
    name: s.business && s.business.name,
    iban: acc.iban,
    bic: checkBic(s.bic).bic || '',
    amount,
    reference: s.paymentReference === 'rf' ? rfReference(reference) : '',
    text: reference,
  });
  return made.text ? { payload: made.text, amount } : null;
}

const settingsOf = (biz) => (biz && biz.settings ? biz.settings : {});

// The payment code for a document, or null when it gets none: only an invoice with a balance
// due, from a business that prints the code.
export function invoicePayment(biz, d) {
  const s = settingsOf(biz);
  if (!d || d.type !== 'invoice' || s.paymentQr === false) return null;
  return paymentFor(s, calc(d).balance, String(d.number ?? ''));
}

// The payment code for a statement's balance due, when the business asks for one on statements.
export function statementPayment(biz, balance, reference) {
  const s = settingsOf(biz);
  if (s.statementQr !== true || s.paymentQr === false) return null;
  return paymentFor(s, round2(num(balance)), reference);
}
