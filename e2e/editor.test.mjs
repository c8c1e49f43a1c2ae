// The document editor against the real host: due dates under payment terms, the checks made
// before anything is stored, the number counter, and credit notes written against an invoice.
import { test, expect } from '@playwright/test';
import { startHost } from './harness.mjs';
import { dataFile, invoice, credit, creditPayment, line, open, saved, toast, isoDay, addDaysTo } from './doc-fixtures.mjs';

const clientSelect = (page) => page.getByRole('combobox', { name: /^Client/ });
const saveButton = (page) => page.getByRole('button', { name: 'Save', exact: true }).first();

test('"Net 30" moves the due date with the date until a due date is typed', async ({ page }) => {
  const host = await startHost({ files: { 'db.json': dataFile() } });
  try {
    await open(page, host, '#/invoices/new/c1');
    const terms = page.getByLabel('Payment terms');
    const due = page.getByLabel('Due date');
    await expect(terms.locator('option:checked')).toHaveText('Net 30');
    await expect(due).toHaveValue(addDaysTo(isoDay(), 30));

    await page.getByLabel('Date', { exact: true }).fill('2024-01-31');
    await expect(due).toHaveValue('2024-03-01');
    await terms.selectOption({ label: 'Net 14' });
    await expect(due).toHaveValue('2024-02-14');
    await terms.selectOption({ label: 'Due on receipt' });
    await expect(due).toHaveValue('2024-01-31');
    await terms.selectOption({ label: 'Net 30' });

    // A typed due date stays put from then on.
    await due.fill('2024-02-20');
    await expect(terms.locator('option:checked')).toHaveText('Custom date');
    await page.getByLabel('Date', { exact: true }).fill('2024-02-05');
    await expect(due).toHaveValue('2024-02-20');

    // "Custom date" chosen by hand keeps the due date too.
    await terms.selectOption({ label: 'Net 7' });
    await expect(due).toHaveValue('2024-02-12');
    await terms.selectOption({ label: 'Custom date' });
    await page.getByLabel('Date', { exact: true }).fill('2024-02-01');
    await expect(due).toHaveValue('2024-02-12');

    await page.locator('#edLines tr').first().getByLabel('Item').fill('Audit');
    await saveButton(page).click();
    await expect(toast(page)).toHaveText('Saved');
    const biz = await saved(page, host);
    expect(biz.invoices[0]).toMatchObject({ date: '2024-02-01', termsDays: 'custom', dueDate: '2024-02-12' });
  } finally {
    await host.stop();
  }
});

test('a refused or declined save stores nothing and leaves the editor open', async ({ page }) => {
  const existing = invoice({ number: 'INV-0007' });
  const host = await startHost({ files: { 'db.json': dataFile({ invoices: [existing], settings: { nextInvoiceNumber: 7 } }) } });
  try {
    await open(page, host, '#/invoices/new');
    const number = page.getByLabel('Invoice number');
    await expect(number).toHaveValue('INV-0007');
    await page.locator('#edLines tr').first().getByLabel('Item').fill('Audit');

    await saveButton(page).click();
    await expect(toast(page)).toHaveText('Please choose a client');
    await clientSelect(page).selectOption({ label: 'Globex Ltd' });
    await number.fill('  ');
    await saveButton(page).click();
    await expect(toast(page)).toHaveText('Please enter a number');
    await number.fill('INV-0007');

    const questions = [];
    page.once('dialog', (d) => {
      questions.push(d.message());
      d.dismiss();
    });
    await saveButton(page).click();
    await expect.poll(() => questions).toEqual(['INV-0007 is already used by another invoice. Save anyway?']);
    await expect(page).toHaveURL(/#\/invoices\/new$/);
    await expect(page.locator('#edLines tr')).toHaveCount(1);
    const biz = host.readJson().businesses[0];
    expect(biz.invoices).toEqual([existing]);
    expect(biz.settings.nextInvoiceNumber).toBe(7);

    // Confirmed, the duplicate number is stored and the counter moves past it.
    page.once('dialog', (d) => d.accept());
    await page.getByRole('button', { name: 'Save & create another' }).click();
    await expect(toast(page)).toHaveText('Saved');
    await expect(page).toHaveURL(/#\/invoices\/new$/);
    await expect(number).toHaveValue('INV-0008');
    await expect(clientSelect(page).locator('option:checked')).toHaveText('— Select a client —');
    const after = await saved(page, host);
    expect(after.invoices.map((i) => i.number)).toEqual(['INV-0007', 'INV-0007']);
    expect(after.settings.nextInvoiceNumber).toBe(8);
  } finally {
    await host.stop();
  }
});

test('blank lines are dropped on save; editing a stored document leaves the counter alone', async ({ page }) => {
  const stored = invoice({ items: [line('Work', 1, 100)], number: 'INV-0100' });
  const host = await startHost({ files: { 'db.json': dataFile({ invoices: [stored], settings: { nextInvoiceNumber: 5 } }) } });
  try {
    await open(page, host, '#/invoices/i1/edit');
    const rows = page.locator('#edLines tr');
    await page.getByRole('button', { name: '+ Add line' }).click();
    await expect(rows.nth(1).getByLabel('Item')).toBeFocused();
    await rows.nth(1).getByLabel('Qty').fill('4'); // a quantity alone is still a blank line
    await page.getByRole('button', { name: '+ Add line' }).click();
    await rows.nth(2).getByLabel('Description').fill('Travel\nTwo days');
    await rows.nth(0).getByRole('button', { name: 'Remove' }).click();
    await expect(rows).toHaveCount(2);
    await saveButton(page).click();
    await expect(page).toHaveURL(/#\/invoices\/i1$/);
    const biz = await saved(page, host);
    expect(biz.invoices[0].items.map((l) => l.description)).toEqual(['Travel\nTwo days']);
    expect(biz.settings.nextInvoiceNumber).toBe(5);
  } finally {
    await host.stop();
  }
});

test('a credit note written from an invoice applies what the invoice still owes at once', async ({ page }) => {
  // Total 100, 70 paid: 30 due.
  const inv = invoice({ payments: [{ id: 'p1', date: '2024-03-05', amount: 70, method: 'Cash', note: '' }] });
  const host = await startHost({ files: { 'db.json': dataFile({ invoices: [inv] }) } });
  try {
    await open(page, host, '#/invoices/i1');
    await page.getByRole('link', { name: 'Credit note', exact: true }).click();
    await expect(page).toHaveURL(/#\/credits\/new\/inv-i1$/);
    await expect(clientSelect(page).locator('option:checked')).toHaveText('Globex Ltd');
    await expect(page.getByLabel('Credited invoice (optional)').locator('option:checked')).toHaveText(/^INV-0001 · /);
    await expect(page.getByLabel('Notes (shown on credit note)')).toHaveValue('Credit for invoice INV-0001');
    const first = page.locator('#edLines tr').first();
    await expect(first.getByLabel('Item')).toHaveValue('Work');
    await first.getByLabel('Rate').fill('50');
    await expect(page.locator('#tTotal')).toHaveText('$50.00');

    await saveButton(page).click();
    await expect(toast(page)).toHaveText('$30.00 credited against INV-0001');
    await expect(page.locator('.side .kv.big')).toHaveText('Available$20.00');
    const biz = await saved(page, host);
    const cn = biz.credits[0];
    expect(cn).toMatchObject({ number: 'CN-0002', invoiceId: 'i1', clientId: 'c1' });
    expect(biz.invoices[0].payments[1]).toMatchObject({
      amount: 30,
      method: 'Credit note',
      note: 'CN-0002',
      creditId: cn.id,
      date: cn.date,
    });
    expect(biz.settings.nextCreditNumber).toBe(3);
  } finally {
    await host.stop();
  }
});

test('a stored credit note cannot drop below what is applied, nor change client while applied', async ({ page }) => {
  const cn = credit({ items: [line('Refund', 1, 100)] });
  const inv = invoice({ items: [line('Work', 1, 200)], payments: [creditPayment(cn, 60)] });
  const clients = [
    { id: 'c1', name: 'Globex Ltd', email: '' },
    { id: 'c2', name: 'Initech', email: '' },
  ];
  const host = await startHost({ files: { 'db.json': dataFile({ clients, invoices: [inv], credits: [cn] }) } });
  try {
    await open(page, host, '#/credits/cn1/edit');
    const rate = page.locator('#edLines tr').first().getByLabel('Rate');
    await rate.fill('59.99');
    await saveButton(page).click();
    await expect(toast(page)).toHaveText('$60.00 of this credit is already applied — remove some of it first');
    await rate.fill('60');
    await clientSelect(page).selectOption({ label: 'Initech' });
    await saveButton(page).click();
    await expect(toast(page)).toHaveText('Remove the applied credit before changing the client');
    expect(host.readJson().businesses[0].credits).toEqual([cn]);

    await clientSelect(page).selectOption({ label: 'Globex Ltd' });
    await saveButton(page).click();
    await expect(toast(page)).toHaveText('Saved');
    const biz = await saved(page, host);
    expect(biz.credits[0].items[0].rate).toBe(60);
    expect(biz.invoices[0].payments).toHaveLength(1); // nothing applied a second time
  } finally {
    await host.stop();
  }
});
