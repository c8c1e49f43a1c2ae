// Small factories for the document screens' end-to-end tests: one business in a version-2
// data file, its clients and documents, and the steps every test repeats (open a screen once
// the data has loaded, read what was written once the page says it is saved).
import { expect } from '@playwright/test';
import {
  makeLine,
  makeClient,
  makeInvoice,
  makeEstimate,
  makeCredit,
  makeCreditPayment,
  makeBusiness,
  makeDataFile,
} from '../web/tests/factories.mjs';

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
  return makeLine({ id: 'l-' + name, name, description, qty, rate, taxable });
}

export const invoice = (o = {}) => makeInvoice(o);
export const credit = (o = {}) => makeCredit(o);
export const estimate = (o = {}) => makeEstimate(o);

export function creditPayment(cn, amount, id = 'cp-' + amount) {
  return makeCreditPayment(cn, amount, { id });
}

// A data file holding one business. Numbers print in US dollars and dates in US English.
export function dataFile({ settings = {}, clients, items = [], invoices = [], estimates = [], credits = [] } = {}) {
  const business = makeBusiness({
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
    clients: clients || [makeClient({ name: 'Globex Ltd', contact: 'Hank Scorpio', email: 'hank@globex.test' })],
    items,
    invoices,
    estimates,
    credits,
  });
  return makeDataFile([business], { meta: null });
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

// Records the window title at each print call instead of opening the print dialog.
export async function stubPrint(page) {
  await page.addInitScript(() => {
    window.__printed = [];
    window.print = () => window.__printed.push(document.title);
  });
}
