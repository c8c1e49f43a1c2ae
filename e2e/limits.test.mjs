// Input that cannot make the books wrong: a document without a date, figures past what the
// books hold, a percentage discount over 100 and a payment far above the balance are refused
// or asked about at the field, and nothing of them is stored; money never shows two signs.
import { test, expect } from '@playwright/test';
import { startHost } from './harness.mjs';
import { dataFile, invoice, line, open, saved, toast } from './doc-fixtures.mjs';

test('the editor refuses a document without a date, a figure past the limit and a discount over 100 %', async ({ page }) => {
  const host = await startHost({ files: { 'db.json': dataFile() } });
  try {
    await open(page, host, '#/invoices/new/c1');
    const first = page.locator('#edLines tr').first();
    await first.getByLabel('Item').fill('Work');
    await first.getByLabel('Rate').fill('100');
    const save = page.getByRole('button', { name: 'Save', exact: true }).first();

    // A rate past the limit: refused at the field, with the reason.
    await first.getByLabel('Rate').fill('99999999999999');
    await expect(first.getByLabel('Rate')).toHaveAttribute('aria-invalid', 'true');
    expect(await first.getByLabel('Rate').evaluate((el) => el.validationMessage)).toContain('at most 999,999,999.99');
    await first.getByLabel('Rate').fill('100');

    // A discount of 150 %: refused at the field; the discount stays what it was.
    const disc = page.locator('#edDiscVal');
    await disc.fill('150');
    await expect(disc).toHaveAttribute('aria-invalid', 'true');
    expect(await disc.evaluate((el) => el.validationMessage)).toContain('a discount in percent is from 0% to 100%');
    await disc.fill('10');
    await expect(page.locator('#tDisc')).toHaveText('-$10.00');

    // No date: the save is refused and says why.
    await page.locator('#edDate').fill('');
    await save.click();
    await expect(toast(page)).toHaveText('Please enter the date');
    await page.locator('#edDate').fill('2026-12-01');
    await save.click();
    await expect(toast(page)).toHaveText('Saved');
    const biz = await saved(page, host);
    expect(biz.invoices.map((d) => [d.date, d.discountValue, d.items[0].rate])).toEqual([['2026-12-01', 10, 100]]);
  } finally {
    await host.stop();
  }
});

test('a payment past the limit is refused at the field; one above the balance is asked about once', async ({ page }) => {
  const host = await startHost({ files: { 'db.json': dataFile({ invoices: [invoice({ items: [line('Work', 1, 3791.7)] })] }) } });
  try {
    await open(page, host, '#/invoices/i1');
    await page.getByRole('button', { name: 'Record payment' }).click();
    const amount = page.locator('#modal input[name="amount"]');
    await amount.fill('99999999999999');
    await page.getByRole('button', { name: 'Save payment' }).click();
    await expect(amount).toHaveAttribute('aria-invalid', 'true');
    expect(await amount.evaluate((el) => el.validationMessage)).toContain('at most 999,999,999.99');

    const asked = [];
    page.on('dialog', (d) => {
      asked.push(d.message());
      d.dismiss();
    });
    await amount.fill('5000');
    await page.getByRole('button', { name: 'Save payment' }).click();
    await expect.poll(() => asked).toEqual(['$5,000.00 is more than the balance of $3,791.70. Record it anyway?']);
    const biz = await saved(page, host);
    expect(biz.invoices[0].payments).toEqual([]);
  } finally {
    await host.stop();
  }
});

test('a negative discount shows one sign, never two', async ({ page }) => {
  // Lines that add up below zero with a percentage discount: the discount itself is negative.
  const inv = invoice({ items: [line('Refund', -3, 100)], discountType: '%', discountValue: 50 });
  const host = await startHost({ files: { 'db.json': dataFile({ invoices: [inv] }) } });
  try {
    await open(page, host, '#/invoices/i1');
    const text = await page.locator('#view .doc-totals').innerText();
    expect(text).toContain('$150.00');
    expect(text).not.toMatch(/--|−-|-−/);
  } finally {
    await host.stop();
  }
});
