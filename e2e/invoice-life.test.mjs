// A whole invoice life driven as a person would: written in the editor for a client added on
// the way, saved, sent, part-paid and paid in full, with its figures checked on screen, on the
// printed face and on disk.
import { test, expect } from '@playwright/test';
import { startHost } from './harness.mjs';
import { dataFile, open, saved, toast, isoDay } from './doc-fixtures.mjs';

test('an invoice from first line to "Paid"', async ({ page }) => {
  const host = await startHost({
    files: {
      'db.json': dataFile({
        clients: [],
        settings: { nextInvoiceNumber: 7, taxRate: 15 },
        items: [{ id: 'it1', name: 'Design', description: 'Logo and colours', rate: 50, unit: 'hour', taxable: true }],
      }),
    },
  });
  try {
    await open(page, host, '#/invoices/new');
    await expect(page.getByLabel('Invoice number')).toHaveValue('INV-0007');

    // A client added from the editor becomes the document's client.
    await page.getByRole('combobox', { name: /^Client/ }).selectOption({ label: '+ Add new client…' });
    await page.getByLabel('Client / company name *').fill('Globex Ltd');
    await page.getByLabel('Email').fill('hank@globex.test');
    await page.getByRole('button', { name: 'Save client' }).click();
    await expect(page.getByRole('combobox', { name: /^Client/ }).locator('option:checked')).toHaveText('Globex Ltd');
    await expect(page.locator('#edClientInfo')).toHaveText('hank@globex.test');

    // A saved item picked into a line keeps the quantity typed before.
    const rows = page.locator('#edLines tr');
    await rows.nth(0).getByLabel('Qty').fill('3');
    await rows.nth(0).getByLabel('Item').click();
    await page.locator('ul.suggest li', { hasText: 'Design' }).click();
    await expect(rows.nth(0).getByLabel('Item')).toHaveValue('Design');
    await expect(rows.nth(0).getByLabel('Description')).toHaveValue('Logo and colours');
    await expect(rows.nth(0).getByLabel('Qty')).toHaveValue('3');
    await expect(rows.nth(0).getByLabel('Qty')).toBeFocused();
    await expect(rows.nth(0).getByLabel('Rate')).toHaveValue('50');
    await expect(rows.nth(0).locator('td.num')).toHaveText('$150.00');
    await expect(page.locator('ul.suggest')).toHaveCount(0);

    // 2 x 50 taxable, 1 x 100 not taxable, 10 % discount, 15 % tax, shipping 20.
    await rows.nth(0).getByLabel('Qty').fill('2');
    await page.getByRole('button', { name: '+ Add line' }).click();
    await rows.nth(1).getByLabel('Item').fill('Hosting');
    await rows.nth(1).getByLabel('Rate').fill('100');
    await rows.nth(1).getByLabel('Taxable').uncheck();
    await page.getByLabel('Discount', { exact: true }).fill('10');
    await expect(page.getByLabel('Tax', { exact: true })).toHaveValue('15');
    await page.getByLabel('Shipping').fill('20');
    const totals = page.locator('.totals');
    await expect(totals.locator('#tSub')).toHaveText('$200.00');
    await expect(totals.locator('#tDisc')).toHaveText('-$20.00');
    await expect(totals.locator('#tTax')).toHaveText('$13.50');
    await expect(totals.locator('#tShip')).toHaveText('$20.00');
    await expect(totals.locator('#tTotal')).toHaveText('$213.50');

    await page.getByRole('button', { name: 'Save', exact: true }).first().click();
    await expect(toast(page)).toHaveText('Saved');
    await expect(page).toHaveURL(/#\/invoices\/[^/]+$/);
    let biz = await saved(page, host);
    expect(biz.settings.nextInvoiceNumber).toBe(8);
    expect(biz.invoices).toHaveLength(1);
    const inv = biz.invoices[0];
    expect(inv).toMatchObject({
      number: 'INV-0007',
      clientId: biz.clients[0].id,
      client: { name: 'Globex Ltd', email: 'hank@globex.test' },
      discountType: '%',
      discountValue: 10,
      taxRate: 15,
      shipping: 20,
      sent: false,
    });
    expect(inv.items.map((l) => [l.name, String(l.qty), String(l.rate), l.taxable])).toEqual([
      ['Design', '2', '50', true],
      ['Hosting', '1', '100', false],
    ]);

    // The printed face shows the same figures.
    const face = page.locator('#view .doc');
    await expect(face.locator('.doc-totals')).toContainText('Subtotal$200.00');
    await expect(face.locator('.doc-totals')).toContainText('Discount (10%)-$20.00');
    await expect(face.locator('.doc-totals')).toContainText('Tax (15%)$13.50');
    await expect(face.locator('.doc-totals')).toContainText('Shipping$20.00');
    await expect(face.locator('.doc-totals .grand')).toHaveText('Total$213.50');
    await expect(face.locator('.stamp')).toHaveCount(0);

    const status = page.locator('.side .card').first();
    await expect(status.locator('.badge')).toHaveText('Draft');
    await page.getByRole('button', { name: 'Mark as sent' }).click();
    await expect(status.locator('.badge')).toHaveText('Sent');
    await expect(page.getByRole('button', { name: 'Mark as sent' })).toHaveCount(0);

    // A partial payment.
    await page.getByRole('button', { name: 'Record payment' }).click();
    await expect(page.getByLabel('Amount')).toHaveValue('213.5');
    await page.getByLabel('Amount').fill('100');
    await page.getByLabel('Method').selectOption('Check');
    await page.getByLabel('Note (optional)').fill('No. 1042');
    await page.getByRole('button', { name: 'Save payment' }).click();
    await expect(toast(page)).toHaveText('Payment recorded');
    await expect(status.locator('.badge')).toHaveText('Partially paid');
    await expect(status.locator('.kv.big')).toHaveText('Balance$113.50');
    await expect(page.locator('.pay')).toHaveText([/\$100\.00.*Check · No\. 1042/]);

    await page.getByRole('button', { name: 'Mark paid in full' }).click();
    await expect(toast(page)).toHaveText('Marked as paid');
    await expect(status.locator('.badge')).toHaveText('Paid');
    await expect(face.locator('.stamp')).toHaveText('PAID');
    await expect(page.getByRole('button', { name: 'Record payment' })).toHaveCount(0);
    await expect(page.getByRole('button', { name: 'Mark paid in full' })).toHaveCount(0);

    biz = await saved(page, host);
    const paid = biz.invoices[0];
    expect(paid.sent).toBe(true);
    expect(paid.sentAt).toBe(isoDay());
    expect(paid.payments.map((p) => [p.amount, p.method, p.note, p.date])).toEqual([
      [100, 'Check', 'No. 1042', isoDay()],
      [113.5, 'Bank transfer', '', isoDay()],
    ]);
  } finally {
    await host.stop();
  }
});
