// Small factories for fixture data written to the data folder before the host starts: one
// business in a version-2 data file, and documents with one line of a given amount.
import { expect } from '@playwright/test';

export function dataFile(business) {
  return {
    version: 2,
    settings: { activeBusiness: business.id },
    businesses: [
      {
        clients: [],
        items: [],
        invoices: [],
        estimates: [],
        credits: [],
        ...business,
        settings: { currency: 'USD', locale: 'en-US', ...(business.settings || {}) },
      },
    ],
  };
}

function line(amount) {
  return { id: 'l1', name: 'Work', description: '', qty: 1, rate: amount, taxable: false };
}

function common(type, id, number, clientId, amount, over) {
  return {
    id,
    type,
    number,
    clientId,
    date: '2024-03-01',
    items: [line(amount)],
    discountType: '%',
    discountValue: 0,
    taxRate: 0,
    shipping: 0,
    notes: '',
    terms: '',
    createdAt: '2024-03-01T09:00:00.000Z',
    ...over,
  };
}

export function invoice(id, number, clientId, amount, over = {}) {
  return common('invoice', id, number, clientId, amount, {
    termsDays: 14,
    dueDate: '2099-01-01',
    sent: true,
    payments: [],
    recurring: { enabled: false, freq: 'monthly', nextDate: '', endDate: '' },
    ...over,
  });
}

export function estimate(id, number, clientId, amount, over = {}) {
  return common('estimate', id, number, clientId, amount, { validUntil: '2099-01-01', status: 'draft', ...over });
}

export function credit(id, number, clientId, amount, over = {}) {
  return common('credit', id, number, clientId, amount, { invoiceId: '', ...over });
}

export function payment(id, amount, over = {}) {
  return { id, date: '2024-03-02', amount, method: 'Cash', note: '', ...over };
}

// Opens the page at a fragment once the data has loaded.
export async function openAt(page, host, fragment) {
  await page.goto(host.url + fragment);
  await expect(page.locator('#saveState')).toHaveText('All changes saved');
}

// Waits until the page has written its last change to disk.
export async function saved(page) {
  await expect(page.locator('#saveState')).toHaveText('All changes saved');
}

// The text of every cell of the list table, row by row.
export async function tableRows(page, scope = page.locator('#view')) {
  return scope.locator('table.list tbody tr').evaluateAll((trs) =>
    trs.map((tr) => [...tr.cells].map((td) => td.textContent.trim())),
  );
}
