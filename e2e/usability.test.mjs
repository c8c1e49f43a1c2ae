// What a new user runs into: amounts typed with a decimal comma, leaving the editor with work
// not stored, Back after a delete, names of only spaces, the keyboard, and layouts that hold on
// long text at 1,280 and 390 px.
import { test, expect } from '@playwright/test';
import { startHost } from './harness.mjs';
import { dataFile, invoice, line, open, saved, toast } from './doc-fixtures.mjs';

const german = { currency: 'EUR', locale: 'de-DE' };
const firstLine = (page) => page.locator('#edLines tr').first();
const saveButton = (page) => page.getByRole('button', { name: 'Save', exact: true }).first();

// Answers every browser question with `accept` and records its text.
function answer(page, accept) {
  const asked = [];
  page.on('dialog', (d) => {
    asked.push(d.type() === 'beforeunload' ? 'beforeunload' : d.message());
    return accept ? d.accept() : d.dismiss();
  });
  return asked;
}

test('amounts read as typed: a decimal comma in a German business, refused when it cannot be read', async ({ page }) => {
  const host = await startHost({ files: { 'db.json': dataFile({ settings: german, invoices: [invoice({ items: [line('Work', 1, 500)] })] }) } });
  try {
    await open(page, host, '#/items');
    await page.getByRole('button', { name: '+ New item' }).click();
    await page.getByLabel('Name *').fill('Hosting');
    await page.getByLabel('Rate / price').fill('12,50');
    await page.getByRole('button', { name: 'Save item' }).click();
    await expect(toast(page)).toHaveText('Item saved');
    expect((await saved(page, host)).items[0].rate).toBe(12.5);

    await open(page, host, '#/invoices/new/c1');
    await firstLine(page).getByLabel('Item').fill('Design');
    await firstLine(page).getByLabel('Qty').fill('1,5');
    await firstLine(page).getByLabel('Rate').fill('1.000,00');
    await expect(page.locator('#tTotal')).toHaveText(/1\.500,00/);
    // Unreadable text is marked at the field and keeps the last amount out of the document.
    await firstLine(page).getByLabel('Qty').fill('1,5x');
    await expect(firstLine(page).getByLabel('Qty')).toHaveAttribute('aria-invalid', 'true');
    await expect(page.locator('#tTotal')).toHaveText(/1\.500,00/);
    await saveButton(page).click();
    await expect(toast(page)).toHaveText('Correct the amount that cannot be read before saving');
    expect((await saved(page, host)).invoices).toHaveLength(1);
    await firstLine(page).getByLabel('Qty').fill('1,5');
    await saveButton(page).click();
    await expect(toast(page)).toHaveText('Saved');
    const stored = (await saved(page, host)).invoices.find((d) => d.number === 'INV-0002');
    expect(stored.items[0]).toMatchObject({ qty: 1.5, rate: 1000 });

    await open(page, host, '#/invoices/i1');
    await page.getByRole('button', { name: 'Record payment' }).click();
    await page.getByLabel('Amount').fill('100,5');
    await page.getByRole('button', { name: 'Save payment' }).click();
    await expect(toast(page)).toHaveText('Payment recorded');
    const paid = (await saved(page, host)).invoices.find((d) => d.id === 'i1');
    expect(paid.payments.map((p) => p.amount)).toEqual([100.5]);
  } finally {
    await host.stop();
  }
});

test('in a US business "12,50" is refused at the field and nothing is stored', async ({ page }) => {
  const host = await startHost({ files: { 'db.json': dataFile() } });
  try {
    await open(page, host, '#/items');
    await page.getByRole('button', { name: '+ New item' }).click();
    await page.getByLabel('Name *').fill('Hosting');
    const rate = page.getByLabel('Rate / price');
    await rate.fill('12,50');
    await page.getByRole('button', { name: 'Save item' }).click();
    await expect.poll(() => rate.evaluate((el) => el.validationMessage)).toContain('is not an amount');
    await expect(page.locator('#modal')).toBeVisible();
    await rate.fill('1,250.5');
    await page.getByRole('button', { name: 'Save item' }).click();
    await expect(toast(page)).toHaveText('Item saved');
    expect((await saved(page, host)).items.map((i) => i.rate)).toEqual([1250.5]);
  } finally {
    await host.stop();
  }
});

test('leaving the editor with changes asks first; with none it does not', async ({ page }) => {
  const host = await startHost({ files: { 'db.json': dataFile({ invoices: [invoice({ number: 'INV-0004' })] }) } });
  try {
    const asked = answer(page, false);
    await open(page, host, '#/invoices/i1/edit');
    // Nothing changed: a sidebar link leaves without a question.
    await page.getByRole('link', { name: 'Clients' }).click();
    await expect(page).toHaveURL(/#\/clients$/);
    expect(asked).toEqual([]);

    await page.goto(host.url + '#/invoices/i1/edit');
    await page.getByLabel(/^Notes/).fill('Changed');
    await page.getByRole('link', { name: 'Clients' }).click();
    await expect.poll(() => asked).toEqual(['Discard your changes to INV-0004?']);
    await expect(page).toHaveURL(/#\/invoices\/i1\/edit$/);
    await expect(page.getByLabel(/^Notes/)).toHaveValue('Changed');

    // Back asks too; a reload gets the browser's own question.
    await page.goBack();
    await expect.poll(() => asked.length).toBe(2);
    await expect(page.getByLabel(/^Notes/)).toHaveValue('Changed');
    // Dismissed, the reload never happens, so its promise is not waited for.
    page.reload().catch(() => {});
    await expect.poll(() => asked.at(-1)).toBe('beforeunload');
    await expect(page.getByLabel(/^Notes/)).toHaveValue('Changed');

    // Once saved there is nothing to discard.
    await saveButton(page).click();
    await expect(toast(page)).toHaveText('Saved');
    await page.getByRole('link', { name: 'Clients' }).click();
    await expect(page).toHaveURL(/#\/clients$/);
    expect(asked).toHaveLength(3);
  } finally {
    await host.stop();
  }
});

test('Back after deleting a document leaves the list instead of bouncing into it', async ({ page }) => {
  const host = await startHost({ files: { 'db.json': dataFile({ invoices: [invoice()] }) } });
  try {
    answer(page, true);
    await open(page, host, '#/dashboard');
    await page.getByRole('link', { name: 'Invoices' }).click();
    await page.getByRole('row', { name: /INV-0001/ }).click();
    await expect(page).toHaveURL(/#\/invoices\/i1$/);
    await page.getByRole('button', { name: 'Delete' }).click();
    await expect(page).toHaveURL(/#\/invoices$/);
    await page.goBack(); // the deleted invoice's address: replaced by the list
    await expect(page).toHaveURL(/#\/invoices$/);
    await page.goBack();
    await expect(page).toHaveURL(/#\/invoices$/);
    await page.goBack();
    await expect(page).toHaveURL(/#\/dashboard$/);
  } finally {
    await host.stop();
  }
});

test('names of only spaces are refused for clients, items and businesses', async ({ page }) => {
  const host = await startHost({ files: { 'db.json': dataFile({ clients: [] }) } });
  try {
    await open(page, host, '#/clients');
    const cases = [
      ['#/clients', '+ New client', 'Client / company name *', 'Save client'],
      ['#/items', '+ New item', 'Name *', 'Save item'],
    ];
    for (const [where, opener, label, submit] of cases) {
      await page.goto(host.url + where);
      await page.getByRole('button', { name: opener }).click();
      const name = page.getByLabel(label);
      await name.fill('   ');
      await page.getByRole('button', { name: submit }).click();
      await expect.poll(() => name.evaluate((el) => el.validationMessage)).toBe('Enter a name');
      await expect(page.locator('#modal')).toBeVisible();
      await page.keyboard.press('Escape');
    }
    await page.locator('#bizSel').selectOption({ label: '+ Add business…' });
    await page.getByLabel('Business name *').fill('  ');
    await page.getByRole('button', { name: 'Add business' }).click();
    await expect.poll(() => page.getByLabel('Business name *').evaluate((el) => el.validationMessage)).toBe('Enter the business name');
    const biz = await saved(page, host);
    expect(biz.clients).toEqual([]);
    expect(biz.items).toEqual([]);
    expect(host.readJson().businesses).toHaveLength(1);
  } finally {
    await host.stop();
  }
});

test('the keyboard opens rows, picks saved items and comes back from a form', async ({ page }) => {
  const items = [
    { id: 'it1', name: 'Design', description: '', rate: 80, taxable: true },
    { id: 'it2', name: 'Development', description: 'Code', rate: 95, taxable: true },
  ];
  const host = await startHost({ files: { 'db.json': dataFile({ items, invoices: [invoice()] }) } });
  try {
    answer(page, true); // leaving the editor with its picked line
    await open(page, host, '#/invoices');
    await page.locator('#docSearch').focus();
    await page.keyboard.press('Tab');
    await expect(page.getByRole('row', { name: /INV-0001/ })).toBeFocused();
    await page.keyboard.press('Enter');
    await expect(page).toHaveURL(/#\/invoices\/i1$/);

    await page.goto(host.url + '#/invoices/new/c1');
    const name = firstLine(page).getByLabel('Item');
    await name.fill('De');
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('Enter');
    await expect(name).toHaveValue('Development');
    await expect(firstLine(page).getByLabel('Rate')).toHaveValue('95');
    await expect(firstLine(page).getByLabel('Qty')).toBeFocused();

    await page.goto(host.url + '#/items');
    const opener = page.getByRole('button', { name: '+ New item' });
    await opener.focus();
    await page.keyboard.press('Enter');
    await expect(page.getByLabel('Name *')).toBeFocused();
    await page.keyboard.press('Escape');
    await expect(opener).toBeFocused();
  } finally {
    await host.stop();
  }
});

test('a search that matches nothing says so', async ({ page }) => {
  const host = await startHost({ files: { 'db.json': dataFile() } });
  try {
    await open(page, host, '#/clients');
    await page.getByLabel('Search clients').fill('zzz');
    await expect(page.locator('#clientsCard')).toHaveText('No clients match “zzz”.');
  } finally {
    await host.stop();
  }
});

const long = 'Supercalifragilisticexpialidocious'.repeat(15);

for (const width of [1280, 390]) {
  test(`long unbroken text never widens the page at ${width} px`, async ({ page }) => {
    const file = dataFile({
      clients: [{ id: 'c1', name: 'Globex ' + long, email: 'a@b.test', address: '1 Road ' + long }],
      invoices: [invoice({ items: [line('Consulting ' + long, 2, 1234.5, true, 'Described ' + long)] })],
    });
    const host = await startHost({ files: { 'db.json': file } });
    try {
      await page.setViewportSize({ width, height: 900 });
      await open(page, host, '#/invoices');
      for (const screen of ['#/invoices', '#/invoices/i1', '#/invoices/i1/edit', '#/clients', '#/clients/c1']) {
        await page.goto(host.url + screen);
        await expect(page.locator('#view')).not.toBeEmpty();
        const overflow = await page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
        expect(overflow, screen).toBeLessThanOrEqual(0);
      }
      if (width === 390) {
        // The item field keeps a usable width in the stacked lines.
        await page.goto(host.url + '#/invoices/i1/edit');
        const box = await firstLine(page).getByLabel('Item').boundingBox();
        expect(box.width).toBeGreaterThan(200);
      }
    } finally {
      await host.stop();
    }
  });
}
