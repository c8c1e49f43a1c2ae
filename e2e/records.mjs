// Small factories for fixture data written to the data folder before the host starts: one
// business in a version-2 data file, and documents with one line of a given amount.
import * as docs from './doc-fixtures.mjs';
import {
  makeBusiness,
  makeDataFile,
  makeLine,
  makeInvoice,
  makeEstimate,
  makeCredit,
  makePayment,
} from '../web/tests/factories.mjs';

export function dataFile(business) {
  const settings = { currency: 'USD', locale: 'en-US', ...(business.settings || {}) };
  return makeDataFile([makeBusiness({ ...business, settings })], { meta: null });
}

// Documents of one untaxed line of `amount`, from the same factories as the document screens'
// tests, so both families of tests write records of one shape.
const oneLine = (amount) => [makeLine({ rate: amount, taxable: false })];
const created = { createdAt: '2024-03-01T09:00:00.000Z' };

export function invoice(id, number, clientId, amount, over = {}) {
  return makeInvoice({
    id, number, clientId, items: oneLine(amount), termsDays: 14, ...created,
    recurring: { enabled: false, freq: 'monthly', nextDate: '', endDate: '' },
    ...over,
  });
}

export function estimate(id, number, clientId, amount, over = {}) {
  return makeEstimate({ id, number, clientId, items: oneLine(amount), ...created, ...over });
}

export function credit(id, number, clientId, amount, over = {}) {
  return makeCredit({ id, number, clientId, items: oneLine(amount), ...created, ...over });
}

export function payment(id, amount, over = {}) {
  return makePayment({ id, amount, ...over });
}

export { open as openAt } from './doc-fixtures.mjs';

// Waits until the page has written its last change to disk.
export const saved = (page) => docs.saved(page);

// The text of every cell of the list table, row by row.
export async function tableRows(page, scope = page.locator('#view')) {
  return scope.locator('table.list tbody tr').evaluateAll((trs) =>
    trs.map((tr) => [...tr.cells].map((td) => td.textContent.trim())),
  );
}
