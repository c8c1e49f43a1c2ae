// Lines taxed at rates of their own and untaxed lines of a named kind, against the real host:
// the editor's per-group figures, the document view's breakdown and the printed PDF's agree to
// the cent; a rate outside 0–100 % is refused at its field; a reverse-charge client's documents
// carry no tax and say why.
import { test, expect } from '@playwright/test';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { startHost } from './harness.mjs';
import { dataFile, open, saved, toast, stubPrint } from './doc-fixtures.mjs';
import { makeClient, makeItem } from '../web/tests/factories.mjs';

const REASON = 'Medical care, exempt under Article 132(1)(c) of Directive 2006/112/EC';

const settings = {
  currency: 'EUR',
  locale: 'en-IE',
  taxLabel: 'VAT',
  taxRate: 19,
  taxRates: [7, 19],
  untaxedCategory: 'zero',
  exemptReason: REASON,
};

const items = [
  makeItem({ id: 'it1', name: 'Printed guide', rate: 40, taxRate: 7 }),
  makeItem({ id: 'it2', name: 'Medical report', rate: 300, taxable: false, taxCategory: 'exempt' }),
];

const rows = (page) => page.locator('#edLines tr');
const saveButton = (page) => page.getByRole('button', { name: 'Save', exact: true }).first();

// The PDF's text through poppler's pdftotext, its runs of blanks squeezed.
function pdfText(buffer) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'invoicing-pdf-'));
  try {
    const file = path.join(dir, 'doc.pdf');
    fs.writeFileSync(file, buffer);
    return execFileSync('pdftotext', ['-layout', file, '-'], { encoding: 'utf8' }).replace(/[ \t]+/g, ' ');
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

// [name, net, tax] of each group as a text shows them: "19% €950.00 €180.50" or, in the
// editor, "VAT 19% on €950.00 €180.50".
const GROUP = /(\d+%|Exempt|Zero-rated)(?: on)? (€[\d,]+\.\d\d) (€[\d,]+\.\d\d)/g;
const groupsIn = (s) => [...s.matchAll(GROUP)].map((m) => [m[1], m[2], m[3]]);

// 1,000 at 19 %, 5 x 40 at 7 %, 300 exempt, 5 % off: the discount is shared 50 / 10 / 15.
const WANT = [
  ['19%', '€950.00', '€180.50'],
  ['7%', '€190.00', '€13.30'],
  ['Exempt', '€285.00', '€0.00'],
];

test('lines at 7 % and 19 % and an exempt one: the editor, the view and the PDF give one breakdown', async ({ page }) => {
  const host = await startHost({ files: { 'db.json': dataFile({ settings, items }) } });
  try {
    await open(page, host, '#/invoices/new/c1');
    const first = rows(page).nth(0);
    await first.getByLabel('Item').fill('Consulting');
    await first.getByLabel('Qty').fill('10');
    await first.getByLabel('Rate').fill('100');
    const ownRate = first.getByLabel('VAT %');
    await expect(ownRate).toHaveAttribute('placeholder', '19');
    await expect(page.locator('#edRates option')).toHaveCount(2);

    // Saved items bring their own rate and category.
    await page.getByRole('button', { name: '+ Add line' }).click();
    await page.locator('ul.suggest li', { hasText: 'Printed guide' }).click();
    await rows(page).nth(1).getByLabel('Qty').fill('5');
    await expect(rows(page).nth(1).getByLabel('VAT %')).toHaveValue('7');
    await page.getByRole('button', { name: '+ Add line' }).click();
    await page.locator('ul.suggest li', { hasText: 'Medical report' }).click();
    await expect(rows(page).nth(2).getByLabel('Taxable')).not.toBeChecked();
    await expect(rows(page).nth(2).getByLabel('VAT category')).toHaveValue('exempt');
    await page.getByLabel('Discount', { exact: true }).fill('5');

    const groups = page.locator('#tGroups .t-group');
    await expect(groups).toHaveCount(3);
    // Each editor line is "VAT 19% on €950.00" beside its tax, an exempt one's reason under its name.
    const editorGroups = await groups.evaluateAll((divs) =>
      divs.map((d) => [d.firstElementChild.firstChild.textContent, d.lastElementChild.textContent].join(' ')),
    );
    expect(groupsIn(editorGroups.join('\n'))).toEqual(WANT);
    await expect(groups.nth(2)).toContainText(REASON);
    await expect(page.locator('#tTax')).toHaveText('€193.80');
    await expect(page.locator('#tTotal')).toHaveText('€1,618.80');

    // A rate above 100 % is refused at its field and keeps the last good one out of the sums.
    await ownRate.fill('150');
    await expect(ownRate).toHaveAttribute('aria-invalid', 'true');
    expect(await ownRate.evaluate((el) => el.validationMessage)).toBe('150% is not a rate — a rate is from 0% to 100%');
    await expect(page.locator('#tTotal')).toHaveText('€1,618.80');
    await saveButton(page).click();
    await expect(toast(page)).toHaveText('Correct the rate before saving — a rate is from 0 to 100 %');
    await expect(ownRate).toBeFocused();
    await ownRate.fill('');
    await expect(ownRate).not.toHaveAttribute('aria-invalid', 'true');

    await saveButton(page).click();
    await expect(toast(page)).toHaveText('Saved');
    const inv = (await saved(page, host)).invoices[0];
    expect(inv.items.map((l) => [l.name, l.taxable, l.taxRate, l.taxCategory])).toEqual([
      ['Consulting', true, undefined, undefined],
      ['Printed guide', true, 7, undefined],
      ['Medical report', false, undefined, 'exempt'],
    ]);
    expect('taxRate' in inv.items[0]).toBe(false);

    // The view: the breakdown beside the totals, and each line's rate in the line table.
    const face = page.locator('#view .doc');
    const viewGroups = await face.locator('table.doc-taxes tbody tr:not(.why)').evaluateAll((trs) =>
      trs.map((tr) => [...tr.cells].map((td) => td.textContent).join(' ')),
    );
    expect(groupsIn(viewGroups.join('\n'))).toEqual(WANT);
    await expect(face.locator('table.doc-taxes tr.why')).toHaveText(REASON);
    await expect(face.locator('table.doc-items tbody tr td:nth-child(4)')).toHaveText(['19%', '7%', 'Exempt']);
    await expect(face.locator('.doc-totals')).toContainText('VAT€193.80');

    // The printed PDF.
    await stubPrint(page);
    await page.reload();
    await expect(page.locator('#saveState')).toHaveText('All changes saved');
    await page.getByRole('button', { name: 'Download PDF / Print' }).click();
    await expect.poll(() => page.evaluate(() => window.__printed.length)).toBe(1);
    await page.emulateMedia({ media: 'print' });
    const printed = pdfText(await page.pdf({ format: 'A4', printBackground: true }));
    expect(groupsIn(printed)).toEqual(WANT);
    expect(printed.replace(/\s+/g, ' ')).toContain('Exempt €285.00 €0.00');
    expect(printed).toContain('Medical care, exempt under Article');
    expect(printed).toContain('Total €1,618.80');
  } finally {
    await host.stop();
  }
});

test('unticking "Taxable" offers the untaxed categories in place of the rate, the business\'s first', async ({ page }) => {
  const host = await startHost({ files: { 'db.json': dataFile({ settings }) } });
  try {
    await open(page, host, '#/invoices/new/c1');
    const line = rows(page).nth(0);
    await line.getByLabel('Item').fill('Parcel');
    await line.getByLabel('Rate').fill('100');
    await line.getByLabel('Taxable').uncheck();
    await expect(line.getByLabel('VAT %')).toHaveCount(0);
    const category = line.getByLabel('VAT category');
    await expect(category.locator('option:checked')).toHaveText('Zero-rated');
    await expect(page.locator('#tGroups .t-group')).toHaveText(['Zero-rated on €100.00€0.00']);
    await category.selectOption({ label: 'Out of scope' });
    await expect(page.locator('#tGroups .t-group')).toHaveText(['Outside the scope of VAT on €100.00€0.00']);

    await saveButton(page).click();
    await expect(toast(page)).toHaveText('Saved');
    const stored = (await saved(page, host)).invoices[0].items[0];
    expect(stored).toMatchObject({ taxable: false, taxCategory: 'outside' });
    await expect(page.locator('#view .doc table.doc-taxes tbody tr')).toHaveText(['Outside the scope of VAT€100.00€0.00']);
  } finally {
    await host.stop();
  }
});

test('a reverse-charge client: the document follows the client, carries no tax and says why', async ({ page }) => {
  const clients = [
    makeClient({ id: 'c1', name: 'Globex Ltd' }),
    makeClient({ id: 'c2', name: 'Müller GmbH', taxId: 'DE123456789', reverseCharge: true }),
  ];
  const host = await startHost({ files: { 'db.json': dataFile({ settings, clients }) } });
  try {
    await open(page, host, '#/invoices/new/c2');
    const note = page.locator('#edReverse');
    await expect(note).toHaveText('Reverse charge: the customer accounts for the VAT');
    await rows(page).nth(0).getByLabel('Item').fill('Consulting');
    await rows(page).nth(0).getByLabel('Rate').fill('1000');
    await expect(page.locator('#tTax')).toHaveText('€0.00');
    await expect(page.locator('#tTotal')).toHaveText('€1,000.00');

    const client = page.getByRole('combobox', { name: /^Client/ });
    await client.selectOption({ label: 'Globex Ltd' });
    await expect(note).toBeHidden();
    await expect(page.locator('#tTotal')).toHaveText('€1,190.00');
    await client.selectOption({ label: 'Müller GmbH' });
    await expect(note).toBeVisible();
    await expect(page.locator('#tTotal')).toHaveText('€1,000.00');

    await saveButton(page).click();
    await expect(toast(page)).toHaveText('Saved');
    expect((await saved(page, host)).invoices[0].reverseCharge).toBe(true);
    const face = page.locator('#view .doc');
    await expect(face.locator('.doc-taxnote')).toHaveText(
      'Reverse charge: VAT to be accounted for by the recipient (Article 196, Council Directive 2006/112/EC)' +
        'Customer VAT number: DE123456789',
    );
    await expect(face.locator('table.doc-taxes tbody tr')).toHaveText(['Reverse charge€1,000.00€0.00']);
  } finally {
    await host.stop();
  }
});
