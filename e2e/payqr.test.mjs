// The payment QR code read back by a real decoder: invoices printed to PDF, the page turned into
// an image, and zbarimg's bytes compared with the transfer each invoice asks for.
import { test, expect } from '@playwright/test';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { startHost, editInPage } from './harness.mjs';
import { dataFile, invoice, estimate, line, open, stubPrint } from './doc-fixtures.mjs';
import { makePayment } from '../web/tests/factories.mjs';

const IBAN = 'DE89370400440532013000';
const SHOTS = path.join('test-results', 'payqr');

// What the printed page's code holds, as bytes, or null when it holds none.
function decodedFromPdf(pdf, keep) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'invoicing-qr-'));
  try {
    fs.writeFileSync(path.join(dir, 'doc.pdf'), pdf);
    execFileSync('pdftoppm', ['-r', '150', '-png', '-singlefile', path.join(dir, 'doc.pdf'), path.join(dir, 'page')]);
    if (keep) fs.copyFileSync(path.join(dir, 'page.png'), keep);
    try {
      return execFileSync('zbarimg', ['-q', '--raw', '-Sbinary', path.join(dir, 'page.png')], { stdio: ['ignore', 'pipe', 'ignore'] });
    } catch (err) {
      // zbarimg answers 4 when the image holds no code.
      if (err.status === 4) return null;
      throw err;
    }
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

async function printed(page, host, hash, keep) {
  await open(page, host, hash);
  await page.getByRole('button', { name: 'Download PDF / Print' }).click();
  await expect(page.locator('#printArea .doc')).toHaveCount(1);
  await page.emulateMedia({ media: 'print' });
  const pdf = await page.pdf({ format: 'A4', printBackground: true });
  await page.emulateMedia({ media: 'screen' });
  return decodedFromPdf(pdf, keep);
}

const payload = (name, amount, reference, { bic = '', rf = '' } = {}) =>
  ['BCD', '002', '1', 'SCT', bic, name, IBAN, 'EUR' + amount, '', rf, reference].join('\n').replace(/\n+$/, '');

// [business name, its settings, invoice number, lines [qty, rate], paid, expected payload]
const CASES = [
  ['Müller & Söhne GmbH', {}, 'INV-0001', [[1, 100]], 0, payload('Müller & Söhne GmbH', '100.00', 'INV-0001')],
  ['Łódź Studio Sp. z o.o.', {}, 'R-2026/17', [[3, 33.33]], 0, payload('Łódź Studio Sp. z o.o.', '99.99', 'R-2026/17')],
  ['Café Nord', { bic: 'COBADEFFXXX' }, 'INV-0003', [[1, 0.01]], 0, payload('Café Nord', '0.01', 'INV-0003', { bic: 'COBADEFFXXX' })],
  ['Ørsted Design ApS', {}, 'INV-0004', [[1, 999999999.99]], 0, payload('Ørsted Design ApS', '999999999.99', 'INV-0004')],
  ['Αθηνά Σύμβουλοι', {}, 'INV-0005', [[2, 250]], 120.5, payload('Αθηνά Σύμβουλοι', '379.50', 'INV-0005')],
  ['S'.repeat(80), {}, 'INV-0006', [[1, 42]], 0, payload('S'.repeat(70), '42.00', 'INV-0006')],
  ['Rechtsanwälte Weiß', { paymentReference: 'rf' }, 'INV-0007', [[1, 1500]], 0,
    payload('Rechtsanwälte Weiß', '1500.00', '', { rf: 'RF72INV0007' })],
  ['Zoë & Co', {}, 'X'.repeat(35), [[4, 12.5]], 0, payload('Zoë & Co', '50.00', 'X'.repeat(35))],
  ['Škoda Služby', {}, 'INV-0009', [[1, 1234.56]], 1000, payload('Škoda Služby', '234.56', 'INV-0009')],
  ['北京咨询', {}, 'INV-0010', [[7, 7.77]], 0, payload('北京咨询', '54.39', 'INV-0010')],
];

test('ten printed invoices carry codes a decoder reads as exactly the transfer each asks for', async ({ page }) => {
  const invoices = CASES.map(([, , number, lines, paid], i) =>
    invoice({
      id: 'i' + i,
      number,
      sent: true,
      items: lines.map(([qty, rate], k) => line('Work ' + k, qty, rate)),
      payments: paid ? [makePayment({ id: 'p' + i, amount: paid })] : [],
    }),
  );
  const host = await startHost({ files: { 'db.json': dataFile({ settings: { currency: 'EUR', locale: 'de-DE', iban: IBAN }, invoices }) } });
  try {
    await stubPrint(page);
    fs.mkdirSync(SHOTS, { recursive: true });
    for (let i = 0; i < CASES.length; i++) {
      const [name, settings, number, , , want] = CASES[i];
      await open(page, host, '#/invoices');
      await editInPage(page, (db, [n, s]) => {
        db.settings.business.name = n;
        delete db.settings.bic;
        delete db.settings.paymentReference;
        Object.assign(db.settings, s);
      }, [name, settings]);
      const got = await printed(page, host, '#/invoices/i' + i, i === 0 ? path.join(SHOTS, 'printed-150dpi.png') : null);
      expect(got, `${number}: a code`).not.toBeNull();
      expect(got.toString('utf8'), number).toBe(want);
      expect(Buffer.compare(got, Buffer.from(want, 'utf8')), `${number}: the same bytes`).toBe(0);
      if (i === 0) {
        await page.setViewportSize({ width: 1280, height: 900 });
        await page.locator('#view').screenshot({ path: path.join(SHOTS, 'view-1280.png') });
        await expect(page.locator('#view figure.doc-pay figcaption')).toHaveText(/Scan to pay\s*100,00\s€/);
      }
    }
  } finally {
    await host.stop();
  }
});

test('no code on an invoice in another currency, a paid one, an estimate, or without an IBAN', async ({ page }) => {
  const unpaid = invoice({ id: 'i1', items: [line('Work', 1, 100)] });
  const paid = invoice({ id: 'i2', number: 'INV-0002', items: [line('Work', 1, 100)], payments: [makePayment({ id: 'p', amount: 100 })] });
  const est = estimate({ id: 'e1', items: [line('Work', 1, 100)] });
  const rows = [
    // [what, settings, hash]
    ['in US dollars', { currency: 'USD', iban: IBAN }, '#/invoices/i1'],
    ['in Swiss francs', { currency: 'CHF', iban: IBAN }, '#/invoices/i1'],
    ['paid', { currency: 'EUR', iban: IBAN }, '#/invoices/i2'],
    ['an estimate', { currency: 'EUR', iban: IBAN }, '#/estimates/e1'],
    ['without an IBAN', { currency: 'EUR' }, '#/invoices/i1'],
    ['switched off', { currency: 'EUR', iban: IBAN, paymentQr: false }, '#/invoices/i1'],
  ];
  for (const [what, settings, hash] of rows) {
    const host = await startHost({ files: { 'db.json': dataFile({ settings, invoices: [unpaid, paid], estimates: [est] }) } });
    try {
      await stubPrint(page);
      expect(await printed(page, host, hash), what).toBeNull();
      await expect(page.locator('figure.doc-pay'), what).toHaveCount(0);
    } finally {
      await host.stop();
    }
  }
});

test('the IBAN is checked as it is typed, with the reason at the field, and only a right one is kept', async ({ page }) => {
  const host = await startHost({ files: { 'db.json': dataFile({ settings: { currency: 'EUR' } }) } });
  try {
    await open(page, host, '#/settings');
    const iban = page.getByLabel('IBAN', { exact: true });
    const why = page.locator('#set-iban-why');
    for (const [typed, reason] of [
      ['DE89 3704 0044 0532 0130 01', 'The check digits do not match: a character may be mistyped.'],
      ['DE89 3704 0044', 'An IBAN from DE has 22 characters; this one has 12.'],
      ['ZZ12', 'ZZ is not a country that issues IBANs.'],
    ]) {
      await iban.fill(typed);
      await expect(why).toHaveText(reason);
      await expect(iban).toHaveAttribute('aria-invalid', 'true');
    }
    await iban.fill('de89 3704 0044 0532 0130 00');
    await expect(why).toHaveText('');
    await expect(page.locator('#saveState')).toHaveText('All changes saved');
    expect(host.readJson().businesses[0].settings.iban).toBe(IBAN);
    await page.getByLabel('BIC (optional)').fill('COBADE');
    await expect(page.locator('#set-bic-why')).toContainText('8 or 11 characters');
    fs.mkdirSync(SHOTS, { recursive: true });
    for (const width of [1280, 390]) {
      await page.setViewportSize({ width, height: 900 });
      await page.locator('.settings-card', { hasText: 'Getting paid' }).screenshot({ path: path.join(SHOTS, `settings-${width}.png`) });
    }
  } finally {
    await host.stop();
  }
});
