// Plain-data factories for every test of the page, unit and end to end alike: records as the
// data file stores them, built from the page's field tables (so a field added there reaches
// every fixture), with fixed ids and dates that make a valid record, and overrides for what a
// test is about. The tables are plain data with no page around them, so Playwright tests use
// this module too.
import { newRecord } from '../js/foundation/records.js';

const CREATED = '2024-03-01T10:00:00.000Z';

export function makeLine(over = {}) {
  return newRecord('line', { id: 'l1', name: 'Work', rate: 100, ...over });
}

export function makeClient(over = {}) {
  return newRecord('client', { id: 'c1', name: 'Globex Ltd', createdAt: CREATED, ...over });
}

export function makeItem(over = {}) {
  return newRecord('item', { id: 'it1', name: 'Consulting', rate: 100, unit: 'hour', ...over });
}

// What every kind of document carries before its own fields, fixed; defaults that follow the
// business's settings are those of a business that set none.
function doc(kind, own, over) {
  return newRecord(kind, { clientId: 'c1', date: '2024-03-01', items: [makeLine()], createdAt: CREATED, ...own, ...over });
}

export function makeInvoice(over = {}) {
  return doc(
    'invoice',
    {
      id: 'i1',
      number: 'INV-0001',
      termsDays: 30,
      dueDate: '2099-01-01',
      sent: true,
      recurring: { enabled: false, freq: 'monthly', nextDate: '2024-04-01', endDate: '' },
    },
    over,
  );
}

export function makeEstimate(over = {}) {
  return doc('estimate', { id: 'e1', number: 'EST-0001', validUntil: '2099-01-01' }, over);
}

export function makeCredit(over = {}) {
  return doc('credit', { id: 'cn1', number: 'CN-0001' }, over);
}

export function makePayment(over = {}) {
  return newRecord('payment', { id: 'p1', date: '2024-03-02', amount: 100, method: 'Cash', ...over });
}

// An application of the credit note to an invoice, as the invoice's payments hold it.
export function makeCreditPayment(cn, amount, over = {}) {
  return makePayment({ id: 'cp-' + amount, amount, method: 'Credit note', note: cn.number, creditId: cn.id, ...over });
}

// Named "Shop" unless the test gives settings of its own.
export function makeBusiness(over = {}) {
  const { settings = { business: { name: 'Shop' } }, ...rest } = over;
  return newRecord('business', { id: 'b1', settings, credits: [], ...rest });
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

// The data file of a business kept in a folder of its own, stamped like a main data file
// unless `meta` is null.
export function makeFolderFile(b, { meta } = {}) {
  const file = { version: 2, settings: { activeBusiness: b.id, businessFolder: true }, businesses: [b] };
  if (meta !== null) file.meta = { rev: 'f0', savedAt: '2024-01-01T00:00:00.000Z', savedBy: 'This PC', ...meta };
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
