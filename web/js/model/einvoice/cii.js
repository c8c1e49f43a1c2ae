// A UN/CEFACT Cross Industry Invoice (D16B) from the content of content.js: an invoice (type
// 380) or a credit note (type 381) with the same positive amounts. The elements follow the
// order the CII schema fixes; an element with nothing to say is left out.
import { leaf, node, nodeWith, render, amount, decimal, price, compactDate } from './xml.js';
import { CUSTOMIZATION, isXRechnung } from './content.js';

const NS = {
  'xmlns:rsm': 'urn:un:unece:uncefact:data:standard:CrossIndustryInvoice:100',
  'xmlns:ram': 'urn:un:unece:uncefact:data:standard:ReusableAggregateBusinessInformationEntity:100',
  'xmlns:udt': 'urn:un:unece:uncefact:data:standard:UnqualifiedDataType:100',
  'xmlns:qdt': 'urn:un:unece:uncefact:data:standard:QualifiedDataType:100',
};

const date = (tag, value, prefix = 'udt') => (value ? node(tag, leaf(`${prefix}:DateTimeString`, compactDate(value), { format: '102' })) : '');

// A tax category with, in the breakdown, its amounts and the reason it carries no tax. Outside
// the scope of tax (O) carries no rate except, for XRechnung, in the breakdown, which there must
// state a rate on every group.
function tradeTax(tag, cat, { breakdown = false, format, calculated, basis, reason = null } = {}) {
  const withRate = cat.code !== 'O' || (breakdown && isXRechnung(format));
  return node(
    tag,
    calculated === undefined ? '' : leaf('ram:CalculatedAmount', amount(calculated)),
    leaf('ram:TypeCode', 'VAT'),
    reason ? leaf('ram:ExemptionReason', reason.text) : '',
    basis === undefined ? '' : leaf('ram:BasisAmount', amount(basis)),
    leaf('ram:CategoryCode', cat.code),
    reason ? leaf('ram:ExemptionReasonCode', reason.code) : '',
    withRate ? leaf('ram:RateApplicablePercent', decimal(cat.rate)) : '',
  );
}

function party(tag, p, { contact = null, identifier = '', taxNumber = '' } = {}) {
  if (!p) return '';
  return node(
    tag,
    leaf('ram:ID', identifier),
    leaf('ram:Name', p.name),
    contact && (contact.phone || contact.email)
      ? node(
          'ram:DefinedTradeContact',
          leaf('ram:PersonName', contact.name),
          node('ram:TelephoneUniversalCommunication', leaf('ram:CompleteNumber', contact.phone)),
          node('ram:EmailURIUniversalCommunication', leaf('ram:URIID', contact.email)),
        )
      : '',
    node(
      'ram:PostalTradeAddress',
      leaf('ram:PostcodeCode', p.postcode),
      leaf('ram:LineOne', p.street),
      leaf('ram:CityName', p.city),
      leaf('ram:CountryID', p.country),
    ),
    p.endpoint ? node('ram:URIUniversalCommunication', leaf('ram:URIID', p.endpoint.id, { schemeID: p.endpoint.scheme })) : '',
    p.vatId ? node('ram:SpecifiedTaxRegistration', leaf('ram:ID', p.vatId, { schemeID: 'VA' })) : '',
    // The tax number of the tax office (BT-32).
    taxNumber ? node('ram:SpecifiedTaxRegistration', leaf('ram:ID', taxNumber, { schemeID: 'FC' })) : '',
  );
}

function paymentMeans(p) {
  if (!p) return '';
  return node(
    'ram:SpecifiedTradeSettlementPaymentMeans',
    leaf('ram:TypeCode', p.code),
    p.iban ? node('ram:PayeePartyCreditorFinancialAccount', leaf('ram:IBANID', p.iban), leaf('ram:AccountName', p.accountName)) : '',
    p.bic ? node('ram:PayeeSpecifiedCreditorFinancialInstitution', leaf('ram:BICID', p.bic)) : '',
  );
}

// The document in CII. `c` is einvoiceContent(...) of a document whose check is clean.
export function ciiXml(c) {
  const a = c.amounts;
  const format = c.format;

  const allowanceCharge = (charge, x) =>
    node(
      'ram:SpecifiedTradeAllowanceCharge',
      node('ram:ChargeIndicator', leaf('udt:Indicator', charge ? 'true' : 'false')),
      leaf('ram:ActualAmount', amount(x.amount)),
      leaf('ram:ReasonCode', charge ? 'FC' : '95'),
      leaf('ram:Reason', charge ? 'Shipping' : c.discountReason),
      tradeTax('ram:CategoryTradeTax', x.cat, { format }),
    );

  const lines = a.lines.map((l, i) => {
    const name = String(l.line.name ?? '').trim();
    return node(
      'ram:IncludedSupplyChainTradeLineItem',
      node('ram:AssociatedDocumentLineDocument', leaf('ram:LineID', String(i + 1))),
      node(
        'ram:SpecifiedTradeProduct',
        leaf('ram:Name', name || String(l.line.description ?? '').trim()),
        name ? leaf('ram:Description', l.line.description) : '',
      ),
      node('ram:SpecifiedLineTradeAgreement', node('ram:NetPriceProductTradePrice', leaf('ram:ChargeAmount', price(l.price)))),
      node('ram:SpecifiedLineTradeDelivery', leaf('ram:BilledQuantity', decimal(l.qty), { unitCode: l.unitCode })),
      node(
        'ram:SpecifiedLineTradeSettlement',
        tradeTax('ram:ApplicableTradeTax', l.cat, { format }),
        node('ram:SpecifiedTradeSettlementLineMonetarySummation', leaf('ram:LineTotalAmount', amount(l.net))),
      ),
    );
  });

  const s = c.seller;
  const agreement = node(
    'ram:ApplicableHeaderTradeAgreement',
    leaf('ram:BuyerReference', c.buyerReference),
    party('ram:SellerTradeParty', s, { contact: s.contact, identifier: s.identifier, taxNumber: s.taxNumber }),
    party('ram:BuyerTradeParty', c.buyer),
  );

  const settlement = node(
    'ram:ApplicableHeaderTradeSettlement',
    c.payment ? leaf('ram:PaymentReference', c.payment.reference) : '',
    leaf('ram:InvoiceCurrencyCode', c.currency),
    paymentMeans(c.payment),
    a.groups.map((g) =>
      tradeTax('ram:ApplicableTradeTax', g, { breakdown: true, format, calculated: g.tax, basis: g.taxable, reason: c.reasons[g.code] }),
    ),
    a.allowances.map((x) => allowanceCharge(false, x)),
    a.charges.map((x) => allowanceCharge(true, x)),
    node('ram:SpecifiedTradePaymentTerms', leaf('ram:Description', c.terms), date('ram:DueDateDateTime', c.dueDate)),
    node(
      'ram:SpecifiedTradeSettlementHeaderMonetarySummation',
      leaf('ram:LineTotalAmount', amount(a.lineTotal)),
      a.charges.length ? leaf('ram:ChargeTotalAmount', amount(a.chargeTotal)) : '',
      a.allowances.length ? leaf('ram:AllowanceTotalAmount', amount(a.allowanceTotal)) : '',
      leaf('ram:TaxBasisTotalAmount', amount(a.taxExclusive)),
      leaf('ram:TaxTotalAmount', amount(a.tax), { currencyID: c.currency }),
      a.rounding !== 0 ? leaf('ram:RoundingAmount', amount(a.rounding)) : '',
      leaf('ram:GrandTotalAmount', amount(a.taxInclusive)),
      a.prepaid !== 0 ? leaf('ram:TotalPrepaidAmount', amount(a.prepaid)) : '',
      leaf('ram:DuePayableAmount', amount(a.payable)),
    ),
    c.preceding
      ? node('ram:InvoiceReferencedDocument', leaf('ram:IssuerAssignedID', c.preceding.number), date('ram:FormattedIssueDateTime', c.preceding.date, 'qdt'))
      : '',
  );

  const body = [
    node('rsm:ExchangedDocumentContext', node('ram:GuidelineSpecifiedDocumentContextParameter', leaf('ram:ID', CUSTOMIZATION[format.id]))),
    node(
      'rsm:ExchangedDocument',
      leaf('ram:ID', c.number),
      leaf('ram:TypeCode', c.kind === 'credit' ? '381' : '380'),
      date('ram:IssueDateTime', c.issueDate),
      node('ram:IncludedNote', leaf('ram:Content', c.note)),
    ),
    node(
      'rsm:SupplyChainTradeTransaction',
      lines,
      agreement,
      // The schema wants the delivery part even when it holds nothing.
      '<ram:ApplicableHeaderTradeDelivery/>',
      settlement,
    ),
  ];
  return '<?xml version="1.0" encoding="UTF-8"?>\n' + render(nodeWith('rsm:CrossIndustryInvoice', NS, body));
}
