// Electronic invoices against the real host, as a person gets one out: the download dialog
// names what the chosen format still lacks, each thing leads to its field in the settings, on
// the client or in the editor, and once everything is filled in through those screens the file
// downloads and passes the official rules of its format (the validation kit beside the
// repository, run as the unit tests run it). Screenshots of the new fields and of the dialog,
// wide and at phone width, go to test-results/einvoice.
import fs from 'node:fs';
import path from 'node:path';
import { test, expect } from '@playwright/test';
import { startHost } from './harness.mjs';
import { open, saved } from './doc-fixtures.mjs';
import { makeBusiness, makeClient, makeInvoice, makeCredit, makeLine, makeDataFile } from '../web/tests/factories.mjs';
import { validate, failures, peppolFailures, readFigures } from '../web/tests/einvoice-kit.mjs';

const SHOTS = path.join('test-results', 'einvoice');
const WIDE = { width: 1280, height: 900 };
const PHONE = { width: 390, height: 844 };

// The kit compiles a rule set the first time it meets it: that alone can take half a minute.
test.setTimeout(240_000);

const modal = (page) => page.locator('#modalCard');
const missing = (page) => modal(page).locator('ul.einv-missing li');
const download = (page) => modal(page).getByRole('button', { name: 'Download XML' });

// A dialog taller than the window scrolls inside its overlay: the window is made tall enough
// to show all of it.
async function shot(page, name, target, size) {
  await page.setViewportSize(size);
  const box = await target.boundingBox();
  if (box && box.height + 140 > size.height) await page.setViewportSize({ width: size.width, height: Math.ceil(box.height) + 140 });
  await target.screenshot({ path: path.join(SHOTS, `${name}-${size.width}.png`) });
  await page.setViewportSize(size);
}

async function bothWidths(page, name, target) {
  await shot(page, name, target, PHONE);
  await shot(page, name, target, WIDE);
}

// Downloads the file from the open dialog: its suggested name and its text, kept beside the
// screenshots for the kit.
async function downloaded(page) {
  const [file] = await Promise.all([page.waitForEvent('download'), download(page).click()]);
  const name = file.suggestedFilename();
  const keep = path.join(SHOTS, name);
  await file.saveAs(keep);
  return { name, file: path.resolve(keep), xml: fs.readFileSync(keep, 'utf8') };
}

test.beforeAll(() => fs.mkdirSync(SHOTS, { recursive: true }));

test('a new business gets its first invoice out as XRechnung once the dialog has led it to every missing field', async ({ page }) => {
  const business = makeBusiness({
    settings: { business: { name: 'Nordlicht Studio', email: 'rechnung@nordlicht.example' }, currency: 'EUR', taxRate: 19 },
    clients: [makeClient({ id: 'c1', name: 'Stadtwerke Köln', email: 'ap@stadtwerke.example' })],
    invoices: [
      makeInvoice({
        id: 'i1', number: 'INV-0001', clientId: 'c1', date: '2024-05-02', dueDate: '2024-05-16', taxRate: 19,
        items: [makeLine({ name: 'Website design', qty: 2, rate: 100 })],
      }),
    ],
  });
  const host = await startHost({ files: { 'db.json': makeDataFile([business], { meta: null }) } });
  try {
    await page.setViewportSize(WIDE);
    await open(page, host, '#/invoices/i1');
    await page.getByRole('button', { name: 'Download e-invoice' }).click();
    await expect(modal(page).getByLabel('Format')).toHaveValue('xrechnung-ubl');
    // Everything the format lacks, grouped by where it is filled in.
    await expect(modal(page).locator('h3.einv-place')).toHaveText(['In Settings', 'On the client Stadtwerke Köln', 'On this invoice']);
    await expect(missing(page)).toHaveText([
      'Your business has no country.',
      'Your business has no VAT number or tax number.',
      "XRechnung needs your business's city.",
      "XRechnung needs your business's postcode.",
      "XRechnung needs your business's phone number.",
      'XRechnung needs your IBAN, to say where to pay.',
      'The client has no country.',
      "XRechnung needs the client's city.",
      "XRechnung needs the client's postcode.",
      "XRechnung needs a buyer reference: the client's Leitweg-ID or your order reference.",
    ]);
    await expect(download(page)).toBeDisabled();
    await bothWidths(page, 'check-dialog', modal(page));

    // A settings field: the link opens the settings with that field focused.
    await missing(page).getByRole('button', { name: 'Your business has no country.' }).click();
    await expect(page).toHaveURL(/#\/settings$/);
    const country = page.getByLabel('Country');
    await expect(country).toBeFocused();
    await country.selectOption('DE');
    // Checked as typed: without its country code it is refused and the field says why.
    const vat = page.getByLabel('VAT number');
    const why = page.locator('#set-business-vatId-why');
    await vat.fill('123456789');
    await expect(why).toHaveText('A VAT number is its country code followed by the number, as in DE123456789.');
    await vat.fill('de 123 456 789');
    await expect(why).toHaveText('');
    await page.getByLabel('Street and number').fill('Hauptstraße 1');
    await page.getByLabel('Postcode').fill('10115');
    await page.getByLabel('City').fill('Berlin');
    await page.getByLabel('Phone').fill('+49 30 1234567');
    await page.getByLabel('IBAN', { exact: true }).fill('DE02 1203 0000 0000 2020 51');
    const card = page.locator('.settings-card', { has: page.getByRole('heading', { name: 'Electronic invoices' }) });
    await bothWidths(page, 'settings-card', card);
    let biz = await saved(page, host);
    expect(biz.settings.business).toMatchObject({ country: 'DE', vatId: 'DE123456789', postcode: '10115', city: 'Berlin', street: 'Hauptstraße 1' });
    // Fields the user never touched are not written.
    expect(Object.keys(biz.settings.business)).not.toContain('endpointId');

    // Back by the list's row menu: the dialog now leaves out what the settings gave.
    await page.locator('nav a', { hasText: 'Invoices' }).click();
    await page.getByRole('button', { name: 'Actions for INV-0001' }).click();
    await expect(page.getByRole('menuitem')).toHaveText(['Edit', 'Download e-invoice…']);
    await expect(page.getByRole('menuitem', { name: 'Edit' })).toBeFocused();
    await page.screenshot({ path: path.join(SHOTS, 'row-menu-1280.png') });
    await page.getByRole('menuitem', { name: 'Download e-invoice…' }).click();
    await expect(missing(page)).toHaveText([
      'The client has no country.',
      "XRechnung needs the client's city.",
      "XRechnung needs the client's postcode.",
      "XRechnung needs a buyer reference: the client's Leitweg-ID or your order reference.",
    ]);

    // A client field: the client's form opens at that field.
    await missing(page).getByRole('button', { name: "XRechnung needs the client's city." }).click();
    await expect(page).toHaveURL(/#\/clients\/c1$/);
    await expect(modal(page).getByRole('heading')).toHaveText('Edit client');
    await expect(modal(page).getByLabel('City')).toBeFocused();
    await modal(page).getByLabel('City').fill('Köln');
    await modal(page).getByLabel('Postcode').fill('50667');
    await modal(page).getByLabel('Country', { exact: true }).selectOption('DE');
    await modal(page).getByLabel('Street and number').fill('Marktplatz 5');
    await bothWidths(page, 'client-form', modal(page));
    await page.setViewportSize(WIDE);
    await modal(page).getByRole('button', { name: 'Save client' }).click();
    await expect(modal(page)).toBeHidden();

    // A field of the invoice itself: its editor opens at the buyer reference.
    await page.locator('#view tr', { hasText: 'INV-0001' }).click();
    await page.getByRole('button', { name: 'Download e-invoice' }).click();
    await expect(missing(page)).toHaveText(["XRechnung needs a buyer reference: the client's Leitweg-ID or your order reference."]);
    await missing(page).getByRole('button').click();
    await expect(page).toHaveURL(/#\/invoices\/i1\/edit$/);
    await expect(page.getByLabel('Buyer reference')).toBeFocused();
    await page.getByLabel('Buyer reference').fill('05315000-12345-67');
    await page.getByRole('button', { name: 'Save', exact: true }).first().click();
    await expect(page).toHaveURL(/#\/invoices\/i1$/);

    await page.getByRole('button', { name: 'Download e-invoice' }).click();
    await expect(modal(page).locator('.einv-ready')).toHaveText('Nothing is missing: this invoice can go out as XRechnung (UBL).');
    await bothWidths(page, 'ready-dialog', modal(page));
    const got = await downloaded(page);
    expect(got.name).toBe('INV-0001-xrechnung.xml');
    await expect(page.locator('#toast')).toHaveText('Downloaded INV-0001-xrechnung.xml');

    const result = (await validate('xrechnung-ubl', [got.file])).get(got.file);
    expect(failures(result)).toEqual([]);
    const figures = readFigures(got.xml);
    expect([figures.number, figures.seller, figures.buyer, figures.payable]).toEqual(['INV-0001', 'Nordlicht Studio', 'Stadtwerke Köln', 23800]);

    biz = await saved(page, host);
    expect(biz.settings.einvoiceFormat).toBe('xrechnung-ubl');
    expect(biz.clients[0]).toMatchObject({ country: 'DE', city: 'Köln', postcode: '50667', street: 'Marktplatz 5' });
    expect(Object.keys(biz.clients[0])).not.toContain('endpointId');
    expect(biz.invoices[0].buyerReference).toBe('05315000-12345-67');
  } finally {
    await host.stop();
  }
});

test('a credit note naming its invoice goes out in the Peppol format once both electronic addresses are set', async ({ page }) => {
  const business = makeBusiness({
    settings: {
      business: {
        name: 'Nordlicht Studio', email: 'rechnung@nordlicht.example', phone: '+49 30 1234567',
        street: 'Hauptstraße 1', postcode: '10115', city: 'Berlin', country: 'DE', vatId: 'DE123456789',
      },
      currency: 'EUR',
      taxRate: 19,
      iban: 'DE02120300000000202051',
    },
    clients: [
      makeClient({
        id: 'c1', name: 'Brouwerij Gent NV', email: 'ap@brouwerij.example', taxId: 'BE0123456749',
        street: 'Korenmarkt 3', postcode: '9000', city: 'Gent', country: 'BE',
      }),
    ],
    invoices: [
      makeInvoice({
        id: 'i1', number: 'INV-0007', clientId: 'c1', date: '2024-04-10', dueDate: '2024-04-24', taxRate: 19,
        items: [makeLine({ name: 'Label design', qty: 3, rate: 80 })],
      }),
    ],
    credits: [
      makeCredit({
        id: 'k1', number: 'CN-0001', clientId: 'c1', invoiceId: 'i1', date: '2024-04-20', taxRate: 19,
        items: [makeLine({ name: 'Label design, one draft fewer', qty: 1, rate: 80 })],
      }),
    ],
  });
  const host = await startHost({ files: { 'db.json': makeDataFile([business], { meta: null }) } });
  try {
    await page.setViewportSize(WIDE);
    await open(page, host, '#/credits');
    await page.getByRole('button', { name: 'Actions for CN-0001' }).click();
    await page.getByRole('menuitem', { name: 'Download e-invoice…' }).click();
    await expect(modal(page).getByRole('heading', { level: 2 })).toHaveText('Download e-invoice — Credit Note CN-0001');
    await modal(page).getByLabel('Format').selectOption({ label: 'Peppol BIS Billing 3.0' });
    await expect(missing(page)).toHaveText([
      'Peppol needs an electronic address for your business; an e-mail address is not accepted.',
      'Peppol needs an electronic address for the client; an e-mail address is not accepted.',
      "Peppol needs a buyer reference: the client's order number or reference.",
    ]);
    await expect(download(page)).toBeDisabled();

    await missing(page).getByRole('button', { name: /for your business/ }).click();
    await expect(page.getByLabel('Electronic invoicing ID')).toBeFocused();
    await page.getByLabel('Electronic invoicing ID').fill('4012345000009');
    await page.getByLabel('Type of ID').selectOption('0088');

    await page.locator('nav a', { hasText: 'Credit notes' }).click();
    await page.locator('#docCard tr', { hasText: 'CN-0001' }).locator('td').first().click();
    await page.getByRole('button', { name: 'Download e-invoice' }).click();
    // The format chosen last time is offered first.
    await expect(modal(page).getByLabel('Format')).toHaveValue('peppol');
    await missing(page).getByRole('button', { name: /for the client/ }).click();
    await expect(modal(page).getByLabel('Electronic invoicing ID')).toBeFocused();
    await modal(page).getByLabel('Electronic invoicing ID').fill('0123456749');
    await modal(page).getByLabel('Type of ID').selectOption('0208');
    await modal(page).getByLabel('Buyer reference (Leitweg-ID)').fill('PO-2024-118');
    await modal(page).getByRole('button', { name: 'Save client' }).click();
    await expect(modal(page)).toBeHidden();

    await page.locator('#view tr', { hasText: 'CN-0001' }).click();
    await page.getByRole('button', { name: 'Download e-invoice' }).click();
    await expect(modal(page).locator('.einv-ready')).toHaveText('Nothing is missing: this credit note can go out as Peppol BIS Billing 3.0.');
    const got = await downloaded(page);
    expect(got.name).toBe('CN-0001-peppol.xml');

    // The EN 16931 rules from the kit, and the Peppol rules its rule files leave out.
    const result = (await validate('en16931-ubl', [got.file])).get(got.file);
    expect(failures(result)).toEqual([]);
    expect(peppolFailures(got.xml)).toEqual([]);
    expect(got.xml).toMatch(/^<\?xml[^>]*>\s*<CreditNote\b/);
    expect(got.xml).toMatch(/<cac:BillingReference>\s*<cac:InvoiceDocumentReference>\s*<cbc:ID>INV-0007<\/cbc:ID>/);
    expect(got.xml).toContain('<cbc:BuyerReference>PO-2024-118</cbc:BuyerReference>');
    expect(got.xml).toContain('<cbc:EndpointID schemeID="0088">4012345000009</cbc:EndpointID>');
    expect(got.xml).toContain('<cbc:EndpointID schemeID="0208">0123456749</cbc:EndpointID>');
  } finally {
    await host.stop();
  }
});

test("an item's unit code follows its unit until one is chosen, and a line filled from the item carries both", async ({ page }) => {
  const business = makeBusiness({
    settings: { business: { name: 'Nordlicht Studio' }, currency: 'EUR' },
    clients: [makeClient({ id: 'c1', name: 'Stadtwerke Köln' })],
    items: [
      { id: 'it1', name: 'Consulting', description: '', rate: 90, unit: 'Stunden', taxable: true },
      { id: 'it2', name: 'Workshop', description: '', rate: 1200, unit: 'day', taxable: true },
    ],
  });
  const host = await startHost({ files: { 'db.json': makeDataFile([business], { meta: null }) } });
  try {
    await page.setViewportSize(WIDE);
    await open(page, host, '#/items');
    const code = modal(page).getByLabel('Unit code (e-invoices)');

    // Read from the unit text, and following it as it is typed.
    await page.locator('#view tr', { hasText: 'Consulting' }).click();
    await expect(code).toHaveValue('HUR');
    await modal(page).getByLabel('Unit (optional)').fill('Tage');
    await expect(code).toHaveValue('DAY');
    await modal(page).getByLabel('Unit (optional)').fill('Stunden');
    await expect(code).toHaveValue('HUR');
    await bothWidths(page, 'item-form', modal(page));
    await modal(page).getByRole('button', { name: 'Save item' }).click();

    // Chosen, it stays whatever the unit says next.
    await page.locator('#view tr', { hasText: 'Workshop' }).click();
    await expect(code).toHaveValue('DAY');
    await code.selectOption('LS');
    await modal(page).getByLabel('Unit (optional)').fill('workshop');
    await expect(code).toHaveValue('LS');
    await modal(page).getByRole('button', { name: 'Save item' }).click();
    let biz = await saved(page, host);
    // A code the unit text gives anyway is not written.
    expect(biz.items.map((it) => [it.name, it.unit, it.unitCode])).toEqual([
      ['Consulting', 'Stunden', undefined],
      ['Workshop', 'workshop', 'LS'],
    ]);

    await page.goto(host.url + '#/invoices/new/c1');
    const rows = page.locator('#edLines tr');
    await rows.nth(0).getByLabel('Item').click();
    await page.locator('ul.suggest li', { hasText: 'Workshop' }).click();
    await page.getByRole('button', { name: '+ Add line' }).click();
    await rows.nth(1).getByLabel('Item').click();
    await page.locator('ul.suggest li', { hasText: 'Consulting' }).click();
    await page.getByLabel('Buyer reference').fill('PO-77');
    await page.getByRole('button', { name: 'Save', exact: true }).first().click();
    await expect(page).toHaveURL(/#\/invoices\/[^/]+$/);
    biz = await saved(page, host);
    expect(biz.invoices[0].items.map((l) => [l.name, l.unit, l.unitCode])).toEqual([
      ['Workshop', 'workshop', 'LS'],
      ['Consulting', 'Stunden', undefined],
    ]);
    expect(biz.invoices[0].buyerReference).toBe('PO-77');
  } finally {
    await host.stop();
  }
});
