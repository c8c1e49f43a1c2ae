// The electronic-invoice tests' view of the validation kit and of the files: running the kit on
// many files in one call, reading the figures back out of a file, and the Peppol rules the kit
// cannot run (their rule files may not be redistributed), checked here from the XML.
//
// The kit sits beside the repository, in ../shared/einvoice; EINVOICE_KIT names another folder.
// It is run from the repository's root, whose node_modules hold the packages it needs.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { DOMParser } from '@xmldom/xmldom';

export const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');

export function kitDir() {
  return process.env.EINVOICE_KIT ? path.resolve(process.env.EINVOICE_KIT) : path.resolve(ROOT, '../shared/einvoice');
}

// The kit's folder, or an error that says where it was looked for and how to point elsewhere.
export function requireKit(dir = kitDir()) {
  if (!fs.existsSync(path.join(dir, 'validate.mjs'))) {
    throw new Error(
      `The e-invoice validation kit is not at ${dir}: it belongs beside the repository in ` +
        '../shared/einvoice, or EINVOICE_KIT names its folder. These tests cannot pass without it.',
    );
  }
  return dir;
}

// The kit's verdict on each file, for one profile, as a Map from file to its JSON result. A
// setup error of the kit (status 2) throws with what the kit said.
export function validate(profile, files, dir = kitDir()) {
  requireKit(dir);
  return new Promise((resolve, reject) => {
    const child = spawn(process.execPath, [path.join(dir, 'validate.mjs'), '--profile', profile, '--json', ...files], {
      cwd: ROOT,
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    let out = '';
    let err = '';
    child.stdout.setEncoding('utf8').on('data', (s) => (out += s));
    child.stderr.setEncoding('utf8').on('data', (s) => (err += s));
    child.on('error', reject);
    child.on('close', (status) => {
      if (status !== 0 && status !== 1) return reject(new Error(`The kit failed (status ${status}) on ${profile}: ${err || out}`));
      try {
        resolve(new Map(JSON.parse(out).map((r) => [r.file, r])));
      } catch (e) {
        reject(new Error(`The kit's answer for ${profile} is not JSON: ${e.message}\n${err}`));
      }
    });
  });
}

// What makes a result invalid: XML Schema errors, other errors and fatal asserts, as one list
// of short strings (empty for a valid file).
export function failures(result) {
  if (!result) return ['no result'];
  const out = [];
  if (!result.xsd || !result.xsd.ok) out.push(...(result.xsd?.errors || [{ message: 'not checked' }]).map((e) => `xsd line ${e.line}: ${e.message}`));
  for (const e of result.errors || []) out.push('error: ' + e);
  for (const a of result.asserts || []) if (a.flag === 'fatal' || a.flag === 'error') out.push(`${a.id} at ${a.location}`);
  return out;
}

export const firedIds = (result) => (result.asserts || []).filter((a) => a.flag === 'fatal').map((a) => a.id);

// ---- reading a file back ----

function parse(xml) {
  const errors = [];
  const doc = new DOMParser({ onError: (level, msg) => level !== 'warning' && errors.push(msg) }).parseFromString(xml, 'text/xml');
  if (errors.length) throw new Error('The file is not well-formed: ' + errors.join('; '));
  return doc;
}

const kids = (el, name) => (el ? Array.from(el.childNodes).filter((n) => n.nodeType === 1 && n.localName === name) : []);
const kid = (el, name) => kids(el, name)[0] || null;
const path1 = (el, ...names) => names.reduce((e, n) => kid(e, n), el);
const txt = (el) => (el ? el.textContent : null);
const cents = (el) => (el ? Math.round(parseFloat(el.textContent) * 100) : 0);

// The figures a file states, in cents, whichever syntax it is in:
// { syntax, lineTotal, allowanceTotal, chargeTotal, taxExclusive, tax, taxInclusive, prepaid,
//   rounding, payable, groups: [{ code, rate, taxable, tax }], lines: [{ qty, price, net }],
//   seller, buyer, number, note }
export function readFigures(xml) {
  const root = parse(xml).documentElement;
  if (root.localName === 'CrossIndustryInvoice') {
    const tx = kid(root, 'SupplyChainTradeTransaction');
    const st = kid(tx, 'ApplicableHeaderTradeSettlement');
    const sum = kid(st, 'SpecifiedTradeSettlementHeaderMonetarySummation');
    const ag = kid(tx, 'ApplicableHeaderTradeAgreement');
    return {
      syntax: 'cii',
      lineTotal: cents(kid(sum, 'LineTotalAmount')),
      allowanceTotal: cents(kid(sum, 'AllowanceTotalAmount')),
      chargeTotal: cents(kid(sum, 'ChargeTotalAmount')),
      taxExclusive: cents(kid(sum, 'TaxBasisTotalAmount')),
      tax: cents(kid(sum, 'TaxTotalAmount')),
      taxInclusive: cents(kid(sum, 'GrandTotalAmount')),
      prepaid: cents(kid(sum, 'TotalPrepaidAmount')),
      rounding: cents(kid(sum, 'RoundingAmount')),
      payable: cents(kid(sum, 'DuePayableAmount')),
      groups: kids(st, 'ApplicableTradeTax').map((g) => ({
        code: txt(kid(g, 'CategoryCode')),
        rate: parseFloat(txt(kid(g, 'RateApplicablePercent')) ?? '0'),
        taxable: cents(kid(g, 'BasisAmount')),
        tax: cents(kid(g, 'CalculatedAmount')),
      })),
      lines: kids(tx, 'IncludedSupplyChainTradeLineItem').map((l) => ({
        qty: parseFloat(txt(path1(l, 'SpecifiedLineTradeDelivery', 'BilledQuantity'))),
        price: parseFloat(txt(path1(l, 'SpecifiedLineTradeAgreement', 'NetPriceProductTradePrice', 'ChargeAmount'))),
        net: cents(path1(l, 'SpecifiedLineTradeSettlement', 'SpecifiedTradeSettlementLineMonetarySummation', 'LineTotalAmount')),
        name: txt(path1(l, 'SpecifiedTradeProduct', 'Name')),
      })),
      seller: txt(path1(ag, 'SellerTradeParty', 'Name')),
      buyer: txt(path1(ag, 'BuyerTradeParty', 'Name')),
      number: txt(path1(root, 'ExchangedDocument', 'ID')),
      note: txt(path1(root, 'ExchangedDocument', 'IncludedNote', 'Content')),
    };
  }
  const lmt = kid(root, 'LegalMonetaryTotal');
  const credit = root.localName === 'CreditNote';
  return {
    syntax: 'ubl',
    lineTotal: cents(kid(lmt, 'LineExtensionAmount')),
    allowanceTotal: cents(kid(lmt, 'AllowanceTotalAmount')),
    chargeTotal: cents(kid(lmt, 'ChargeTotalAmount')),
    taxExclusive: cents(kid(lmt, 'TaxExclusiveAmount')),
    tax: cents(path1(root, 'TaxTotal', 'TaxAmount')),
    taxInclusive: cents(kid(lmt, 'TaxInclusiveAmount')),
    prepaid: cents(kid(lmt, 'PrepaidAmount')),
    rounding: cents(kid(lmt, 'PayableRoundingAmount')),
    payable: cents(kid(lmt, 'PayableAmount')),
    groups: kids(kid(root, 'TaxTotal'), 'TaxSubtotal').map((g) => ({
      code: txt(path1(g, 'TaxCategory', 'ID')),
      rate: parseFloat(txt(path1(g, 'TaxCategory', 'Percent')) ?? '0'),
      taxable: cents(kid(g, 'TaxableAmount')),
      tax: cents(kid(g, 'TaxAmount')),
    })),
    lines: kids(root, credit ? 'CreditNoteLine' : 'InvoiceLine').map((l) => ({
      qty: parseFloat(txt(kid(l, credit ? 'CreditedQuantity' : 'InvoicedQuantity'))),
      price: parseFloat(txt(path1(l, 'Price', 'PriceAmount'))),
      net: cents(kid(l, 'LineExtensionAmount')),
      name: txt(path1(l, 'Item', 'Name')),
    })),
    seller: txt(path1(root, 'AccountingSupplierParty', 'Party', 'PartyLegalEntity', 'RegistrationName')),
    buyer: txt(path1(root, 'AccountingCustomerParty', 'Party', 'PartyLegalEntity', 'RegistrationName')),
    number: txt(kid(root, 'ID')),
    note: txt(kid(root, 'Note')),
  };
}

// ---- the Peppol rules checked here ----

// The network's address schemes: the numeric codes of the kit's list (the letter codes, e-mail
// among them, do not route in Peppol).
let easCodes = null;
function peppolSchemes() {
  if (!easCodes) {
    const file = path.join(requireKit(), 'schematron/en16931/ubl/codelist/EN16931-UBL-codes.sch');
    const text = fs.readFileSync(file, 'utf8');
    const at = text.indexOf('id="BR-CL-25"');
    const list = text.slice(text.lastIndexOf('<assert', at), at).match(/contains\('([^']*)'/)[1];
    easCodes = new Set(list.trim().split(/\s+/).filter((c) => /^\d{4}$/.test(c)));
  }
  return easCodes;
}

function glnOk(id) {
  if (!/^\d{13}$/.test(id)) return false;
  const digits = [...id].map(Number);
  const sum = digits.slice(0, 12).reduce((s, d, i) => s + d * (i % 2 ? 3 : 1), 0);
  return (10 - (sum % 10)) % 10 === digits[12];
}

// The ids of the Peppol rules a UBL file breaks, among: the profile and customisation
// (R004, R007), a buyer or order reference (R003), both electronic addresses (R010, R020) with
// network schemes (CL008) and valid check digits (COMMON-R040 for GLNs, COMMON-R043 for Belgian
// enterprise numbers), at most one note (R002), no empty element (R008), one currency in every
// amount (R051), one tax total (R053), the document type codes (P0100, P0101) and line nets that
// are quantity times price (R120).
export function peppolFailures(xml) {
  const doc = parse(xml);
  const root = doc.documentElement;
  const fails = new Set();
  const credit = root.localName === 'CreditNote';
  if (txt(kid(root, 'CustomizationID')) !== 'urn:cen.eu:en16931:2017#compliant#urn:fdc:peppol.eu:2017:poacc:billing:3.0') fails.add('PEPPOL-EN16931-R004');
  if (!/^urn:fdc:peppol\.eu:2017:poacc:billing:\d\d:1\.0$/.test(txt(kid(root, 'ProfileID')) || '')) fails.add('PEPPOL-EN16931-R007');
  if (!(txt(kid(root, 'BuyerReference')) || '').trim() && !(txt(path1(root, 'OrderReference', 'ID')) || '').trim()) fails.add('PEPPOL-EN16931-R003');
  const endpoints = [
    ['PEPPOL-EN16931-R020', path1(root, 'AccountingSupplierParty', 'Party', 'EndpointID')],
    ['PEPPOL-EN16931-R010', path1(root, 'AccountingCustomerParty', 'Party', 'EndpointID')],
  ];
  for (const [rule, ep] of endpoints) {
    if (!ep || !ep.textContent.trim()) {
      fails.add(rule);
      continue;
    }
    const scheme = ep.getAttribute('schemeID');
    const id = ep.textContent.trim();
    if (!peppolSchemes().has(scheme)) fails.add('PEPPOL-EN16931-CL008');
    if (scheme === '0088' && !glnOk(id)) fails.add('PEPPOL-COMMON-R040');
    if (scheme === '0208' && !(/^\d{10}$/.test(id) && 97 - (Number(id.slice(0, 8)) % 97) === Number(id.slice(8)))) fails.add('PEPPOL-COMMON-R043');
  }
  if (kids(root, 'Note').length > 1) fails.add('PEPPOL-EN16931-R002');
  const currency = txt(kid(root, 'DocumentCurrencyCode'));
  for (const el of Array.from(doc.getElementsByTagName('*'))) {
    const hasChild = Array.from(el.childNodes).some((n) => n.nodeType === 1);
    if (!hasChild && !el.textContent.trim()) fails.add('PEPPOL-EN16931-R008');
    if (el.hasAttribute('currencyID') && el.getAttribute('currencyID') !== currency) fails.add('PEPPOL-EN16931-R051');
  }
  if (kids(root, 'TaxTotal').filter((t) => kids(t, 'TaxSubtotal').length > 0).length !== 1) fails.add('PEPPOL-EN16931-R053');
  const type = txt(kid(root, credit ? 'CreditNoteTypeCode' : 'InvoiceTypeCode'));
  const invoiceTypes = '71 80 82 84 102 218 219 326 331 380 382 383 386 388 393 395 553 575 623 780 817 870 875 876 877';
  if (!credit && !invoiceTypes.split(' ').includes(type)) fails.add('PEPPOL-EN16931-P0100');
  if (credit && !'81 83 381 396 532'.split(' ').includes(type)) fails.add('PEPPOL-EN16931-P0101');
  for (const line of kids(root, credit ? 'CreditNoteLine' : 'InvoiceLine')) {
    const qty = parseFloat(txt(kid(line, credit ? 'CreditedQuantity' : 'InvoicedQuantity')));
    const price = parseFloat(txt(path1(line, 'Price', 'PriceAmount')));
    const base = parseFloat(txt(path1(line, 'Price', 'BaseQuantity')) ?? '1');
    const net = parseFloat(txt(kid(line, 'LineExtensionAmount')));
    if (Math.abs(net - (qty * price) / base) > 0.02) fails.add('PEPPOL-EN16931-R120');
  }
  return [...fails].sort();
}
