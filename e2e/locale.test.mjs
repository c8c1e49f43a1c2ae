// The business's number format against the real host, in a locale that writes a decimal point
// and one that writes a decimal comma: quantities on the document, counts that agree with their
// nouns, and the spreadsheet exports read back from the files the browser downloads.
import fs from 'node:fs';
import { test, expect } from '@playwright/test';
import { startHost } from './harness.mjs';
import { dataFile, invoice, payment, openAt } from './records.mjs';
import { isoDay } from './doc-fixtures.mjs';
import { makeClient, makeLine } from '../web/tests/factories.mjs';

const T = isoDay();

// One invoice of 2.5 × 493.80 = 1,234.50, overpaid by 65.75, for a client whose name holds both
// cell separators; a second client whose name reads as a formula has no activity.
function business(locale) {
  return {
    id: 'b1',
    settings: { business: { name: 'Laden' }, locale, currency: 'EUR' },
    clients: [makeClient({ id: 'c1', name: 'Müller; Söhne, GmbH' }), makeClient({ id: 'c2', name: '=2+3' })],
    invoices: [
      invoice('i1', 'RE-0001', 'c1', 0, {
        date: T,
        dueDate: isoDay(30),
        items: [makeLine({ id: 'l1', name: 'Beratung', qty: 2.5, rate: 493.8, taxable: false })],
        payments: [payment('p1', 1300.25, { date: T, method: 'Bank transfer', note: '-refund' })],
      }),
    ],
  };
}

const LOCALES = [
  // [locale, cell separator, decimal mark, quantity shown]
  ['en-US', ',', '.', '2.5'],
  ['de-DE', ';', ',', '2,5'],
];

// Cells of CSV text: quoted cells may hold the separator, quotes (doubled) and line breaks.
function parseCsv(text, sep) {
  const rows = [];
  let row = [];
  let cell = '';
  let quoted = false;
  for (let i = 0; i < text.length; i++) {
    const c = text[i];
    if (quoted) {
      if (c !== '"') cell += c;
      else if (text[i + 1] === '"') cell += text[++i];
      else quoted = false;
    } else if (c === '"') quoted = true;
    else if (c === sep) {
      row.push(cell);
      cell = '';
    } else if (c === '\n') {
      rows.push([...row, cell]);
      row = [];
      cell = '';
    } else cell += c;
  }
  rows.push([...row, cell]);
  return rows;
}

// The downloaded file as bytes must start with the UTF-8 byte-order mark; its rows as records
// keyed by the header.
async function download(page, click, sep) {
  const [file] = await Promise.all([page.waitForEvent('download'), click()]);
  const bytes = fs.readFileSync(await file.path());
  expect([...bytes.subarray(0, 3)]).toEqual([0xef, 0xbb, 0xbf]);
  const [head, ...rows] = parseCsv(bytes.subarray(3).toString('utf8'), sep);
  for (const r of rows) expect(r).toHaveLength(head.length);
  return { head, rows: rows.map((r) => Object.fromEntries(head.map((h, i) => [h, r[i]]))) };
}

for (const [locale, sep, dec, qty] of LOCALES) {
  test.describe(locale, () => {
    let host;
    test.beforeEach(async () => {
      host = await startHost({ files: { 'db.json': dataFile(business(locale)) } });
    });
    test.afterEach(async () => {
      await host.stop();
    });

    test('the quantity is in the business number format; counts of one are singular', async ({ page }) => {
      await openAt(page, host, '#/invoices/i1');
      await expect(page.locator('#view .doc td[data-label="Qty"]')).toHaveText([qty]);

      await openAt(page, host, '#/reports');
      const subs = page.locator('.card.stat .sub');
      await expect(subs.nth(0)).toHaveText('1 invoice (excl. drafts)');
      await expect(subs.nth(1)).toHaveText('1 payment');

      await openAt(page, host, '#/statements');
      await expect(page.locator('.stat').nth(2)).toHaveText(/Up to date\s*0\s*of 1 client with activity/);
    });

    test(`the exports are ${sep === ';' ? 'semicolon' : 'comma'}-separated with the decimal ${dec === ',' ? 'comma' : 'point'}`, async ({ page }) => {
      await openAt(page, host, '#/reports');
      const n = (text) => text.replace('.', dec);

      const invoices = await download(page, () => page.getByRole('button', { name: 'Export invoices CSV' }).click(), sep);
      expect(invoices.rows).toHaveLength(1);
      const inv = invoices.rows[0];
      expect([inv.Number, inv.Client, inv.Date]).toEqual(['RE-0001', 'Müller; Söhne, GmbH', T]);
      expect([inv.Subtotal, inv.Total, inv.Paid, inv.Balance]).toEqual([n('1234.5'), n('1234.5'), n('1300.25'), n('-65.75')]);

      const payments = await download(page, () => page.getByRole('button', { name: 'Export payments CSV' }).click(), sep);
      expect(payments.rows).toEqual([
        { Date: T, Invoice: 'RE-0001', Client: 'Müller; Söhne, GmbH', Amount: n('1300.25'), Method: 'Bank transfer', Note: "'-refund" },
      ]);

      await openAt(page, host, '#/settings');
      const clients = await download(page, () => page.getByRole('button', { name: 'Export clients (.csv)' }).click(), sep);
      expect(clients.rows.map((r) => [r.Business, r.Name])).toEqual([
        ['Laden', 'Müller; Söhne, GmbH'],
        ['Laden', "'=2+3"],
      ]);
    });
  });
}
