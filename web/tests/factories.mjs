// Plain-data factories for every test of the page, unit and end to end alike: records as the
// data file stores them, each with defaults that make a valid record, and overrides for what a
// test is about. Nothing here imports the page, so Playwright tests use it too.

const CREATED = '2024-03-01T10:00:00.000Z';

export function makeLine(over = {}) {
  return { id: 'l1', name: 'Work', description: '', qty: 1, rate: 100, taxable: true, ...over };
}

export function makeClient(over = {}) {
  return { id: 'c1', name: 'Globex Ltd', contact: '', email: '', phone: '', address: '', taxId: '', notes: '', ...over };
}

// What every kind of document carries, before its own fields.
function common(over) {
  return {
    clientId: 'c1',
    date: '2024-03-01',
    items: [makeLine()],
    discountType: '%',
    discountValue: 0,
    taxRate: 0,
    shipping: 0,
    notes: '',
    terms: '',
    createdAt: CREATED,
    ...over,
  };
}

export function makeInvoice(over = {}) {
  return common({
    id: 'i1',
    type: 'invoice',
    number: 'INV-0001',
    termsDays: 30,
    dueDate: '2099-01-01',
    sent: true,
    payments: [],
    recurring: { enabled: false, freq: 'monthly', nextDate: '2024-04-01', endDate: '' },
    ...over,
  });
}

export function makeEstimate(over = {}) {
  return common({ id: 'e1', type: 'estimate', number: 'EST-0001', validUntil: '2099-01-01', status: 'draft', ...over });
}

export function makeCredit(over = {}) {
  return common({ id: 'cn1', type: 'credit', number: 'CN-0001', invoiceId: '', ...over });
}

export function makePayment(over = {}) {
  return { id: 'p1', date: '2024-03-02', amount: 100, method: 'Cash', note: '', ...over };
}

// An application of the credit note to an invoice, as the invoice's payments hold it.
export function makeCreditPayment(cn, amount, over = {}) {
  return makePayment({ id: 'cp-' + amount, amount, method: 'Credit note', note: cn.number, creditId: cn.id, ...over });
}

// Named "Shop" unless the test gives settings of its own.
export function makeBusiness(over = {}) {
  const { settings = { business: { name: 'Shop' } }, ...rest } = over;
  return {
    id: 'b1',
    settings,
    clients: [],
    items: [],
    invoices: [],
    estimates: [],
    credits: [],
    ...rest,
  };
}

// A main data file as the page writes it: `order` lists the file's businesses, then those kept
// in folders of their own.
export function makeDataFile(businesses = [makeBusiness()], { settings = {}, meta } = {}) {
  const order = [...businesses.map((b) => b.id), ...Object.keys(settings.locations || {})];
  const file = {
    version: 2,
    settings: { activeBusiness: businesses[0] ? businesses[0].id : '', ...settings, order: settings.order || order },
    businesses,
  };
  if (meta !== null) file.meta = { rev: 'r0', savedAt: '2024-01-01T00:00:00.000Z', savedBy: 'This PC', ...meta };
  return file;
}

// The data file of a business kept in a folder of its own.
export function makeFolderFile(b, meta) {
  const file = { version: 2, settings: { activeBusiness: b.id, businessFolder: true }, businesses: [b] };
  if (meta) file.meta = meta;
  return file;
}

// The model tests' short forms: documents of one untaxed line of `amount`, numbered after
// their id, for client c1 unless told otherwise.
export function line(amount, over = {}) {
  return makeLine({ id: 'l', rate: amount, taxable: false, ...over });
}

// An unsent invoice with no payments, due far in the future.
export function invoiceOf(id, amount, over = {}) {
  return makeInvoice({ id, number: 'INV-' + id, items: [line(amount)], sent: false, ...over });
}

// A credit note that credits no particular invoice.
export function creditOf(id, amount, over = {}) {
  return makeCredit({ id, number: 'CN-' + id, date: '2024-03-05', items: [line(amount)], ...over });
}

// A draft estimate.
export function estimateOf(id, amount, over = {}) {
  return makeEstimate({ id, number: 'EST-' + id, items: [line(amount)], ...over });
}

// A small fast PRNG (mulberry32): enough spread for fixture data, and repeatable,
// so a failing randomised case can be replayed from its seed.
export function rng(seed) {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}
