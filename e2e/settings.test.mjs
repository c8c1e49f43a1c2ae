// The settings screen against the real host: fields saved as they are typed and what they
// change elsewhere (the switcher, printed invoices, e-mail drafts, numbering, number and date
// formats), pictures read at their stored size, and deleting a business.
import { test, expect } from '@playwright/test';
import { startHost, pageState } from './harness.mjs';
import { dataFile, invoice, open, saved, toast, stubPrint } from './doc-fixtures.mjs';

const settled = (page) => expect(page.locator('#saveState')).toHaveText('All changes saved');

function recordMail(page) {
  const links = [];
  page.on('request', (r) => {
    if (r.url().startsWith('mailto:')) links.push(decodeURIComponent(r.url()));
  });
  return links;
}

test('the business details reach the switcher at once, the file, the printed invoice and the e-mail draft', async ({ page }) => {
  const host = await startHost({ files: { 'db.json': dataFile({ invoices: [invoice({ sent: false })] }) } });
  try {
    await stubPrint(page);
    const links = recordMail(page);
    await open(page, host, '#/settings');
    const name = page.getByLabel('Business name', { exact: true });
    await expect(name).toHaveValue('Acme Works');
    // Marks the field: a redraw would replace it with one that has no mark.
    await name.evaluate((el) => {
      el.__kept = true;
    });
    await name.click();
    await name.press('End');
    await name.press('Backspace');
    await name.pressSequentially('x');
    await expect(page.locator('#bizSel option:checked')).toHaveText('Acme Workx');
    await expect(page.locator('[data-name-of="b1"]').first()).toHaveText('Acme Workx');
    // Emptied, the name is refused at the field and the business keeps the one it had.
    await name.fill('');
    await expect(name).toHaveAttribute('aria-invalid', 'true');
    await expect(page.locator('#bizSel option:checked')).toHaveText('Acme Workx');
    await name.fill('Zed Studio');
    await expect(page.locator('#bizSel option:checked')).toHaveText('Zed Studio');
    await expect(page.locator('[data-name-of="b1"]')).toHaveText(['Zed Studio', 'Zed Studio']);
    expect(await name.evaluate((el) => el.__kept === true && document.activeElement === el)).toBe(true);

    await page.getByLabel('Address').fill('5 Long Road\nBerlin');
    await page.getByLabel('Tax ID / VAT / EIN').fill('DE 123 456');
    await page.getByLabel('Payment instructions (shown on invoices)').fill('IBAN DE00 1234');
    const biz = await saved(page, host);
    expect(biz.settings.business).toMatchObject({ name: 'Zed Studio', address: '5 Long Road\nBerlin', taxId: 'DE 123 456' });
    expect(biz.settings.paymentInstructions).toBe('IBAN DE00 1234');

    await page.goto(host.url + '#/invoices/i1');
    await page.getByRole('button', { name: 'Download PDF / Print' }).click();
    await expect.poll(() => page.evaluate(() => window.__printed.length)).toBe(1);
    const printed = page.locator('#printArea .doc');
    await expect(printed.locator('.doc-biz')).toHaveText('Zed Studio');
    await expect(printed.locator('.doc-lines')).toHaveText('5 Long Road\nBerlin\nbilling@acme.test\nTax ID: DE 123 456');
    await expect(printed).toContainText('IBAN DE00 1234');

    await page.getByRole('button', { name: 'Email' }).click();
    await expect.poll(() => links.length).toBe(1);
    expect(links[0]).toContain('?subject=invoice INV-0001 from Zed Studio&body=Hi Hank Scorpio,');
    expect(links[0].endsWith('Thank you,\nZed Studio')).toBe(true);
  } finally {
    await host.stop();
  }
});

test('an emptied "Next invoice number" is stored as 0 and the next invoice is number 1', async ({ page }) => {
  const host = await startHost({ files: { 'db.json': dataFile({ settings: { nextInvoiceNumber: 57, taxRate: 0 } }) } });
  try {
    await open(page, host, '#/settings');
    await page.getByLabel('Next invoice number').fill('');
    await page.getByLabel('Default tax rate %').fill('7.5');
    let biz = await saved(page, host);
    expect(biz.settings.nextInvoiceNumber).toBe(0);
    expect(biz.settings.taxRate).toBe(7.5);
    await page.goto(host.url + '#/invoices/new');
    await expect(page.getByLabel('Invoice number')).toHaveValue('INV-0001');
    await page.getByLabel('Client').selectOption('c1');
    await page.getByRole('button', { name: 'Save', exact: true }).first().click();
    biz = await saved(page, host);
    expect(biz.invoices.map((d) => [d.number, d.taxRate])).toEqual([['INV-0001', 7.5]]);
    expect(biz.settings.nextInvoiceNumber).toBe(2);
  } finally {
    await host.stop();
  }
});

test('choosing German formats and euros redraws the screen and the printed invoice follows', async ({ page }) => {
  const host = await startHost({ files: { 'db.json': dataFile({ invoices: [invoice()] }) } });
  try {
    await stubPrint(page);
    await open(page, host, '#/settings');
    const preview = page.locator('#setPreview');
    await expect(preview).toHaveText(/^Preview: \$1,234\.50 · [A-Z][a-z]{2} \d{1,2}, \d{4}$/);
    await page.getByLabel('Number & date format').selectOption('de-DE');
    await expect(preview).toHaveText(/^Preview: 1\.234,50\s\$ · \d{2}\.\d{2}\.\d{4}$/);
    await page.getByLabel('Currency').selectOption('EUR');
    await expect(preview).toHaveText(/^Preview: 1\.234,50\s€ · \d{2}\.\d{2}\.\d{4}$/);
    await page.getByLabel('Call them').selectOption('Quote');
    await expect(page.getByLabel('Call them')).toHaveValue('Quote');
    const biz = await saved(page, host);
    expect([biz.settings.locale, biz.settings.currency, biz.settings.estimateLabel]).toEqual(['de-DE', 'EUR', 'Quote']);

    await page.goto(host.url + '#/invoices/i1');
    await page.getByRole('button', { name: 'Download PDF / Print' }).click();
    await expect.poll(() => page.evaluate(() => window.__printed.length)).toBe(1);
    const printed = page.locator('#printArea .doc');
    await expect(printed.locator('.doc-totals .grand')).toHaveText(/Total\s*100,00\s€/);
    await expect(printed.locator('.doc-meta')).toContainText('01.03.2024');
  } finally {
    await host.stop();
  }
});

// A PNG of the given size, drawn by the browser.
function pngOf(page, width, height) {
  return page.evaluate(
    ([w, h]) => {
      const c = document.createElement('canvas');
      c.width = w;
      c.height = h;
      const g = c.getContext('2d');
      g.fillStyle = '#c33';
      g.fillRect(0, 0, w, h);
      return c.toDataURL('image/png').split(',')[1];
    },
    [width, height],
  );
}

// Width and height from a PNG data URL's header.
function pngSize(dataUrl) {
  const bytes = Buffer.from(dataUrl.split(',')[1], 'base64');
  return [bytes.readUInt32BE(16), bytes.readUInt32BE(20)];
}

test('a logo is stored at most 600 pixels wide, never enlarged, and can be removed', async ({ page }) => {
  const host = await startHost({ files: { 'db.json': dataFile() } });
  try {
    await open(page, host, '#/settings');
    const wide = Buffer.from(await pngOf(page, 1200, 300), 'base64');
    await page.getByLabel('Logo').setInputFiles({ name: 'logo.png', mimeType: 'image/png', buffer: wide });
    await expect(page.locator('.set-preview')).toHaveCount(1);
    let biz = await saved(page, host);
    expect(biz.settings.logo.startsWith('data:image/png;base64,')).toBe(true);
    expect(pngSize(biz.settings.logo)).toEqual([600, 150]);

    const small = Buffer.from(await pngOf(page, 300, 90), 'base64');
    await page.getByLabel('Signature image (optional)').setInputFiles({ name: 's.png', mimeType: 'image/png', buffer: small });
    await expect(page.locator('.set-preview')).toHaveCount(2);
    biz = await saved(page, host);
    expect(pngSize(biz.settings.signature)).toEqual([300, 90]);

    // A file that is no picture changes nothing.
    await page.getByLabel('Logo').setInputFiles({ name: 'x.png', mimeType: 'image/png', buffer: Buffer.from('not a picture') });
    await expect(toast(page)).toHaveText('Could not read that image');
    expect((await pageState(page)).db.settings.logo).toBe(biz.settings.logo);

    await page.locator('[data-act="removeImage"][data-key="logo"]').click();
    await expect(page.locator('.set-preview')).toHaveCount(1);
    biz = await saved(page, host);
    expect(biz.settings.logo).toBe('');
    expect(pngSize(biz.settings.signature)).toEqual([300, 90]);
  } finally {
    await host.stop();
  }
});

const twoBusinesses = () => {
  const file = dataFile({ invoices: [invoice()] });
  file.businesses.push({
    id: 'b2',
    settings: { business: { name: 'Side Line' } },
    clients: [],
    items: [{ id: 'it', name: 'Thing', rate: 5 }],
    invoices: [],
    estimates: [],
    credits: [{ id: 'cn', type: 'credit', number: 'CN-1', items: [] }],
  });
  file.settings.order = ['b1', 'b2'];
  return file;
};

test('deleting a business that holds work takes its exact name; spaces around it are forgiven', async ({ page }) => {
  const host = await startHost({ files: { 'db.json': twoBusinesses() } });
  try {
    await open(page, host, '#/settings');
    await page.getByRole('button', { name: 'Delete Acme Works…' }).click();
    const card = page.locator('#modalCard');
    await expect(card.locator('h2')).toHaveText('Delete Acme Works?');
    await expect(card).toContainText(
      'This permanently removes its 1 invoice(s), 0 estimate(s), 1 client(s) and saved items. A copy stays in today\'s backup in the data folder.',
    );
    const confirmField = page.getByLabel('Type the business name to confirm');
    await expect(confirmField).toHaveAttribute('placeholder', 'Acme Works');
    await expect(confirmField).toHaveAttribute('autocomplete', 'off');

    await confirmField.fill('acme works');
    await page.getByRole('button', { name: 'Delete business' }).click();
    await expect(toast(page)).toHaveText('Name did not match — nothing was deleted');
    await expect(page.locator('#modal')).not.toHaveClass(/hidden/);
    expect((await pageState(page)).store.businesses.map((b) => b.id)).toEqual(['b1', 'b2']);

    await confirmField.fill('  Acme Works ');
    await page.getByRole('button', { name: 'Delete business' }).click();
    await expect(toast(page)).toHaveText('Switched to Side Line');
    await expect(page).toHaveURL(/#\/dashboard$/);
    await settled(page);
    const file = host.readJson();
    expect(file.businesses.map((b) => b.id)).toEqual(['b2']);
    expect(file.settings).toMatchObject({ activeBusiness: 'b2', order: ['b2'] });

    // The one business left cannot be deleted.
    await page.goto(host.url + '#/settings');
    await expect(page.locator('.badge.current')).toHaveText('Current');
    await expect(page.getByRole('button', { name: /^Delete / })).toHaveCount(0);
  } finally {
    await host.stop();
  }
});

test('a business with only items and credit notes goes after a plain confirmation', async ({ page }) => {
  const file = twoBusinesses();
  file.settings.activeBusiness = 'b2';
  const host = await startHost({ files: { 'db.json': file } });
  try {
    const asked = [];
    page.on('dialog', (d) => {
      asked.push(d.message());
      d.accept();
    });
    await open(page, host, '#/settings');
    await expect(page.locator('.biz-list tr')).toHaveCount(2);
    await page.locator('.biz-list tr').first().getByRole('button', { name: 'Switch to' }).click();
    await expect(toast(page)).toHaveText('Switched to Acme Works');
    await page.goto(host.url + '#/settings');
    await page.locator('.biz-list tr').nth(1).getByRole('button', { name: 'Switch to' }).click();
    await expect(toast(page)).toHaveText('Switched to Side Line');
    await page.goto(host.url + '#/settings');
    await page.getByRole('button', { name: 'Delete Side Line…' }).click();
    await expect(toast(page)).toHaveText('Switched to Acme Works');
    expect(asked).toEqual(['Delete Side Line?']);
    await settled(page);
    expect(host.readJson().businesses.map((b) => b.id)).toEqual(['b1']);
  } finally {
    await host.stop();
  }
});

test('settings that would make nonsense are refused at the field with the reason, and nothing of them is stored', async ({ page }) => {
  const host = await startHost({ files: { 'db.json': dataFile({ settings: { paymentTerms: 14, numberDigits: 4 } }) } });
  try {
    await open(page, host, '#/settings');
    const rows = [
      // [field, typed, reason]
      ['Default payment terms (days)', '-30', 'Enter a whole number from 0 to 3,650'],
      ['Default payment terms (days)', '2.5', 'Enter a whole number from 0 to 3,650'],
      ['Digits in document numbers', '999999', 'Enter a whole number from 1 to 12'],
      ['Business name', '   ', 'Enter the business’s name: the switcher and every document show it'],
    ];
    for (const [label, typed, reason] of rows) {
      const field = page.getByLabel(label, { exact: true });
      await field.fill(typed);
      await expect(field, `${label} ${typed}`).toHaveAttribute('aria-invalid', 'true');
      await expect(page.locator(`#${await field.getAttribute('id')}-why`)).toHaveText(reason);
    }
    await expect(page.locator('#saveState')).toHaveText('All changes saved');
    const s = host.readJson().businesses[0].settings;
    expect([s.paymentTerms, s.numberDigits, s.business.name]).toEqual([14, 4, 'Acme Works']);
    await expect(page.locator('#bizSel option:checked')).toHaveText('Acme Works');
  } finally {
    await host.stop();
  }
});
