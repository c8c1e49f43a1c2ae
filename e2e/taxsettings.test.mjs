// Tax settings against the real host, driven as a person would: the rates a business uses and
// how it treats untaxed lines and shipping, a reverse-charge client (refused without its VAT
// number), an item with a rate of its own, and the reports and invoices export showing the same
// tax per rate as the stored invoices' breakdown. Pictures of each at a desktop and a phone
// width go to test-results/taxsettings (or SHOTS_DIR).
import fs from 'node:fs';
import path from 'node:path';
import { test, expect } from '@playwright/test';
import { startHost, pageState } from './harness.mjs';
import { dataFile, invoice, credit, open, saved, toast, isoDay } from './doc-fixtures.mjs';
import { tableRows } from './records.mjs';
import { makeClient, makeLine } from '../web/tests/factories.mjs';
import { taxGroups, calc } from '../web/js/model/totals.js';

const SHOTS = process.env.SHOTS_DIR || path.join('test-results', 'taxsettings');
const WIDTHS = [1280, 390];

// Pictures of `target` at each width; at each, the page must not be wider than the window.
async function shoot(page, target, name) {
  fs.mkdirSync(SHOTS, { recursive: true });
  for (const width of WIDTHS) {
    await page.setViewportSize({ width, height: 900 });
    await target.scrollIntoViewIfNeeded();
    const overflow = await page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
    expect(overflow, `${name} at ${width} px`).toBeLessThanOrEqual(0);
    await target.screenshot({ path: path.join(SHOTS, `${name}-${width}.png`) });
  }
  await page.setViewportSize({ width: 1280, height: 900 });
}

const settingsOf = async (page, host) => (await saved(page, host)).settings;

test('the tax settings: rates typed as a German list, refused outside 0–100 % with the reason, the rest stored as chosen', async ({ page }) => {
  const host = await startHost({ files: { 'db.json': dataFile({ settings: { locale: 'de-DE', currency: 'EUR', taxRate: 19 } }) } });
  try {
    await open(page, host, '#/settings');
    const card = page.locator('.settings-card', { has: page.getByRole('heading', { name: 'Tax', exact: true }) });
    // A business that never set them reads as the defaults, and its file holds no such keys.
    const rates = card.getByLabel('Rates you use (%)');
    await expect(rates).toHaveValue('');
    await expect(card.getByLabel('Lines without tax are')).toHaveValue('zero');
    await expect(card.getByLabel('Exemption reason')).toHaveValue('');
    await expect(card.getByLabel("Tax shipping at the document's rate")).not.toBeChecked();
    const before = host.readJson().businesses[0].settings;
    for (const key of ['taxRates', 'untaxedCategory', 'exemptReason', 'taxShipping']) expect(Object.hasOwn(before, key), key).toBe(false);

    const why = card.locator('#set-taxRates-why');
    await rates.fill('19; 7,5');
    expect((await settingsOf(page, host)).taxRates).toEqual([19, 7.5]);
    await expect(why).toHaveText('');
    await rates.fill('19; 7,5; 120');
    await expect(rates).toHaveAttribute('aria-invalid', 'true');
    await expect(why).toHaveText('“120” is more than 100 % — a rate lies between 0 and 100 %');
    expect(await rates.evaluate((el) => el.validationMessage)).toBe('“120” is more than 100 % — a rate lies between 0 and 100 %');
    expect((await pageState(page)).db.settings.taxRates).toEqual([19, 7.5]);
    await rates.fill('19, 7');
    await expect(why).toHaveText('');
    await expect(rates).not.toHaveAttribute('aria-invalid', 'true');
    expect((await settingsOf(page, host)).taxRates).toEqual([19, 7]);

    const rate = card.getByLabel('Default tax rate %');
    await rate.fill('abc');
    await expect(card.locator('#set-taxRate-why')).toHaveText('“abc” is not a rate — type it like 7,5');
    await rate.fill('7,5');
    expect((await settingsOf(page, host)).taxRate).toBe(7.5);

    await card.getByLabel('Lines without tax are').selectOption('exempt');
    await card.getByLabel('Exemption reason').fill('Steuerfrei nach § 4 Nr. 21 UStG');
    await card.getByLabel("Tax shipping at the document's rate").check();
    const s = await settingsOf(page, host);
    expect([s.untaxedCategory, s.exemptReason, s.taxShipping]).toEqual(['exempt', 'Steuerfrei nach § 4 Nr. 21 UStG', true]);

    // Drawn again, the card shows what was stored, the list in the locale's own form.
    await page.reload();
    await expect(rates).toHaveValue('19; 7');
    await expect(rate).toHaveValue('7,5');
    await expect(card.getByLabel('Lines without tax are')).toHaveValue('exempt');
    await expect(card.getByLabel("Tax shipping at the document's rate")).toBeChecked();
    await card.getByLabel("Tax shipping at the document's rate").uncheck();
    expect((await settingsOf(page, host)).taxShipping).toBe(false);
    await shoot(page, card, 'settings-tax-card');
  } finally {
    await host.stop();
  }
});

test('a reverse-charge client is refused without its VAT number, and a client never marked keeps no mark', async ({ page }) => {
  const host = await startHost({ files: { 'db.json': dataFile() } });
  try {
    const modal = page.locator('#modalCard');
    await open(page, host, '#/clients');
    await page.getByRole('button', { name: '+ New client' }).click();
    await modal.getByLabel('Client / company name *').fill('Beispiel GmbH');
    const reverse = modal.getByRole('checkbox', { name: 'Reverse charge (business customer in another EU country)' });
    await reverse.check();
    await shoot(page, modal, 'client-form');
    await modal.getByRole('button', { name: 'Save client' }).click();
    const vat = modal.getByLabel('Tax ID / VAT');
    await expect.poll(() => vat.evaluate((el) => el.validationMessage)).toBe('Enter the VAT number: a reverse-charge client needs one');
    await expect(page.locator('#modal')).toBeVisible();
    expect((await pageState(page)).db.clients.map((c) => c.name)).toEqual(['Globex Ltd']);

    // Unticked, the same form is sent without a VAT number.
    await reverse.uncheck();
    await modal.getByRole('button', { name: 'Save client' }).click();
    await expect(toast(page)).toHaveText('Client saved');
    let clients = (await saved(page, host)).clients;
    const plain = clients.find((c) => c.name === 'Beispiel GmbH');
    expect(Object.hasOwn(plain, 'reverseCharge')).toBe(false);

    // Marked with its VAT number, it is stored and its page says so.
    await page.goto(host.url + '#/clients/' + plain.id);
    await page.getByRole('button', { name: 'Edit' }).click();
    await reverse.check();
    await vat.fill('  ');
    await modal.getByRole('button', { name: 'Save client' }).click();
    await expect.poll(() => vat.evaluate((el) => el.validationMessage)).toBe('Enter the VAT number: a reverse-charge client needs one');
    await vat.fill('ATU12345678');
    await modal.getByRole('button', { name: 'Save client' }).click();
    await expect(toast(page)).toHaveText('Client saved');
    clients = (await saved(page, host)).clients;
    expect(clients.find((c) => c.id === plain.id)).toMatchObject({ taxId: 'ATU12345678', reverseCharge: true });
    await expect(page.locator('.side .card')).toContainText('Reverse charge');

    // Unticked again, the mark it once had is stored as false.
    await page.getByRole('button', { name: 'Edit' }).click();
    await expect(reverse).toBeChecked();
    await reverse.uncheck();
    await modal.getByRole('button', { name: 'Save client' }).click();
    await expect(toast(page)).toHaveText('Client saved');
    expect((await saved(page, host)).clients.find((c) => c.id === plain.id).reverseCharge).toBe(false);
  } finally {
    await host.stop();
  }
});

test('an item gets a rate of its own, checked at the field; untaxed, it gets a kind instead', async ({ page }) => {
  const host = await startHost({ files: { 'db.json': dataFile({ settings: { locale: 'de-DE', taxRate: 19, taxRates: [19, 7] } }) } });
  try {
    const modal = page.locator('#modalCard');
    await open(page, host, '#/items');
    await page.getByRole('button', { name: '+ New item' }).click();
    await modal.getByLabel('Name *').fill('Fachbuch');
    await modal.getByLabel('Rate / price').fill('20');
    const rate = modal.getByLabel('Tax rate %');
    await expect(rate).toHaveValue('');
    // The business's rates are offered as the field is typed in.
    await expect(modal.locator('#itemRates option')).toHaveCount(2);
    await rate.fill('150');
    await modal.getByRole('button', { name: 'Save item' }).click();
    await expect.poll(() => rate.evaluate((el) => el.validationMessage)).toBe('“150” is more than 100 % — a rate lies between 0 and 100 %');
    await expect(page.locator('#modal')).toBeVisible();
    await rate.fill('7,5');
    await modal.getByRole('button', { name: 'Save item' }).click();
    await expect(toast(page)).toHaveText('Item saved');
    let items = (await saved(page, host)).items;
    expect(items[0]).toMatchObject({ name: 'Fachbuch', rate: 20, taxable: true, taxRate: 7.5 });
    expect(Object.hasOwn(items[0], 'taxCategory')).toBe(false);
    await expect(page.locator('#view tr', { hasText: 'Fachbuch' }).locator('td').nth(3)).toHaveText('Yes (7,5%)');

    // Untaxed, the rate gives way to the kind of line; a refused rate no longer holds the form.
    await page.locator('#view tr', { hasText: 'Fachbuch' }).locator('td').first().click();
    await expect(rate).toHaveValue('7,5');
    await rate.fill('x');
    await modal.getByRole('button', { name: 'Save item' }).click();
    await expect.poll(() => rate.evaluate((el) => el.validationMessage)).toBe('“x” is not a rate — type it like 7,5');
    await modal.getByRole('checkbox', { name: 'Taxable' }).uncheck();
    await expect(rate).toBeHidden();
    await modal.getByLabel('Kind of untaxed line').selectOption('exempt');
    await modal.getByRole('button', { name: 'Save item' }).click();
    await expect(toast(page)).toHaveText('Item saved');
    items = (await saved(page, host)).items;
    expect(items[0]).toMatchObject({ taxable: false, taxRate: null, taxCategory: 'exempt' });
    await expect(page.locator('#view tr', { hasText: 'Fachbuch' }).locator('td').nth(3)).toHaveText('No (exempt)');
  } finally {
    await host.stop();
  }
});

// ---- Reports against the invoices' own breakdown ----

const YEAR = isoDay().slice(0, 4);
const on = (md) => `${YEAR}-${md}`;
const L = (id, qty, rate, over = {}) => makeLine({ id, name: 'Line ' + id, qty, rate, taxable: true, ...over });

// Mixed rates, a discount, an exempt line, taxed shipping, an invoice stored before lines had
// rates, a reverse-charge invoice, a draft and a credit note, all this year.
const taxed = {
  settings: { taxLabel: 'VAT', taxRate: 19, taxRates: [19, 7] },
  clients: [
    makeClient({ id: 'c1', name: 'Globex Ltd' }),
    makeClient({ id: 'c2', name: 'Beispiel GmbH', taxId: 'ATU12345678', reverseCharge: true }),
  ],
  invoices: [
    invoice({
      id: 'i1',
      number: 'INV-0001',
      date: on('01-10'),
      taxRate: 19,
      discountType: '%',
      discountValue: 10,
      items: [L('a', 2, 100), L('b', 3, 16.65, { taxRate: 7 }), L('c', 1, 30, { taxable: false, taxCategory: 'exempt' })],
    }),
    invoice({ id: 'i2', number: 'INV-0002', date: on('01-20'), taxRate: 19, items: [L('a', 1, 99.99), L('b', 1, 40, { taxable: false })] }),
    invoice({ id: 'i3', number: 'INV-0003', date: on('02-03'), taxRate: 7, shipping: 12.5, taxShipping: true, items: [L('a', 1, 60.5)] }),
    invoice({ id: 'i4', number: 'INV-0004', clientId: 'c2', date: on('02-10'), taxRate: 19, reverseCharge: true, items: [L('a', 1, 300)] }),
    invoice({ id: 'i5', number: 'INV-0005', date: on('02-11'), taxRate: 19, sent: false, items: [L('a', 1, 1000)] }),
  ],
  credits: [credit({ id: 'k1', number: 'CN-0001', date: on('02-20'), taxRate: 19, items: [L('a', 1, 50)] })],
};

const usd = new Intl.NumberFormat('en-US', { style: 'currency', currency: 'USD' });
const money = (n) => usd.format(Math.abs(n) < 0.005 ? 0 : n);
const c2 = (n) => Math.round(n * 100) / 100;
const KINDS = { '': 'Zero-rated', zero: 'Zero-rated', exempt: 'Exempt', reverse: 'Reverse charge' };
const keyOf = (g) => (g.category === 'standard' ? g.rate + '%' : KINDS[g.category]);

// The year's breakdown summed from the stored documents: sent invoices add, credit notes take off.
function expectedYear(biz) {
  const sums = new Map();
  const add = (d, sign) => {
    for (const g of taxGroups(d)) {
      const k = keyOf(g);
      const s = sums.get(k) || { standard: g.category === 'standard', net: 0, tax: 0 };
      s.net += sign * g.net;
      s.tax += sign * g.tax;
      sums.set(k, s);
    }
  };
  for (const d of biz.invoices) if (d.sent) add(d, 1);
  for (const d of biz.credits) add(d, -1);
  return sums;
}

function parseCsv(text) {
  const [head, ...rows] = text.split('\n').map((l) => l.split(','));
  return rows.map((r) => Object.fromEntries(head.map((h, i) => [h, r[i]])));
}

test('the reports and the invoices export show the tax per rate of the stored invoices, net of credit notes', async ({ page }) => {
  const host = await startHost({ files: { 'db.json': dataFile(taxed) } });
  try {
    await open(page, host, '#/reports');
    const biz = host.readJson().businesses[0];
    const sums = expectedYear(biz);
    const taxedRows = [...sums].filter(([, s]) => s.standard);
    const untaxedRows = [...sums].filter(([, s]) => !s.standard);
    // The fixture is what it says: two rates and three kinds of untaxed sales.
    expect(taxedRows.map(([k]) => k).sort()).toEqual(['19%', '7%']);
    expect(untaxedRows.map(([k]) => k).sort()).toEqual(['Exempt', 'Reverse charge', 'Zero-rated']);

    const byRate = page.locator('#taxByRate');
    await expect(byRate.locator('h2')).toHaveText('VAT by rate');
    const rows = await tableRows(page, byRate);
    const want = taxedRows.map(([k, s]) => [k, money(s.net), money(s.tax)]);
    expect(rows.slice(0, -1).sort()).toEqual(want.sort());
    // Highest rate first, and the total is the year's VAT figure.
    expect(rows.map((r) => r[0])).toEqual(['19%', '7%', 'Total']);
    const yearTax = taxedRows.reduce((a, [, s]) => a + s.tax, 0);
    const invoicedTax = biz.invoices.filter((d) => d.sent).reduce((a, d) => a + calc(d).tax, 0) - biz.credits.reduce((a, d) => a + calc(d).tax, 0);
    expect(c2(yearTax)).toBe(c2(invoicedTax));
    expect(rows.at(-1)[2]).toBe(money(yearTax));
    const stats = page.locator('.card.stat');
    await expect(stats.nth(2).locator('.label')).toHaveText('VAT invoiced');
    await expect(stats.nth(2).locator('.value')).toHaveText(money(yearTax));

    const untaxed = await tableRows(page, page.locator('#untaxedSales'));
    expect(untaxed.slice(0, -1)).toEqual(
      ['Zero-rated', 'Exempt', 'Reverse charge'].map((k) => [k, money(sums.get(k).net)]),
    );
    await shoot(page, page.locator('.report-cards').first(), 'reports-tax-by-rate');
    await shoot(page, page.locator('#view'), 'reports');

    // The export: per invoice, drafts too, each rate's net and tax as its breakdown has them.
    const [file] = await Promise.all([page.waitForEvent('download'), page.getByRole('button', { name: 'Export invoices CSV' }).click()]);
    const csvText = fs.readFileSync(await file.path(), 'utf8').replace(/^\uFEFF/, '');
    const head = csvText.split('\n')[0].split(',');
    expect(head.slice(0, 12)).toEqual(['Number', 'Client', 'Date', 'Due date', 'Status', 'Subtotal', 'Discount', 'Tax', 'Shipping', 'Total', 'Paid', 'Balance']);
    expect(head.slice(12)).toEqual(['Net 19%', 'Tax 19%', 'Net 7%', 'Tax 7%', 'Net zero-rated', 'Net exempt', 'Net reverse charge']);
    const exported = parseCsv(csvText);
    expect(exported.map((r) => r.Number)).toEqual(biz.invoices.map((d) => d.number));
    for (const d of biz.invoices) {
      const row = exported.find((r) => r.Number === d.number);
      const groups = new Map(taxGroups(d).map((g) => [keyOf(g), g]));
      for (const [k, g] of groups) {
        if (g.category === 'standard') expect([Number(row['Net ' + k]), Number(row['Tax ' + k])], d.number + ' ' + k).toEqual([g.net, g.tax]);
        else expect(Number(row['Net ' + k.toLowerCase()]), d.number + ' ' + k).toBe(g.net);
      }
      // Every column of a group the invoice does not have is 0.
      const cells = head.slice(12).filter((h) => ![...groups.keys()].some((k) => h.endsWith(' ' + k) || h === 'Net ' + k.toLowerCase()));
      for (const h of cells) expect(Number(row[h]), `${d.number} ${h}`).toBe(0);
    }
  } finally {
    await host.stop();
  }
});
