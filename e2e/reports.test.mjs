// The reports screen against the real host: a chosen year's figures, the ageing with unapplied
// credit, and the three spreadsheet exports read back from the files the browser downloads.
import fs from 'node:fs';
import { test, expect } from '@playwright/test';
import { startHost } from './harness.mjs';
import { dataFile, invoice, credit, payment, openAt, tableRows } from './records.mjs';
import { isoDay } from './doc-fixtures.mjs';
import { makeClient } from '../web/tests/factories.mjs';

const T = isoDay();
const YEAR = Number(T.slice(0, 4));

const business = {
  id: 'b1',
  settings: { business: { name: 'Shop' }, taxLabel: 'VAT' },
  clients: [makeClient({ id: 'c1', name: 'Smith, Jones & "Co"' }), makeClient({ id: 'c2', name: '=cmd|calc' })],
  invoices: [
    invoice('i1', 'INV-0001', 'c1', 100, {
      date: '2024-03-01',
      dueDate: '2024-03-15',
      payments: [
        payment('p1', 40, { date: '2024-03-02', note: 'first part' }),
        payment('a1', 30, { date: '2024-03-05', method: 'Credit note', note: 'CN-0001', creditId: 'k1' }),
      ],
    }),
    // A draft of the year before: its year is offered, and it is exported with status Draft.
    invoice('i2', 'INV-0002', 'c2', 200, { date: '2023-12-20', dueDate: '2024-01-03', sent: false }),
  ],
  credits: [credit('k1', 'CN-0001', 'c1', 30, { date: '2024-03-05', invoiceId: 'i1' })],
};

// The file's text after the UTF-8 byte-order mark it must start with.
async function exported(page, button) {
  const [file] = await Promise.all([page.waitForEvent('download'), page.getByRole('button', { name: button }).click()]);
  const text = fs.readFileSync(await file.path(), 'utf8');
  expect(text.startsWith('\uFEFF')).toBe(true);
  return { name: file.suggestedFilename(), text: text.slice(1) };
}

test.describe('a business with a credited invoice and a draft', () => {
  let host;
  test.beforeEach(async () => {
    host = await startHost({ files: { 'db.json': dataFile(business) } });
  });
  test.afterEach(async () => {
    await host.stop();
  });

  test('the chosen year shows its figures; a year of drafts only shows none', async ({ page }) => {
    await openAt(page, host, '#/reports');
    const year = page.getByLabel('Year');
    await expect(year.locator('option')).toHaveText([String(YEAR), '2024', '2023']);
    await year.selectOption('2024');
    const cards = page.locator('.card.stat');
    await expect(cards.locator('.label')).toHaveText(['Invoiced 2024', 'Received 2024', 'VAT invoiced', 'Outstanding (all time)']);
    await expect(cards.locator('.value')).toHaveText(['$70.00', '$40.00', '$0.00', '$30.00']);
    await expect(cards.nth(0).locator('.sub')).toHaveText('1 invoice (excl. drafts) · less $30.00 in 1 credit note');
    await expect(cards.nth(1).locator('.sub')).toHaveText('1 payment');
    const monthly = page.locator('.card', { has: page.getByRole('heading', { name: 'Monthly summary' }) });
    const rows = await tableRows(page, monthly);
    expect(rows[2]).toEqual(['Mar', '$70.00', '$40.00']);
    expect(rows[12]).toEqual(['Total', '$70.00', '$40.00']);
    const byClient = page.locator('.card', { has: page.getByRole('heading', { name: 'By client' }) });
    expect(await tableRows(page, byClient)).toEqual([['Smith, Jones & "Co"', '1', '$70.00', '$30.00']]);
    const aging = page.locator('.card', { has: page.getByRole('heading', { name: 'Accounts receivable aging' }) });
    expect((await tableRows(page, aging)).map((r) => r[0])).toEqual([
      'Not yet due',
      '1–30 days overdue',
      '31–60 days overdue',
      '61–90 days overdue',
      '90+ days overdue',
    ]);
    await expect(page.locator('.chart .bar')).toHaveCount(12);

    await year.selectOption('2023');
    await expect(cards.locator('.value').first()).toHaveText('$0.00');
    await expect(byClient).toContainText('No invoices this year.');
  });

  test('the three exports download CSV files of every year, credit applications left out', async ({ page }) => {
    await openAt(page, host, '#/reports');
    const invoices = await exported(page, 'Export invoices CSV');
    expect(invoices.name).toBe(`invoices-${T}.csv`);
    expect(invoices.text).toBe(
      [
        'Number,Client,Date,Due date,Status,Subtotal,Discount,Tax,Shipping,Total,Paid,Balance,Net zero-rated',
        "INV-0002,'=cmd|calc,2023-12-20,2024-01-03,Draft,200,0,0,0,200,0,200,200",
        'INV-0001,"Smith, Jones & ""Co""",2024-03-01,2024-03-15,Overdue,100,0,0,0,100,70,30,100',
      ].join('\n'),
    );
    const payments = await exported(page, 'Export payments CSV');
    expect(payments.name).toBe(`payments-${T}.csv`);
    expect(payments.text).toBe(
      ['Date,Invoice,Client,Amount,Method,Note', '2024-03-02,INV-0001,"Smith, Jones & ""Co""",40,Cash,first part'].join('\n'),
    );
    const credits = await exported(page, 'Export credit notes CSV');
    expect(credits.name).toBe(`credit-notes-${T}.csv`);
    expect(credits.text).toBe(
      [
        'Number,Client,Date,Credited invoice,Status,Subtotal,Tax,Total,Applied,Available,Net zero-rated',
        'CN-0001,"Smith, Jones & ""Co""",2024-03-05,INV-0001,Applied,30,0,30,30,0,30',
      ].join('\n'),
    );
  });
});

test('without credit notes there is no credit-notes export', async ({ page }) => {
  const host = await startHost({ files: { 'db.json': dataFile({ ...business, credits: [] }) } });
  try {
    await openAt(page, host, '#/reports');
    await expect(page.getByRole('button', { name: 'Export invoices CSV' })).toBeVisible();
    await expect(page.getByRole('button', { name: 'Export credit notes CSV' })).toHaveCount(0);
  } finally {
    await host.stop();
  }
});
