// Small factories for the document screens' end-to-end tests: one business in a version-2
// data file, its clients and documents, and the steps every test repeats (open a screen once
// the data has loaded, read what was written once the page says it is saved).
import { expect } from '@playwright/test';

// Today as the page sees it: the browser runs on this machine, in its time zone.
export function isoDay(offsetDays = 0) {
  const d = new Date();
  d.setDate(d.getDate() + offsetDays);
  const p = (n) => String(n).padStart(2, '0');
  return `${d.getFullYear()}-${p(d.getMonth() + 1)}-${p(d.getDate())}`;
}

export function addDaysTo(day, n) {
  const [y, m, d] = day.split('-').map(Number);
  const dt = new Date(y, m - 1, d + n);
  const p = (v) => String(v).padStart(2, '0');
  return `${dt.getFullYear()}-${p(dt.getMonth() + 1)}-${p(dt.getDate())}`;
}

export function line(name, qty, rate, taxable = true, description = '') {
  return { id: 'l-' + name, name, description, qty, rate, taxable };
}

const common = (o) => ({
  clientId: 'c1',
  date: '2024-03-01',
  items: [line('Work', 1, 100)],
  discountType: '%',
  discountValue: 0,
  taxRate: 0,
  shipping: 0,
  notes: '',
  terms: '',
  createdAt: '2024-03-01T10:00:00.000Z',
  ...o,
});

export function invoice(o = {}) {
  return common({
    id: 'i1',
    type: 'invoice',
    number: 'INV-0001',
    termsDays: 30,
    dueDate: '2099-01-01',
    sent: true,
    payments: [],
    recurring: { enabled: false, freq: 'monthly', nextDate: '2024-04-01', endDate: '' },
    ...o,
  });
}

export function credit(o = {}) {
  return common({ id: 'cn1', type: 'credit', number: 'CN-0001', invoiceId: '', ...o });
}

export function estimate(o = {}) {
  return common({ id: 'e1', type: 'estimate', number: 'EST-0001', validUntil: '2099-01-01', status: 'draft', ...o });
}

export function creditPayment(cn, amount, id = 'cp-' + amount) {
  return { id, date: '2024-03-02', amount, method: 'Credit note', note: cn.number, creditId: cn.id };
}

// A data file holding one business. Numbers print in US dollars and dates in US English.
export function dataFile({ settings = {}, clients, items = [], invoices = [], estimates = [], credits = [] } = {}) {
  return {
    version: 2,
    settings: { activeBusiness: 'b1' },
    businesses: [
      {
        id: 'b1',
        settings: {
          business: { name: 'Acme Works', email: 'billing@acme.test', address: '1 Main St\nSpringfield' },
          currency: 'USD',
          locale: 'en-US',
          invoicePrefix: 'INV-',
          estimatePrefix: 'EST-',
          creditPrefix: 'CN-',
          nextInvoiceNumber: 2,
          nextEstimateNumber: 2,
          nextCreditNumber: 2,
          numberDigits: 4,
          paymentTerms: 30,
          taxRate: 0,
          ...settings,
        },
        clients: clients || [{ id: 'c1', name: 'Globex Ltd', contact: 'Hank Scorpio', email: 'hank@globex.test' }],
        items,
        invoices,
        estimates,
        credits,
      },
    ],
  };
}

// Opens a screen once start-up has drawn the first one.
export async function open(page, host, hash) {
  await page.goto(host.url + hash);
  await expect(page.locator('#saveState')).toHaveText('All changes saved');
}

// The business as written to disk, once the page reports every change saved.
export async function saved(page, host) {
  await expect(page.locator('#saveState')).toHaveText('All changes saved');
  return host ? host.readJson().businesses[0] : undefined;
}

export const toast = (page) => page.locator('#toast');
