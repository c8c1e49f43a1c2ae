// The document view against the real host: applying credit in both directions with its
// checks, deleting a credit note, payments above the balance, converting an estimate and
// duplicating an invoice.
import { test, expect } from '@playwright/test';
import { startHost } from './harness.mjs';
import { dataFile, invoice, credit, estimate, creditPayment, line, open, saved, toast, isoDay, addDaysTo } from './doc-fixtures.mjs';

test('"Apply credit" refuses more than is available or due and takes an equal amount', async ({ page }) => {
  const cn = credit({ items: [line('Refund', 1, 50)] });
  const small = invoice({ id: 'i1', number: 'INV-0001', items: [line('Work', 1, 40)] });
  const big = invoice({ id: 'i2', number: 'INV-0002', items: [line('Work', 1, 100)] });
  const host = await startHost({ files: { 'db.json': dataFile({ invoices: [small, big], credits: [cn] }) } });
  try {
    // From the invoice: the invoice is fixed, the suggestion is what it owes.
    await open(page, host, '#/invoices/i1');
    await page.getByRole('button', { name: 'Apply credit ($50.00 available)' }).click();
    const modal = page.locator('#modalCard');
    await expect(modal.getByLabel('Invoice')).toBeDisabled();
    await expect(modal.getByLabel('Credit note').locator('option:checked')).toHaveText('CN-0001 — $50.00 available');
    const amount = modal.getByLabel('Amount');
    await expect(amount).toHaveValue('40');
    const apply = modal.getByRole('button', { name: 'Apply credit' });
    for (const [typed, refusal] of [
      ['0', 'Enter an amount'],
      ['40.01', 'INV-0001 only has $40.00 due'],
    ]) {
      await amount.fill(typed);
      await apply.click();
      await expect(toast(page)).toHaveText(refusal);
      await expect(modal).toBeVisible();
    }
    expect(host.readJson().businesses[0].invoices[0].payments).toEqual([]);
    await amount.fill('40');
    await apply.click();
    await expect(toast(page)).toHaveText('$40.00 of CN-0001 applied to INV-0001');
    await expect(page.locator('.side .badge').first()).toHaveText('Paid');

    // From the credit note: it is fixed, the invoice is chosen, and the choice resets the amount.
    await open(page, host, '#/credits/cn1');
    await page.getByRole('button', { name: 'Apply to an invoice…' }).click();
    await expect(modal.getByLabel('Credit note')).toBeDisabled();
    await expect(modal.getByLabel('Invoice').locator('option')).toHaveText(['INV-0002 — $100.00 due']);
    await expect(amount).toHaveValue('10');
    await amount.fill('7');
    await modal.getByLabel('Date').fill('2024-05-01'); // a new date keeps the typed amount
    await expect(amount).toHaveValue('7');
    await amount.fill('10.01');
    await apply.click();
    await expect(toast(page)).toHaveText('Only $10.00 of CN-0001 is available');
    await amount.fill('10');
    await apply.click();
    await expect(toast(page)).toHaveText('$10.00 of CN-0001 applied to INV-0002');
    await expect(page.locator('.side .badge').first()).toHaveText('Applied');
    await expect(page.locator('.pay')).toHaveCount(2);

    const biz = await saved(page, host);
    expect(biz.invoices.map((i) => i.payments.map((p) => [p.amount, p.creditId, p.date]))).toEqual([
      [[40, 'cn1', isoDay()]],
      [[10, 'cn1', '2024-05-01']],
    ]);
  } finally {
    await host.stop();
  }
});

test('"Apply credit" preselects the credited invoice and says when there is nothing to apply', async ({ page }) => {
  const clients = [
    { id: 'c1', name: 'Globex Ltd', email: '' },
    { id: 'c2', name: 'Initech', email: '' },
  ];
  const cn = credit({ invoiceId: 'i2', items: [line('Refund', 1, 30)] });
  const settledCn = credit({ id: 'cn2', number: 'CN-0002', clientId: 'c2', items: [line('Refund', 1, 30)] });
  const paid = [{ id: 'p', date: '2024-03-03', amount: 100, method: 'Cash', note: '' }];
  const invoices = [
    invoice({ id: 'i1', number: 'INV-0001' }),
    invoice({ id: 'i2', number: 'INV-0002' }),
    invoice({ id: 'i3', number: 'INV-0003', clientId: 'c2', payments: paid }),
  ];
  const host = await startHost({ files: { 'db.json': dataFile({ clients, invoices, credits: [cn, settledCn] }) } });
  try {
    await open(page, host, '#/credits/cn1');
    await page.getByRole('button', { name: 'Apply to an invoice…' }).click();
    await expect(page.locator('#modalCard').getByLabel('Invoice').locator('option:checked')).toHaveText(
      'INV-0002 — $100.00 due',
    );
    await page.getByRole('button', { name: 'Cancel' }).click();

    // A client whose invoices are all paid: the form does not open.
    await open(page, host, '#/credits/cn2');
    await page.getByRole('button', { name: 'Apply to an invoice…' }).click();
    await expect(toast(page)).toHaveText('This client has no unpaid invoices to apply it to');
    await expect(page.locator('#modal')).toBeHidden();
  } finally {
    await host.stop();
  }
});

test('deleting a credit note gives the invoices back what it paid', async ({ page }) => {
  const cn = credit({ items: [line('Refund', 1, 60)] });
  const a = invoice({ id: 'i1', number: 'INV-0001', payments: [creditPayment(cn, 40)] });
  const b = invoice({ id: 'i2', number: 'INV-0002', payments: [creditPayment(cn, 20)] });
  const host = await startHost({ files: { 'db.json': dataFile({ invoices: [a, b], credits: [cn] }) } });
  try {
    await open(page, host, '#/invoices/i1');
    await expect(page.locator('.side .kv.big')).toHaveText('Balance$60.00');

    await open(page, host, '#/credits/cn1');
    const questions = [];
    page.once('dialog', (d) => {
      questions.push(d.message());
      d.accept();
    });
    await page.getByRole('button', { name: 'Delete' }).click();
    await expect(page).toHaveURL(/#\/credits$/);
    expect(questions).toEqual([
      'Delete credit note CN-0001? This cannot be undone. The $60.00 applied to invoices will be removed from them.',
    ]);
    const biz = await saved(page, host);
    expect(biz.credits).toEqual([]);
    expect(biz.invoices.map((i) => [i.payments, i.sent])).toEqual([
      [[], true],
      [[], true],
    ]);

    await open(page, host, '#/invoices/i1');
    await expect(page.locator('.side .kv.big')).toHaveText('Balance$100.00');
    await open(page, host, '#/invoices/i2');
    await expect(page.locator('.side .kv.big')).toHaveText('Balance$100.00');
  } finally {
    await host.stop();
  }
});

test('payments: more than the balance asks first; deleting the only one leaves the invoice sent', async ({ page }) => {
  const host = await startHost({ files: { 'db.json': dataFile({ invoices: [invoice({ dueDate: '2000-01-01' })] }) } });
  try {
    await open(page, host, '#/invoices/i1');
    const badge = page.locator('.side .badge').first();
    await expect(badge).toHaveText('Overdue');
    await expect(page.getByRole('button', { name: 'Send reminder' })).toBeVisible();
    await page.getByRole('button', { name: 'Record payment' }).click();
    await page.getByLabel('Amount').fill('120');
    const questions = [];
    page.once('dialog', (d) => {
      questions.push(d.message());
      d.dismiss();
    });
    await page.getByRole('button', { name: 'Save payment' }).click();
    await expect.poll(() => questions).toEqual(['$120.00 is more than the balance of $100.00. Record it anyway?']);
    await expect(page.locator('#modal')).toBeVisible();
    page.once('dialog', (d) => d.accept());
    await page.getByRole('button', { name: 'Save payment' }).click();
    await expect(badge).toHaveText('Paid');
    await expect(page.locator('.side .kv.big')).toHaveText('Balance-$20.00');
    await expect(page.getByRole('button', { name: 'Send reminder' })).toHaveCount(0);

    page.once('dialog', (d) => d.accept());
    await page.getByRole('button', { name: 'Delete payment' }).click();
    await expect(badge).toHaveText('Overdue');
    const biz = await saved(page, host);
    expect(biz.invoices[0]).toMatchObject({ payments: [], sent: true });
  } finally {
    await host.stop();
  }
});

test('converting an estimate stores an invoice at once and links the two', async ({ page }) => {
  const est = estimate({
    items: [line('Plan', 2, 75)],
    discountType: 'amt',
    discountValue: 10,
    shipping: 5,
    notes: 'Thanks',
    client: { id: 'c1', name: 'Globex Ltd' },
  });
  const host = await startHost({ files: { 'db.json': dataFile({ estimates: [est], settings: { nextInvoiceNumber: 5 } }) } });
  try {
    await open(page, host, '#/estimates/e1');
    await page.getByRole('button', { name: 'Accepted' }).click();
    await expect(page.locator('.side .badge')).toHaveText('Accepted');
    await page.getByRole('button', { name: 'Convert to invoice' }).click();
    await expect(toast(page)).toHaveText('Invoice created');
    await expect(page).toHaveURL(/#\/invoices\/[^/]+\/edit$/);
    await expect(page.getByLabel('Invoice number')).toHaveValue('INV-0005');
    await expect(page.locator('#tTotal')).toHaveText('$145.00');

    // Leaving the editor keeps the invoice.
    await page.getByRole('link', { name: '← Back' }).click();
    const biz = await saved(page, host);
    const inv = biz.invoices[0];
    expect(inv).toMatchObject({
      number: 'INV-0005',
      date: isoDay(),
      termsDays: 30,
      dueDate: addDaysTo(isoDay(), 30),
      sent: false,
      payments: [],
      fromEstimate: 'e1',
      client: { name: 'Globex Ltd' },
      discountType: 'amt',
      discountValue: 10,
      shipping: 5,
      notes: 'Thanks',
    });
    expect(inv.items).toEqual(est.items);
    expect(biz.estimates[0]).toMatchObject({ status: 'invoiced', invoiceId: inv.id });
    expect(biz.settings.nextInvoiceNumber).toBe(6);

    await open(page, host, '#/estimates/e1');
    await expect(page.locator('.side .badge')).toHaveText('Invoiced');
    await expect(page.getByRole('button', { name: 'Convert to invoice' })).toHaveCount(0);
    await page.getByRole('link', { name: 'View invoice →' }).click();
    await expect(page).toHaveURL(new RegExp(`#/invoices/${inv.id}$`));
  } finally {
    await host.stop();
  }
});

test('duplicating an invoice with a typed due date keeps its distance from the date', async ({ page }) => {
  const src = invoice({
    number: 'INV-0001',
    date: '2024-01-10',
    termsDays: 'custom',
    dueDate: '2024-01-20',
    sentAt: '2024-01-10',
    payments: [{ id: 'p1', date: '2024-01-12', amount: 40, method: 'Cash', note: '' }],
    recurring: { enabled: false, freq: 'weekly', nextDate: '2024-01-17', endDate: '2024-06-01' },
  });
  const host = await startHost({ files: { 'db.json': dataFile({ invoices: [src], settings: { nextInvoiceNumber: 9 } }) } });
  try {
    await open(page, host, '#/invoices/i1');
    await page.getByRole('button', { name: 'Duplicate' }).click();
    await expect(page).toHaveURL(/#\/invoices\/[^/]+\/edit$/);
    await expect(page.getByLabel('Invoice number')).toHaveValue('INV-0009');
    await expect(page.getByLabel('Payment terms').locator('option:checked')).toHaveText('Custom date');
    const biz = await saved(page, host);
    expect(biz.invoices).toHaveLength(2);
    const copy = biz.invoices[1];
    expect(copy).toMatchObject({
      number: 'INV-0009',
      date: isoDay(),
      dueDate: addDaysTo(isoDay(), 10),
      termsDays: 'custom',
      sent: false,
      sentAt: null,
      payments: [],
      recurring: { enabled: false, freq: 'monthly', endDate: '' },
      items: src.items,
    });
    expect(copy.id).not.toBe('i1');
    expect(biz.settings.nextInvoiceNumber).toBe(10);
  } finally {
    await host.stop();
  }
});
