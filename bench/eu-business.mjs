// The generated business made ready for electronic invoices and payment codes: a seller in
// Germany invoicing in euros with an IBAN, clients with full addresses and an electronic
// address, each invoice with a buyer reference. Names, amounts and dates stay as generated.
export function euBusiness(data) {
  const biz = data.businesses[0];
  biz.settings = {
    ...biz.settings,
    business: {
      name: 'Bench Co GmbH',
      email: 'billing@bench.example',
      phone: '+49 30 1234567',
      taxId: '30/123/45678',
      street: 'Hauptstraße 1',
      postcode: '10115',
      city: 'Berlin',
      country: 'DE',
      vatId: 'DE123456789',
      contactName: 'Erika Muster',
      endpointId: '4012345000009',
      endpointScheme: '0088',
    },
    currency: 'EUR',
    taxRate: 19,
    untaxedCategory: 'zero',
    exemptReason: 'Exempt from VAT under § 4 Nr. 21 UStG',
    iban: 'DE02120300000000202051',
    bic: 'BYLADEM1001',
    paymentReference: 'text',
  };
  for (const [i, c] of biz.clients.entries()) {
    Object.assign(c, {
      street: `${i + 1} Marktplatz`,
      postcode: String(10000 + i * 7).slice(0, 5),
      city: `Town ${i % 50}`,
      country: 'DE',
      endpointId: `991-${String(i + 1).padStart(5, '0')}-67`,
      endpointScheme: '0204',
      buyerReference: `05315000-${String(i + 1).padStart(5, '0')}-67`,
    });
  }
  return data;
}
