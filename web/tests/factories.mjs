// Small factories for the model tests: documents of one untaxed line of a given amount, made
// for client c1 unless told otherwise. Each test overrides only what it is about.

export function line(amount, over = {}) {
  return { id: 'l', name: 'Work', description: '', qty: 1, rate: amount, taxable: false, ...over };
}

function doc(type, id, amount, over) {
  return {
    id,
    type,
    number: (type === 'credit' ? 'CN-' : 'INV-') + id,
    clientId: 'c1',
    date: type === 'credit' ? '2024-03-05' : '2024-03-01',
    items: [line(amount)],
    discountType: '%',
    discountValue: 0,
    taxRate: 0,
    shipping: 0,
    ...over,
  };
}

// An unsent invoice with no payments, due far in the future.
export function invoiceOf(id, amount, over = {}) {
  return doc('invoice', id, amount, { dueDate: '2099-01-01', sent: false, payments: [], ...over });
}

// A credit note that credits no particular invoice.
export function creditOf(id, amount, over = {}) {
  return doc('credit', id, amount, { invoiceId: '', ...over });
}

// A draft estimate.
export function estimateOf(id, amount, over = {}) {
  return doc('estimate', id, amount, { number: 'EST-' + id, validUntil: '2099-01-01', status: 'draft', ...over });
}
