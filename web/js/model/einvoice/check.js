// What a document still lacks before it can go out in an electronic format: each problem is
// { message, field }, the message in words the user can act on, the field where to fix it
// ('settings.business.country', 'client.city', 'doc.buyerReference', 'doc.items.2.name', …)
// so the screen can lead there. An empty list means the file can be made; the writer makes none
// otherwise, because a receiver rejects a file that breaks the rules, and often silently.
import { text } from '../../foundation/util.js';
import { kind } from '../documents.js';
import { ownRate } from '../totals.js';
import { checkIban, checkBic } from '../iban.js';
import { ADDRESS_SCHEMES, COUNTRIES, CURRENCIES } from './codes.js';
import { statedUnitCode, knownUnitCode } from './units.js';
import { einvoiceContent, formatOf, hasVatPrefix, isPeppol, isXRechnung, vatNumber } from './content.js';

const trim = (v) => text(v).trim();

// An e-mail address with one @ and a dot in its domain, as receivers check it.
const EMAIL = /^[^@\s]+@([^@.\s]+\.)+[^@.\s]+$/;

// Identifiers whose check digits Peppol verifies, by scheme: a wrong digit is refused by the
// network, so it is caught here with the scheme's name.
const CHECKED_IDS = {
  '0088': ['GLN', (id) => /^\d{13}$/.test(id) && gs1(id)],
  '0192': ['Norwegian organisation number', (id) => /^\d{9}$/.test(id) && mod11(id, [3, 2, 7, 6, 5, 4, 3, 2])],
  '0208': ['Belgian enterprise number', (id) => /^\d{10}$/.test(id) && 97 - (Number(id.slice(0, 8)) % 97) === Number(id.slice(8))],
  '0007': ['Swedish organisation number', (id) => /^\d{10}$/.test(id) && luhn(id)],
  '0151': ['Australian business number', (id) => /^\d{11}$/.test(id) && abn(id)],
  '0184': ['Danish CVR number', (id) => /^\d{8}$/.test(id)],
};

function gs1(id) {
  let sum = 0;
  for (let i = 0; i < id.length - 1; i++) sum += Number(id[i]) * (i % 2 === 0 ? 1 : 3);
  return (10 - (sum % 10)) % 10 === Number(id[id.length - 1]);
}

function mod11(id, weights) {
  const sum = weights.reduce((s, w, i) => s + w * Number(id[i]), 0);
  const r = 11 - (sum % 11);
  const check = r === 11 ? 0 : r;
  return check !== 10 && check === Number(id[weights.length]);
}

function luhn(id) {
  let sum = 0;
  for (let i = 0; i < id.length; i++) {
    let v = Number(id[id.length - 1 - i]);
    if (i % 2 === 1) v = v * 2 > 9 ? v * 2 - 9 : v * 2;
    sum += v;
  }
  return sum % 10 === 0;
}

function abn(id) {
  const w = [10, 1, 3, 5, 7, 9, 11, 13, 15, 17, 19];
  const sum = w.reduce((s, x, i) => s + x * (Number(id[i]) - (i === 0 ? 1 : 0)), 0);
  return sum % 89 === 0;
}

// Peppol's schemes are the registries and networks (four digits); e-mail (EM) and the other
// letter codes do not route there.
const peppolScheme = (scheme) => /^\d{4}$/.test(scheme) && ADDRESS_SCHEMES.has(scheme);

// The problems of document `doc` of business `biz`, for client record `client` (or nothing) and
// the format with id `format`. A format that is not offered is one problem, on 'format'.
// `content`, when the caller has gathered it already (einvoiceContent of the same arguments),
// spares gathering it again.
export function exportCheck(biz, client, doc, format, content = null) {
  const fmt = formatOf(format);
  if (!fmt) return [{ message: 'Choose a format for the electronic invoice.', field: 'format' }];
  if (!doc || kind(doc.type) === 'estimate') {
    return [{ message: 'Only invoices and credit notes can be sent as electronic invoices.', field: 'doc.type' }];
  }
  const out = [];
  const add = (message, field) => {
    if (!out.some((p) => p.field === field && p.message === message)) out.push({ message, field });
  };
  const settings = (biz && biz.settings) || {};
  const det = settings.business || {};
  const c = content || einvoiceContent(biz, client, doc, fmt);
  const a = c.amounts;
  const xr = isXRechnung(fmt);
  const peppol = isPeppol(fmt);
  // Peppol applies Germany's rules to a seller there, which ask what XRechnung asks.
  const german = xr || (peppol && c.seller.country === 'DE');
  const needs = xr ? 'XRechnung needs' : 'Peppol invoices from Germany need';

  // ---- the document ----
  if (!c.number) add('The document has no number.', 'doc.number');
  if (!c.issueDate) add('The document has no valid date.', 'doc.date');
  if (c.kind === 'invoice' && !c.dueDate && a.payable > 0) add('The invoice has no valid due date.', 'doc.dueDate');
  if (!c.currency) add('Your business has no currency.', 'settings.currency');
  else if (!CURRENCIES.has(c.currency)) {
    add(`Electronic invoices need a currency code such as EUR; "${c.currency}" is not one.`, 'settings.currency');
  }
  if (a.lines.length === 0) add('The document has no lines.', 'doc.items');
  a.lines.forEach((l, i) => {
    const at = `doc.items.${l.index}`;
    if (!trim(l.line.name) && !trim(l.line.description)) add(`Line ${i + 1} has no name.`, at + '.name');
    const stated = statedUnitCode(l.line);
    if (stated && !knownUnitCode(stated)) add(`Line ${i + 1} has the unit code "${stated}", which is not a known unit code.`, at + '.unitCode');
    if (l.cat.code === 'S' && l.cat.rate < 0) {
      add(`Line ${i + 1} has a tax rate below zero.`, ownRate(l.line) === null ? 'doc.taxRate' : at + '.taxRate');
    }
  });
  const codes = new Set(a.groups.map((g) => g.code));
  if (codes.has('O') && codes.size > 1) {
    add('Lines outside the scope of tax cannot share an electronic invoice with other lines; put them on a document of their own.', 'doc.items');
  }
  if (codes.has('E') && !c.reasons.E.text) {
    add('Your business has no reason for tax exemption, which exempt lines must state.', 'settings.exemptReason');
  }

  // ---- the business ----
  const s = c.seller;
  if (!s.name) add('Your business has no name.', 'settings.business.name');
  if (!s.country) add('Your business has no country.', 'settings.business.country');
  else if (!COUNTRIES.has(s.country)) add("Your business's country must be a two-letter code such as DE.", 'settings.business.country');
  const sellerVat = vatNumber(det.vatId);
  if (sellerVat && !hasVatPrefix(sellerVat)) {
    add('Your VAT number must start with its country code, as in DE123456789.', 'settings.business.vatId');
  }
  if (!sellerVat && !s.taxNumber) add('Your business has no VAT number or tax number.', 'settings.business.vatId');
  else if (codes.has('O') && !s.taxNumber) {
    add('A document outside the scope of tax may not show a VAT number, so it needs your tax number.', 'settings.business.taxId');
  }
  if (codes.has('AE') && !sellerVat) add('Reverse charge needs your VAT number.', 'settings.business.vatId');
  endpointProblems(add, det, 'settings.business', 'Your', 'your business');
  const iban = checkIban(settings.iban);
  if (iban.error) add(`Your IBAN is not valid: ${iban.error}`, 'settings.iban');
  const bic = checkBic(settings.bic);
  if (bic.error && iban.iban) add(`Your BIC is not valid: ${bic.error}`, 'settings.bic');

  // ---- the client ----
  const b = c.buyer;
  if (!b) add('The document has no client.', 'doc.clientId');
  else {
    if (!b.name) add('The client has no name.', 'client.name');
    if (!b.country) add('The client has no country.', 'client.country');
    else if (!COUNTRIES.has(b.country)) add("The client's country must be a two-letter code such as FR.", 'client.country');
    if (codes.has('AE') && !b.vatId) {
      add("Reverse charge needs the client's VAT number, starting with its country code.", 'client.taxId');
    }
    endpointProblems(add, client, 'client', "The client's", 'the client');
  }

  // ---- what the format asks for besides ----
  if (xr && !c.buyerReference) {
    add("XRechnung needs a buyer reference: the client's Leitweg-ID or your order reference.", 'doc.buyerReference');
  }
  if (peppol && !c.buyerReference) {
    add("Peppol needs a buyer reference: the client's order number or reference.", 'doc.buyerReference');
  }
  if (german) {
    if (!s.city) add(`${needs} your business's city.`, 'settings.business.city');
    if (!s.postcode) add(`${needs} your business's postcode.`, 'settings.business.postcode');
    if (!s.contact.phone) add(`${needs} your business's phone number.`, 'settings.business.phone');
    else if ((s.contact.phone.match(/\d/g) || []).length < 3) add('Your phone number needs at least three digits.', 'settings.business.phone');
    if (!s.contact.email) add(`${needs} your business's e-mail address.`, 'settings.business.email');
    if (b && !b.city) add(`${needs} the client's city.`, 'client.city');
    if (b && !b.postcode) add(`${needs} the client's postcode.`, 'client.postcode');
    if (c.kind === 'invoice' && !iban.iban && !iban.error) add(`${needs} your IBAN, to say where to pay.`, 'settings.iban');
  }
  if (xr && b && !b.endpoint) {
    add('XRechnung needs an electronic address for the client: its routing id or an e-mail address.', 'client.endpointId');
  }
  if (peppol) {
    peppolEndpoint(add, det, 'settings.business', 'your business');
    if (b) peppolEndpoint(add, client, 'client', 'the client');
  }
  // An e-mail address the file carries must be complete.
  if (german && s.contact.email && !EMAIL.test(s.contact.email)) {
    add("Your business's e-mail address does not look complete.", 'settings.business.email');
  }
  for (const [p, at, whose] of [[s, 'settings.business', "Your business's"], [b, 'client', "The client's"]]) {
    const e = p && p.endpoint;
    if (e && e.scheme === 'EM' && !EMAIL.test(e.id)) {
      add(`${whose} e-mail address does not look complete.`, e.stated ? at + '.endpointId' : at + '.email');
    }
  }
  return out;
}

// An electronic address that is set must name a known scheme.
function endpointProblems(add, rec, at, whose, who) {
  if (!rec || !trim(rec.endpointId)) return;
  const scheme = trim(rec.endpointScheme).toUpperCase();
  if (!scheme) add(`Choose the scheme of ${who}'s electronic address.`, at + '.endpointScheme');
  else if (!ADDRESS_SCHEMES.has(scheme)) add(`${whose} electronic address scheme "${scheme}" is not a known scheme.`, at + '.endpointScheme');
}

function peppolEndpoint(add, rec, at, who) {
  const id = trim(rec && rec.endpointId);
  const scheme = trim(rec && rec.endpointScheme).toUpperCase();
  // A missing or unknown scheme is reported already, for every format.
  if (id && (!scheme || !ADDRESS_SCHEMES.has(scheme))) return;
  if (!id || !peppolScheme(scheme)) {
    const field = id ? at + '.endpointScheme' : at + '.endpointId';
    add(`Peppol needs an electronic address for ${who}; an e-mail address is not accepted.`, field);
    return;
  }
  const checked = CHECKED_IDS[scheme];
  if (checked && !checked[1](id)) add(`The electronic address of ${who} is not a valid ${checked[0]}.`, at + '.endpointId');
}
