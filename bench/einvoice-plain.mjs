// The e-invoice benchmark's baseline writer: the same elements with the same values, in the same
// order and indentation, written with template strings straight from the content that
// einvoiceContent gathers. It knows only what the benchmark's documents hold (no markup or
// control characters in names, whole quantities); the benchmark checks that it writes the
// very bytes the app writes for every document it times, so it never does less work unseen.
import { CUSTOMIZATION, PEPPOL_PROCESS, isXRechnung } from '../web/js/model/einvoice/content.js';
import { UBL_NAMESPACES } from '../web/js/model/einvoice/ubl.js';

const IND = Array.from({ length: 12 }, (_, i) => '  '.repeat(i));
const ESC = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&apos;', '\n': '&#10;' };
const esc = (s) => String(s).replace(/[&<>"'\n]/g, (ch) => ESC[ch]);
const empty = (v) => v === undefined || v === null || String(v).trim() === '';

// An element on a line of its own at depth n, or '' for an empty value.
const el = (n, tag, v, attrs = '') => (empty(v) ? '' : `${IND[n]}<${tag}${attrs}>${esc(v)}</${tag}>\n`);
const amount = (cents) => {
  const a = Math.abs(cents);
  return (cents < 0 ? '-' : '') + Math.floor(a / 100) + '.' + String(a % 100).padStart(2, '0');
};
const decimal = (n) => (Number.isInteger(n) ? String(n) : String(+n.toFixed(10)));
const price = (n) => (Number.isInteger(n) ? n + '.00' : decimal(n));
const compact = (date) => date.slice(0, 4) + date.slice(5, 7) + date.slice(8, 10);

// ---- UBL ----

// The namespaces are the app's own constants: they are fixed texts, not work to compare.
const { invoice: UBL_INVOICE, credit: UBL_CREDIT, cac: UBL_CAC, cbc: UBL_CBC } = UBL_NAMESPACES;

const vatScheme = (n) => `${IND[n]}<cac:TaxScheme>\n${IND[n + 1]}<cbc:ID>VAT</cbc:ID>\n${IND[n]}</cac:TaxScheme>\n`;

function ublCategory(n, tag, cat, format, breakdown, reason) {
  const i = IND[n + 1];
  let x = `${IND[n]}<${tag}>\n${i}<cbc:ID>${cat.code}</cbc:ID>\n`;
  if (cat.code !== 'O' || (breakdown && isXRechnung(format))) x += `${i}<cbc:Percent>${decimal(cat.rate)}</cbc:Percent>\n`;
  if (reason) x += el(n + 1, 'cbc:TaxExemptionReasonCode', reason.code) + el(n + 1, 'cbc:TaxExemptionReason', reason.text);
  return x + vatScheme(n + 1) + `${IND[n]}</${tag}>\n`;
}

function ublAddress(p) {
  return (
    `      <cac:PostalAddress>\n${el(4, 'cbc:StreetName', p.street)}${el(4, 'cbc:CityName', p.city)}${el(4, 'cbc:PostalZone', p.postcode)}` +
    `        <cac:Country>\n          <cbc:IdentificationCode>${esc(p.country)}</cbc:IdentificationCode>\n        </cac:Country>\n      </cac:PostalAddress>\n`
  );
}

const ublEndpoint = (e) => (e ? el(3, 'cbc:EndpointID', e.id, ` schemeID="${esc(e.scheme)}"`) : '');

function ublTaxScheme(id, scheme) {
  if (!id) return '';
  return `      <cac:PartyTaxScheme>\n${el(4, 'cbc:CompanyID', id)}        <cac:TaxScheme>\n          <cbc:ID>${scheme}</cbc:ID>\n        </cac:TaxScheme>\n      </cac:PartyTaxScheme>\n`;
}

export function ublPlain(c) {
  const credit = c.kind === 'credit';
  const a = c.amounts;
  const cur = ` currencyID="${esc(c.currency)}"`;
  const money = (n, tag, cents) => `${IND[n]}<${tag}${cur}>${amount(cents)}</${tag}>\n`;
  const root = credit ? 'CreditNote' : 'Invoice';
  const s = c.seller;
  const b = c.buyer;
  let x = `<?xml version="1.0" encoding="UTF-8"?>\n<${root} xmlns="${credit ? UBL_CREDIT : UBL_INVOICE}" xmlns:cac="${UBL_CAC}" xmlns:cbc="${UBL_CBC}">\n`;
  x += el(1, 'cbc:CustomizationID', CUSTOMIZATION[c.format.id]);
  if (c.format.id === 'peppol') x += el(1, 'cbc:ProfileID', PEPPOL_PROCESS);
  x += el(1, 'cbc:ID', c.number) + el(1, 'cbc:IssueDate', c.issueDate);
  if (!credit) x += el(1, 'cbc:DueDate', c.dueDate);
  x += credit ? '  <cbc:CreditNoteTypeCode>381</cbc:CreditNoteTypeCode>\n' : '  <cbc:InvoiceTypeCode>380</cbc:InvoiceTypeCode>\n';
  x += el(1, 'cbc:Note', c.note) + el(1, 'cbc:DocumentCurrencyCode', c.currency) + el(1, 'cbc:BuyerReference', c.buyerReference);
  if (c.preceding) {
    x += `  <cac:BillingReference>\n    <cac:InvoiceDocumentReference>\n${el(3, 'cbc:ID', c.preceding.number)}${el(3, 'cbc:IssueDate', c.preceding.date)}    </cac:InvoiceDocumentReference>\n  </cac:BillingReference>\n`;
  }
  x += `  <cac:AccountingSupplierParty>\n    <cac:Party>\n${ublEndpoint(s.endpoint)}`;
  if (s.identifier) x += `      <cac:PartyIdentification>\n${el(4, 'cbc:ID', s.identifier)}      </cac:PartyIdentification>\n`;
  x += ublAddress(s) + ublTaxScheme(s.vatId, 'VAT') + ublTaxScheme(s.taxNumber, 'FC');
  x += `      <cac:PartyLegalEntity>\n${el(4, 'cbc:RegistrationName', s.name)}      </cac:PartyLegalEntity>\n`;
  x += `      <cac:Contact>\n${s.contact.phone || s.contact.email ? el(4, 'cbc:Name', s.contact.name) : ''}${el(4, 'cbc:Telephone', s.contact.phone)}${el(4, 'cbc:ElectronicMail', s.contact.email)}      </cac:Contact>\n`;
  x += `    </cac:Party>\n  </cac:AccountingSupplierParty>\n`;
  x += `  <cac:AccountingCustomerParty>\n    <cac:Party>\n${ublEndpoint(b.endpoint)}${ublAddress(b)}${ublTaxScheme(b.vatId, 'VAT')}`;
  x += `      <cac:PartyLegalEntity>\n${el(4, 'cbc:RegistrationName', b.name)}      </cac:PartyLegalEntity>\n    </cac:Party>\n  </cac:AccountingCustomerParty>\n`;
  const p = c.payment;
  if (p) {
    x += `  <cac:PaymentMeans>\n${el(2, 'cbc:PaymentMeansCode', p.code)}${el(2, 'cbc:PaymentID', p.reference)}`;
    if (p.iban) {
      x += `    <cac:PayeeFinancialAccount>\n${el(3, 'cbc:ID', p.iban)}${el(3, 'cbc:Name', p.accountName)}`;
      if (p.bic) x += `      <cac:FinancialInstitutionBranch>\n${el(4, 'cbc:ID', p.bic)}      </cac:FinancialInstitutionBranch>\n`;
      x += '    </cac:PayeeFinancialAccount>\n';
    }
    x += '  </cac:PaymentMeans>\n';
  }
  if (!empty(c.terms)) x += `  <cac:PaymentTerms>\n${el(2, 'cbc:Note', c.terms)}  </cac:PaymentTerms>\n`;
  for (const [charge, list] of [[false, a.allowances], [true, a.charges]]) {
    for (const ac of list) {
      x += `  <cac:AllowanceCharge>\n    <cbc:ChargeIndicator>${charge}</cbc:ChargeIndicator>\n    <cbc:AllowanceChargeReasonCode>${charge ? 'FC' : '95'}</cbc:AllowanceChargeReasonCode>\n`;
      x += el(2, 'cbc:AllowanceChargeReason', charge ? 'Shipping' : c.discountReason) + money(2, 'cbc:Amount', ac.amount);
      x += ublCategory(2, 'cac:TaxCategory', ac.cat, c.format, false, null) + '  </cac:AllowanceCharge>\n';
    }
  }
  x += `  <cac:TaxTotal>\n${money(2, 'cbc:TaxAmount', a.tax)}`;
  for (const g of a.groups) {
    x += `    <cac:TaxSubtotal>\n${money(3, 'cbc:TaxableAmount', g.taxable)}${money(3, 'cbc:TaxAmount', g.tax)}`;
    x += ublCategory(3, 'cac:TaxCategory', g, c.format, true, c.reasons[g.code]) + '    </cac:TaxSubtotal>\n';
  }
  x += '  </cac:TaxTotal>\n  <cac:LegalMonetaryTotal>\n';
  x += money(2, 'cbc:LineExtensionAmount', a.lineTotal) + money(2, 'cbc:TaxExclusiveAmount', a.taxExclusive) + money(2, 'cbc:TaxInclusiveAmount', a.taxInclusive);
  if (a.allowances.length) x += money(2, 'cbc:AllowanceTotalAmount', a.allowanceTotal);
  if (a.charges.length) x += money(2, 'cbc:ChargeTotalAmount', a.chargeTotal);
  if (a.prepaid !== 0) x += money(2, 'cbc:PrepaidAmount', a.prepaid);
  if (a.rounding !== 0) x += money(2, 'cbc:PayableRoundingAmount', a.rounding);
  x += money(2, 'cbc:PayableAmount', a.payable) + '  </cac:LegalMonetaryTotal>\n';
  const lineTag = credit ? 'cac:CreditNoteLine' : 'cac:InvoiceLine';
  const qtyTag = credit ? 'cbc:CreditedQuantity' : 'cbc:InvoicedQuantity';
  a.lines.forEach((l, i) => {
    const name = String(l.line.name ?? '').trim();
    x += `  <${lineTag}>\n    <cbc:ID>${i + 1}</cbc:ID>\n    <${qtyTag} unitCode="${esc(l.unitCode)}">${decimal(l.qty)}</${qtyTag}>\n`;
    x += money(2, 'cbc:LineExtensionAmount', l.net) + '    <cac:Item>\n';
    if (name) x += el(3, 'cbc:Description', l.line.description);
    x += el(3, 'cbc:Name', name || String(l.line.description ?? '').trim()) + ublCategory(3, 'cac:ClassifiedTaxCategory', l.cat, c.format, false, null);
    x += `    </cac:Item>\n    <cac:Price>\n      <cbc:PriceAmount${cur}>${price(l.price)}</cbc:PriceAmount>\n    </cac:Price>\n  </${lineTag}>\n`;
  });
  return x + `</${root}>\n`;
}

// ---- CII ----

const CII_NS =
  ' xmlns:rsm="urn:un:unece:uncefact:data:standard:CrossIndustryInvoice:100"' +
  ' xmlns:ram="urn:un:unece:uncefact:data:standard:ReusableAggregateBusinessInformationEntity:100"' +
  ' xmlns:udt="urn:un:unece:uncefact:data:standard:UnqualifiedDataType:100"' +
  ' xmlns:qdt="urn:un:unece:uncefact:data:standard:QualifiedDataType:100"';

const ciiDate = (n, tag, value, prefix = 'udt') =>
  value ? `${IND[n]}<${tag}>\n${IND[n + 1]}<${prefix}:DateTimeString format="102">${compact(value)}</${prefix}:DateTimeString>\n${IND[n]}</${tag}>\n` : '';

function tradeTax(n, tag, cat, format, { breakdown = false, calculated, basis, reason = null } = {}) {
  const i = IND[n + 1];
  let x = `${IND[n]}<${tag}>\n`;
  if (calculated !== undefined) x += `${i}<ram:CalculatedAmount>${amount(calculated)}</ram:CalculatedAmount>\n`;
  x += `${i}<ram:TypeCode>VAT</ram:TypeCode>\n`;
  if (reason) x += el(n + 1, 'ram:ExemptionReason', reason.text);
  if (basis !== undefined) x += `${i}<ram:BasisAmount>${amount(basis)}</ram:BasisAmount>\n`;
  x += `${i}<ram:CategoryCode>${cat.code}</ram:CategoryCode>\n`;
  if (reason) x += el(n + 1, 'ram:ExemptionReasonCode', reason.code);
  if (cat.code !== 'O' || (breakdown && isXRechnung(format))) x += `${i}<ram:RateApplicablePercent>${decimal(cat.rate)}</ram:RateApplicablePercent>\n`;
  return x + `${IND[n]}</${tag}>\n`;
}

function ciiParty(tag, p, { contact = null, identifier = '', taxNumber = '' } = {}) {
  let x = `      <${tag}>\n${el(4, 'ram:ID', identifier)}${el(4, 'ram:Name', p.name)}`;
  if (contact && (contact.phone || contact.email)) {
    x += `        <ram:DefinedTradeContact>\n${el(5, 'ram:PersonName', contact.name)}`;
    if (contact.phone) x += `          <ram:TelephoneUniversalCommunication>\n${el(6, 'ram:CompleteNumber', contact.phone)}          </ram:TelephoneUniversalCommunication>\n`;
    if (contact.email) x += `          <ram:EmailURIUniversalCommunication>\n${el(6, 'ram:URIID', contact.email)}          </ram:EmailURIUniversalCommunication>\n`;
    x += '        </ram:DefinedTradeContact>\n';
  }
  x += `        <ram:PostalTradeAddress>\n${el(5, 'ram:PostcodeCode', p.postcode)}${el(5, 'ram:LineOne', p.street)}${el(5, 'ram:CityName', p.city)}${el(5, 'ram:CountryID', p.country)}        </ram:PostalTradeAddress>\n`;
  if (p.endpoint) x += `        <ram:URIUniversalCommunication>\n${el(5, 'ram:URIID', p.endpoint.id, ` schemeID="${esc(p.endpoint.scheme)}"`)}        </ram:URIUniversalCommunication>\n`;
  if (p.vatId) x += `        <ram:SpecifiedTaxRegistration>\n${el(5, 'ram:ID', p.vatId, ' schemeID="VA"')}        </ram:SpecifiedTaxRegistration>\n`;
  if (taxNumber) x += `        <ram:SpecifiedTaxRegistration>\n${el(5, 'ram:ID', taxNumber, ' schemeID="FC"')}        </ram:SpecifiedTaxRegistration>\n`;
  return x + `      </${tag}>\n`;
}

export function ciiPlain(c) {
  const a = c.amounts;
  const format = c.format;
  const s = c.seller;
  let x = `<?xml version="1.0" encoding="UTF-8"?>\n<rsm:CrossIndustryInvoice${CII_NS}>\n`;
  x += `  <rsm:ExchangedDocumentContext>\n    <ram:GuidelineSpecifiedDocumentContextParameter>\n${el(3, 'ram:ID', CUSTOMIZATION[format.id])}    </ram:GuidelineSpecifiedDocumentContextParameter>\n  </rsm:ExchangedDocumentContext>\n`;
  x += `  <rsm:ExchangedDocument>\n${el(2, 'ram:ID', c.number)}    <ram:TypeCode>${c.kind === 'credit' ? '381' : '380'}</ram:TypeCode>\n${ciiDate(2, 'ram:IssueDateTime', c.issueDate)}`;
  if (!empty(c.note)) x += `    <ram:IncludedNote>\n${el(3, 'ram:Content', c.note)}    </ram:IncludedNote>\n`;
  x += '  </rsm:ExchangedDocument>\n  <rsm:SupplyChainTradeTransaction>\n';
  a.lines.forEach((l, i) => {
    const name = String(l.line.name ?? '').trim();
    x += `    <ram:IncludedSupplyChainTradeLineItem>\n      <ram:AssociatedDocumentLineDocument>\n        <ram:LineID>${i + 1}</ram:LineID>\n      </ram:AssociatedDocumentLineDocument>\n`;
    x += `      <ram:SpecifiedTradeProduct>\n${el(4, 'ram:Name', name || String(l.line.description ?? '').trim())}${name ? el(4, 'ram:Description', l.line.description) : ''}      </ram:SpecifiedTradeProduct>\n`;
    x += `      <ram:SpecifiedLineTradeAgreement>\n        <ram:NetPriceProductTradePrice>\n          <ram:ChargeAmount>${price(l.price)}</ram:ChargeAmount>\n        </ram:NetPriceProductTradePrice>\n      </ram:SpecifiedLineTradeAgreement>\n`;
    x += `      <ram:SpecifiedLineTradeDelivery>\n        <ram:BilledQuantity unitCode="${esc(l.unitCode)}">${decimal(l.qty)}</ram:BilledQuantity>\n      </ram:SpecifiedLineTradeDelivery>\n`;
    x += `      <ram:SpecifiedLineTradeSettlement>\n${tradeTax(4, 'ram:ApplicableTradeTax', l.cat, format)}        <ram:SpecifiedTradeSettlementLineMonetarySummation>\n          <ram:LineTotalAmount>${amount(l.net)}</ram:LineTotalAmount>\n        </ram:SpecifiedTradeSettlementLineMonetarySummation>\n      </ram:SpecifiedLineTradeSettlement>\n    </ram:IncludedSupplyChainTradeLineItem>\n`;
  });
  x += `    <ram:ApplicableHeaderTradeAgreement>\n${el(3, 'ram:BuyerReference', c.buyerReference)}`;
  x += ciiParty('ram:SellerTradeParty', s, { contact: s.contact, identifier: s.identifier, taxNumber: s.taxNumber });
  x += ciiParty('ram:BuyerTradeParty', c.buyer) + '    </ram:ApplicableHeaderTradeAgreement>\n    <ram:ApplicableHeaderTradeDelivery/>\n';
  x += '    <ram:ApplicableHeaderTradeSettlement>\n';
  const p = c.payment;
  if (p) x += el(3, 'ram:PaymentReference', p.reference);
  x += el(3, 'ram:InvoiceCurrencyCode', c.currency);
  if (p) {
    x += `      <ram:SpecifiedTradeSettlementPaymentMeans>\n${el(4, 'ram:TypeCode', p.code)}`;
    if (p.iban) x += `        <ram:PayeePartyCreditorFinancialAccount>\n${el(5, 'ram:IBANID', p.iban)}${el(5, 'ram:AccountName', p.accountName)}        </ram:PayeePartyCreditorFinancialAccount>\n`;
    if (p.bic) x += `        <ram:PayeeSpecifiedCreditorFinancialInstitution>\n${el(5, 'ram:BICID', p.bic)}        </ram:PayeeSpecifiedCreditorFinancialInstitution>\n`;
    x += '      </ram:SpecifiedTradeSettlementPaymentMeans>\n';
  }
  for (const g of a.groups) x += tradeTax(3, 'ram:ApplicableTradeTax', g, format, { breakdown: true, calculated: g.tax, basis: g.taxable, reason: c.reasons[g.code] });
  for (const [charge, list] of [[false, a.allowances], [true, a.charges]]) {
    for (const ac of list) {
      x += `      <ram:SpecifiedTradeAllowanceCharge>\n        <ram:ChargeIndicator>\n          <udt:Indicator>${charge}</udt:Indicator>\n        </ram:ChargeIndicator>\n`;
      x += `        <ram:ActualAmount>${amount(ac.amount)}</ram:ActualAmount>\n        <ram:ReasonCode>${charge ? 'FC' : '95'}</ram:ReasonCode>\n`;
      x += el(4, 'ram:Reason', charge ? 'Shipping' : c.discountReason) + tradeTax(4, 'ram:CategoryTradeTax', ac.cat, format) + '      </ram:SpecifiedTradeAllowanceCharge>\n';
    }
  }
  if (!empty(c.terms) || c.dueDate) x += `      <ram:SpecifiedTradePaymentTerms>\n${el(4, 'ram:Description', c.terms)}${ciiDate(4, 'ram:DueDateDateTime', c.dueDate)}      </ram:SpecifiedTradePaymentTerms>\n`;
  x += `      <ram:SpecifiedTradeSettlementHeaderMonetarySummation>\n        <ram:LineTotalAmount>${amount(a.lineTotal)}</ram:LineTotalAmount>\n`;
  if (a.charges.length) x += `        <ram:ChargeTotalAmount>${amount(a.chargeTotal)}</ram:ChargeTotalAmount>\n`;
  if (a.allowances.length) x += `        <ram:AllowanceTotalAmount>${amount(a.allowanceTotal)}</ram:AllowanceTotalAmount>\n`;
  x += `        <ram:TaxBasisTotalAmount>${amount(a.taxExclusive)}</ram:TaxBasisTotalAmount>\n        <ram:TaxTotalAmount currencyID="${esc(c.currency)}">${amount(a.tax)}</ram:TaxTotalAmount>\n`;
  if (a.rounding !== 0) x += `        <ram:RoundingAmount>${amount(a.rounding)}</ram:RoundingAmount>\n`;
  x += `        <ram:GrandTotalAmount>${amount(a.taxInclusive)}</ram:GrandTotalAmount>\n`;
  if (a.prepaid !== 0) x += `        <ram:TotalPrepaidAmount>${amount(a.prepaid)}</ram:TotalPrepaidAmount>\n`;
  x += `        <ram:DuePayableAmount>${amount(a.payable)}</ram:DuePayableAmount>\n      </ram:SpecifiedTradeSettlementHeaderMonetarySummation>\n`;
  if (c.preceding) {
    x += `      <ram:InvoiceReferencedDocument>\n${el(4, 'ram:IssuerAssignedID', c.preceding.number)}${ciiDate(4, 'ram:FormattedIssueDateTime', c.preceding.date, 'qdt')}      </ram:InvoiceReferencedDocument>\n`;
  }
  return x + '    </ram:ApplicableHeaderTradeSettlement>\n  </rsm:SupplyChainTradeTransaction>\n</rsm:CrossIndustryInvoice>\n';
}
