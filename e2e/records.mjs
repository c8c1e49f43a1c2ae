// Small factories for fixture data written to the data folder before the host starts: one
// business in a version-2 data file, and documents with one line of a given amount.
import * as docs from './doc-fixtures.mjs';
import { makeBusiness, makeDataFile } from '../web/tests/factories.mjs';

export function dataFile(business) {
  const settings = { currency: 'USD', locale: 'en-US', ...(business.settings || {}) };
  return makeDataFile([makeBusiness({ ...business, settings })], { meta: null });
}

// Documents of one untaxed line of `amount`, built on the document screens' factories so both
// families of tests write records of one shape.
const oneLine = (amount) => [{ ...docs.line('Work', 1, amount, false), id: 'l1' }];
const created = { createdAt: '2024-03-01T09:00:00.000Z' };

export function invoice(id, number, clientId, amount, over = {}) {
  return docs.invoice({
    id, number, clientId, items: oneLine(amount), termsDays: 14, ...created,
    recurring: { enabled: false, freq: 'monthly', nextDate: '', endDate: '' },
    ...over,
  });
}

export function estimate(id, number, clientId, amount, over = {}) {
  return docs.estimate({ id, number, clientId, items: oneLine(amount), ...created, ...over });
}

export function credit(id, number, clientId, amount, over = {}) {
  return docs.credit({ id, number, clientId, items: oneLine(amount), ...created, ...over });
}

export function payment(id, amount, over = {}) {
  return { id, date: '2024-03-02', amount, method: 'Cash', note: '', ...over };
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
