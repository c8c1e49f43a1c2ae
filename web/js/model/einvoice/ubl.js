// A UBL 2.1 Invoice (type 380) or CreditNote (type 381) from the content of content.js. The
// elements follow the order the UBL schema fixes; an element with nothing to say is left out.
import { leaf, node, nodeWith, render, amount, decimal, price } from './xml.js';
import { CUSTOMIZATION, PEPPOL_PROCESS, isXRechnung } from './content.js';

// The XML namespaces of UBL 2.1 exactly as receivers and the schema name them; a file with any
// other text here is not a UBL invoice.
export const UBL_NAMESPACES = {
  invoice: 'urn:oasis:names:specification:ubl:schema:xsd:Invoice-2',
  credit: 'urn:oasis:names:specification:ubl:schema:xsd:CreditNote-2',
  cac: 'urn:oasis:names:specification:ubl:schema:xsd:CommonAggregateComponents-2',
  cbc: 'urn:oasis:names:specification:ubl:schema:xsd:CommonBasicComponents-2',
};

const VAT = node('cac:TaxScheme', leaf('cbc:ID', 'VAT'));

// A tax category. Outside the scope of tax (O) carries no rate on lines, allowances and
// charges; in the breakdown XRechnung wants a rate on every group, so there it is 0.
function category(tag, cat, { breakdown = false, reason = null, format } = {}) {
  const withRate = cat.code !== 'O' || (breakdown && isXRechnung(format));
  return node(
    tag,
    leaf('cbc:ID', cat.code),
    withRate ? leaf('cbc:Percent', decimal(cat.rate)) : '',
    reason ? leaf('cbc:TaxExemptionReasonCode', reason.code) : '',
    reason ? leaf('cbc:TaxExemptionReason', reason.text) : '',
    VAT,
  );
}

function address(p) {
  return node(
    'cac:PostalAddress',
    leaf('cbc:StreetName', p.street),
    leaf('cbc:CityName', p.city),
    leaf('cbc:PostalZone', p.postcode),
    node('cac:Country', leaf('cbc:IdentificationCode', p.country)),
  );
}

function taxScheme(id, scheme) {
  return id ? node('cac:PartyTaxScheme', leaf('cbc:CompanyID', id), node('cac:TaxScheme', leaf('cbc:ID', scheme))) : '';
}

function endpoint(e) {
  return e ? leaf('cbc:EndpointID', e.id, { schemeID: e.scheme }) : '';
}

function seller(s) {
  return node(
    'cac:AccountingSupplierParty',
    node(
      'cac:Party',
      endpoint(s.endpoint),
      s.identifier ? node('cac:PartyIdentification', leaf('cbc:ID', s.identifier)) : '',
      address(s),
      taxScheme(s.vatId, 'VAT'),
      // The tax number of the tax office (BT-32).
      taxScheme(s.taxNumber, 'FC'),
      node('cac:PartyLegalEntity', leaf('cbc:RegistrationName', s.name)),
      node(
        'cac:Contact',
        s.contact.phone || s.contact.email ? leaf('cbc:Name', s.contact.name) : '',
        leaf('cbc:Telephone', s.contact.phone),
        leaf('cbc:ElectronicMail', s.contact.email),
      ),
    ),
  );
}

function buyer(b) {
  return node(
    'cac:AccountingCustomerParty',
    node(
      'cac:Party',
      endpoint(b.endpoint),
      address(b),
      taxScheme(b.vatId, 'VAT'),
      node('cac:PartyLegalEntity', leaf('cbc:RegistrationName', b.name)),
    ),
  );
}

function paymentMeans(p) {
  if (!p) return '';
  return node(
    'cac:PaymentMeans',
    leaf('cbc:PaymentMeansCode', p.code),
    leaf('cbc:PaymentID', p.reference),
    p.iban
      ? node(
          'cac:PayeeFinancialAccount',
          leaf('cbc:ID', p.iban),
          leaf('cbc:Name', p.accountName),
          p.bic ? node('cac:FinancialInstitutionBranch', leaf('cbc:ID', p.bic)) : '',
        )
      : '',
  );
}

// The document in UBL. `c` is einvoiceContent(...) of a document whose check is clean.
export function ublXml(c) {
  const credit = c.kind === 'credit';
  const a = c.amounts;
  const cur = { currencyID: c.currency };
  const money = (tag, cents) => leaf(tag, amount(cents), cur);
  const root = credit ? 'CreditNote' : 'Invoice';

  const allowanceCharge = (charge, x) =>
    node(
      'cac:AllowanceCharge',
      leaf('cbc:ChargeIndicator', charge ? 'true' : 'false'),
      leaf('cbc:AllowanceChargeReasonCode', charge ? 'FC' : '95'),
      leaf('cbc:AllowanceChargeReason', charge ? 'Shipping' : c.discountReason),
      money('cbc:Amount', x.amount),
      category('cac:TaxCategory', x.cat, { format: c.format }),
    );

  const taxTotal = node(
    'cac:TaxTotal',
    money('cbc:TaxAmount', a.tax),
    a.groups.map((g) =>
      node(
        'cac:TaxSubtotal',
        money('cbc:TaxableAmount', g.taxable),
        money('cbc:TaxAmount', g.tax),
        category('cac:TaxCategory', g, { breakdown: true, reason: c.reasons[g.code], format: c.format }),
      ),
    ),
  );

  const totals = node(
    'cac:LegalMonetaryTotal',
    money('cbc:LineExtensionAmount', a.lineTotal),
    money('cbc:TaxExclusiveAmount', a.taxExclusive),
    money('cbc:TaxInclusiveAmount', a.taxInclusive),
    a.allowances.length ? money('cbc:AllowanceTotalAmount', a.allowanceTotal) : '',
    a.charges.length ? money('cbc:ChargeTotalAmount', a.chargeTotal) : '',
    a.prepaid !== 0 ? money('cbc:PrepaidAmount', a.prepaid) : '',
    a.rounding !== 0 ? money('cbc:PayableRoundingAmount', a.rounding) : '',
    money('cbc:PayableAmount', a.payable),
  );

  const lines = a.lines.map((l, i) =>
    node(
      credit ? 'cac:CreditNoteLine' : 'cac:InvoiceLine',
      leaf('cbc:ID', String(i + 1)),
      leaf(credit ? 'cbc:CreditedQuantity' : 'cbc:InvoicedQuantity', decimal(l.qty), { unitCode: l.unitCode }),
      money('cbc:LineExtensionAmount', l.net),
      node(
        'cac:Item',
        l.line.name && String(l.line.name).trim() ? leaf('cbc:Description', l.line.description) : '',
        leaf('cbc:Name', String(l.line.name ?? '').trim() || String(l.line.description ?? '').trim()),
        category('cac:ClassifiedTaxCategory', l.cat, { format: c.format }),
      ),
      node('cac:Price', leaf('cbc:PriceAmount', price(l.price), cur)),
    ),
  );

  const body = [
    leaf('cbc:CustomizationID', CUSTOMIZATION[c.format.id]),
    c.format.id === 'peppol' ? leaf('cbc:ProfileID', PEPPOL_PROCESS) : '',
    leaf('cbc:ID', c.number),
    leaf('cbc:IssueDate', c.issueDate),
    credit ? '' : leaf('cbc:DueDate', c.dueDate),
    leaf(credit ? 'cbc:CreditNoteTypeCode' : 'cbc:InvoiceTypeCode', credit ? '381' : '380'),
    leaf('cbc:Note', c.note),
    leaf('cbc:DocumentCurrencyCode', c.currency),
    leaf('cbc:BuyerReference', c.buyerReference),
    c.preceding
      ? node(
          'cac:BillingReference',
          node('cac:InvoiceDocumentReference', leaf('cbc:ID', c.preceding.number), leaf('cbc:IssueDate', c.preceding.date)),
        )
      : '',
    seller(c.seller),
    buyer(c.buyer),
    paymentMeans(c.payment),
    node('cac:PaymentTerms', leaf('cbc:Note', c.terms)),
    a.allowances.map((x) => allowanceCharge(false, x)),
    a.charges.map((x) => allowanceCharge(true, x)),
    taxTotal,
    totals,
    lines,
  ];
  return (
    '<?xml version="1.0" encoding="UTF-8"?>\n' +
    render(
      nodeWith(
        root,
        { xmlns: credit ? UBL_NAMESPACES.credit : UBL_NAMESPACES.invoice, 'xmlns:cac': UBL_NAMESPACES.cac, 'xmlns:cbc': UBL_NAMESPACES.cbc },
        body,
      ),
    )
  );
}
