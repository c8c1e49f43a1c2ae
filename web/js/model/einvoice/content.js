// What an electronic invoice says, gathered once from the business, the client and the document
// for one format: the parties, the references, how to pay and the figures. The export check
// reads it to find what is missing, and the UBL and CII writers turn it into XML, so both see
// the same values.
import { num, text, isCalendarDay } from '../../foundation/util.js';
import { findDoc, kind } from '../documents.js';
import { checkIban, checkBic } from '../iban.js';
import { rfReference } from '../epc.js';
import { einvoiceAmounts, REVERSE_CHARGE_TEXT, OUTSIDE_SCOPE_TEXT } from './amounts.js';
import { VAT_PREFIXES } from './codes.js';
import { decimal } from './xml.js';

// The formats offered. `syntax` is the XML the file is written in; `suffix` ends its file name.
export const FORMATS = Object.freeze([
  Object.freeze({ id: 'xrechnung-ubl', label: 'XRechnung (UBL)', syntax: 'ubl', suffix: 'xrechnung' }),
  Object.freeze({ id: 'xrechnung-cii', label: 'XRechnung (CII)', syntax: 'cii', suffix: 'xrechnung-cii' }),
  Object.freeze({ id: 'peppol', label: 'Peppol BIS Billing 3.0', syntax: 'ubl', suffix: 'peppol' }),
  Object.freeze({ id: 'en16931-cii', label: 'EN 16931 (CII)', syntax: 'cii', suffix: 'en16931' }),
]);

export function formatOf(id) {
  return FORMATS.find((f) => f.id === id) || null;
}

export const isXRechnung = (format) => format.id === 'xrechnung-ubl' || format.id === 'xrechnung-cii';
export const isPeppol = (format) => format.id === 'peppol';

// The identifier each format declares itself by (BT-24), and Peppol's business process (BT-23).
export const CUSTOMIZATION = {
  'xrechnung-ubl': 'urn:cen.eu:en16931:2017#compliant#urn:xeinkauf.de:kosit:xrechnung_3.0',
  'xrechnung-cii': 'urn:cen.eu:en16931:2017#compliant#urn:xeinkauf.de:kosit:xrechnung_3.0',
  peppol: 'urn:cen.eu:en16931:2017#compliant#urn:fdc:peppol.eu:2017:poacc:billing:3.0',
  'en16931-cii': 'urn:cen.eu:en16931:2017',
};
export const PEPPOL_PROCESS = 'urn:fdc:peppol.eu:2017:poacc:billing:01:1.0';

// Payment means codes: a SEPA credit transfer to the account given, and, for a credit note,
// settlement between the two parties (the credit is set off or refunded).
export const SEPA_TRANSFER = '58';
export const SETTLED_BETWEEN_PARTIES = '97';

const trim = (v) => text(v).trim();

// A VAT number as written on invoices: capitals, no spaces or dots.
export function vatNumber(v) {
  return trim(v).replace(/[\s.]+/g, '').toUpperCase();
}

// Whether a VAT number starts with a country code (EL for Greece), as receivers require.
export function hasVatPrefix(v) {
  return /^[A-Z0-9]{2}[A-Z0-9+*]{2,}$/.test(v) && VAT_PREFIXES.has(v.slice(0, 2));
}

// An electronic address: the one set, or, where the format takes one, the e-mail address.
function endpointOf(rec, emailAllowed) {
  const id = trim(rec.endpointId);
  if (id) return { id, scheme: trim(rec.endpointScheme).toUpperCase(), stated: true };
  const email = trim(rec.email);
  if (emailAllowed && email) return { id: email, scheme: 'EM', stated: false };
  return null;
}

// Whether the lines are all outside the scope of tax: such an invoice may not show a VAT number
// of either party.
function allOutside(amounts) {
  return amounts.groups.length > 0 && amounts.groups.every((g) => g.code === 'O');
}

// The text that says why a group carries no tax, and the code of that reason where one fits.
function reasonOf(code, settings) {
  if (code === 'E') return { text: trim(settings.exemptReason), code: '' };
  if (code === 'AE') return { text: REVERSE_CHARGE_TEXT, code: 'VATEX-EU-AE' };
  if (code === 'O') return { text: OUTSIDE_SCOPE_TEXT, code: 'VATEX-EU-O' };
  return null;
}

// XRechnung reads a payment-terms line that starts with # as a cash discount written in its own
// notation (#SKONTO#TAGE=14#PROZENT=2.00#, then a line break) and refuses the file when such a
// line is anything else. A line in that notation is kept and ends with its line break; any other
// line loses its leading marks.
const SKONTO = /^#SKONTO#TAGE=[0-9]+#PROZENT=[0-9]+\.[0-9]{2}(#BASISBETRAG=-?[0-9]+\.[0-9]{2})?#$/;

function xrechnungTerms(lines) {
  const out = lines.map((l) => (l.startsWith('#') && !SKONTO.test(l.replace(/\s+/g, ' ')) ? l.replace(/^[#\s]+/, '') : l));
  const kept = out.filter((l) => l !== '');
  const text = kept.join('\n');
  return kept.length && SKONTO.test(kept[kept.length - 1]) ? text + '\n' : text;
}

// Payment terms (BT-20): the due date in words, which receivers show where the date alone may
// not be, and the business's payment instructions, as the printed invoice shows them; a credit
// note says how its credit is settled.
function termsOf(k, dueDate, settings, format) {
  if (k === 'credit') return 'This credit is set off against open invoices or refunded.';
  const lines = [dueDate ? `Payment due by ${dueDate}.` : '', ...text(settings.paymentInstructions).split(/\r?\n/)]
    .map((l) => l.trim())
    .filter(Boolean);
  return isXRechnung(format) ? xrechnungTerms(lines) : lines.join('\n');
}

// Everything the file says, for business `biz`, client record `client` (or nothing), document
// `d` and format `format` (one of FORMATS).
export function einvoiceContent(biz, client, d, format) {
  const settings = (biz && biz.settings) || {};
  const det = settings.business || {};
  const cl = client || null;
  const k = kind(d.type);
  const amounts = einvoiceAmounts(biz, d);
  const outside = allOutside(amounts);
  const emailEndpoints = !isPeppol(format);

  const sellerVat = vatNumber(det.vatId);
  const taxNumber = trim(det.taxId);
  const seller = {
    name: trim(det.name),
    street: trim(det.street),
    city: trim(det.city),
    postcode: trim(det.postcode),
    country: trim(det.country).toUpperCase(),
    vatId: outside ? '' : sellerVat,
    taxNumber,
    // Without a VAT number on the file the receiver identifies the seller by the tax number.
    identifier: outside || !sellerVat ? taxNumber : '',
    endpoint: endpointOf(det, emailEndpoints),
    contact: {
      name: trim(det.contactName) || trim(det.name),
      phone: trim(det.phone),
      email: trim(det.email),
    },
  };

  let buyer = null;
  if (cl) {
    const vat = vatNumber(cl.taxId);
    buyer = {
      name: trim(cl.name),
      street: trim(cl.street),
      city: trim(cl.city),
      postcode: trim(cl.postcode),
      country: trim(cl.country).toUpperCase(),
      // A tax id that is no VAT number (a local tax number) is not what this field holds.
      vatId: !outside && hasVatPrefix(vat) ? vat : '',
      endpoint: endpointOf(cl, emailEndpoints),
    };
  }

  let preceding = null;
  if (k === 'credit' && d.invoiceId && biz) {
    const inv = findDoc(biz, 'invoice', d.invoiceId);
    if (inv && trim(inv.number)) preceding = { number: trim(inv.number), date: isCalendarDay(inv.date) ? inv.date : '' };
  }

  const number = trim(d.number);
  const dueDate = k === 'invoice' && isCalendarDay(d.dueDate) ? d.dueDate : '';
  let payment = null;
  const iban = checkIban(settings.iban);
  if (k === 'invoice' && iban.iban) {
    const bic = checkBic(settings.bic);
    const reference = settings.paymentReference === 'rf' ? rfReference(number) : '';
    payment = {
      code: SEPA_TRANSFER,
      reference: reference || number,
      iban: iban.iban,
      bic: bic.bic || '',
      accountName: seller.name,
    };
  } else if (k === 'credit' && (isXRechnung(format) || (isPeppol(format) && seller.country === 'DE'))) {
    // These formats need a way of payment on every document, a credit note's included.
    payment = { code: SETTLED_BETWEEN_PARTIES };
  }

  const reasons = {};
  for (const g of amounts.groups) reasons[g.code] = reasonOf(g.code, settings);

  return {
    format,
    kind: k,
    number,
    issueDate: isCalendarDay(d.date) ? d.date : '',
    dueDate,
    currency: trim(settings.currency).toUpperCase(),
    note: [trim(d.notes), trim(d.terms)].filter(Boolean).join('\n\n'),
    buyerReference: trim(d.buyerReference) || (cl ? trim(cl.buyerReference) : ''),
    preceding,
    seller,
    buyer,
    payment,
    terms: termsOf(k, dueDate, settings, format),
    discountReason: d.discountType === '%' ? `Discount (${decimal(num(d.discountValue))}%)` : 'Discount',
    reasons,
    amounts,
  };
}
