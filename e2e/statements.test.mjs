// The statement screens against the real host: the statements list's cards, tabs, order and
// row actions; printing all statements of a tab one sheet per client; one client's statement
// with its range controls; the e-mail draft; and a statement address for a client that is gone.
import { test, expect } from '@playwright/test';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { startHost } from './harness.mjs';
import { dataFile, invoice, credit, payment, openAt, tableRows } from './records.mjs';
import { isoDay, toast, stubPrint } from './doc-fixtures.mjs';
import { makeClient } from '../web/tests/factories.mjs';

const today = isoDay();

// Dates around today, so lateness is the same whatever day the test runs.
const business = {
  id: 'b1',
  settings: { business: { name: 'Acme Works' } },
  clients: [
    makeClient({ id: 'c1', name: 'Globex', email: 'hank@globex.test' }),
    makeClient({ id: 'c2', name: 'Initech' }),
    makeClient({ id: 'c3', name: 'Umbrella', email: 'ada@umbrella.test' }),
    makeClient({ id: 'c4', name: 'Soylent', email: 'sol@soylent.test' }),
    makeClient({ id: 'c5', name: 'Hooli', email: 'gavin@hooli.test' }),
    makeClient({ id: 'c6', name: 'Wayne', email: 'bruce@wayne.test' }),
  ],
  invoices: [
    // Globex: 100 one day late and 40 twelve days late.
    invoice('i1', 'INV-0001', 'c1', 100, { date: isoDay(-31), dueDate: isoDay(-1), sent: true }),
    invoice('i2', 'INV-0002', 'c1', 40, { date: isoDay(-42), dueDate: isoDay(-12), sent: true }),
    // Initech: owes 80, nothing late.
    invoice('i3', 'INV-0003', 'c2', 80, { date: isoDay(-5), dueDate: isoDay(25), sent: true }),
    // Umbrella: paid up.
    invoice('i4', 'INV-0004', 'c3', 60, { date: isoDay(-20), dueDate: isoDay(10), sent: true, payments: [payment('p4', 60, { date: isoDay(-3) })] }),
    // Hooli: a draft only, so no activity.
    invoice('i5', 'INV-0005', 'c5', 70, { date: isoDay(-2), dueDate: isoDay(28), sent: false }),
    // Wayne: 500 three days late.
    invoice('i6', 'INV-0006', 'c6', 500, { date: isoDay(-33), dueDate: isoDay(-3), sent: true }),
  ],
  // Soylent: 30 of credit not yet applied.
  credits: [credit('k1', 'CN-0001', 'c4', 30, { date: isoDay(-4) })],
};

function pdfPages(buffer) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'invoicing-pdf-'));
  try {
    const file = path.join(dir, 'doc.pdf');
    fs.writeFileSync(file, buffer);
    return execFileSync('pdftotext', ['-layout', file, '-'], { encoding: 'utf8' }).split('\f').slice(0, -1);
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

function recordMail(page) {
  const links = [];
  page.on('request', (r) => {
    if (r.url().startsWith('mailto:')) links.push(r.url());
  });
  return links;
}

const names = async (page) => (await tableRows(page)).map((r) => r[0]);

test('the statements list: cards, tabs, order, and printing a tab one sheet per client', async ({ page }) => {
  const host = await startHost({ files: { 'db.json': dataFile(business) } });
  try {
    await stubPrint(page);
    await openAt(page, host, '#/statements');
    await expect(page.locator('.stat')).toHaveText([
      /Owed to you\s*\$720\.00\s*3 clients/,
      /Overdue\s*\$640\.00\s*2 clients/,
      /Up to date\s*1\s*of 5 clients with activity/,
    ]);
    await expect(page.locator('.tabs button')).toHaveText([/Balance owing\s*3/, /Overdue\s*2/, /Up to date\s*1/, /All\s*5/]);
    await expect(page.locator('.tabs button.active')).toHaveText(/Balance owing/);

    // Most overdue first, then the largest balance.
    expect(await tableRows(page)).toEqual([
      ['Wayne', 'Overdue', '$500.00', '$500.00', '3 days (INV-0006)', '—', 'PDF Email'],
      ['Globex', 'Overdue', '$140.00', '$140.00', '12 days (INV-0002)', '—', 'PDF Email'],
      ['InitechNo email address', 'Balance due', '$80.00', '$0.00', '—', '—', 'PDF Email'],
    ]);
    await expect(page.locator('#stmtAll')).toHaveText('Download 3 statements (PDF)');

    await page.getByRole('button', { name: /^Up to date/ }).click();
    expect(await tableRows(page)).toEqual([
      ['Umbrella', 'Up to date', '$0.00', '$0.00', '—', expect.stringMatching(/ \$60\.00$/), 'PDF Email'],
    ]);
    await expect(page.locator('#stmtAll')).toHaveText('Download 1 statement (PDF)');

    // A client in credit shows under All only, with a negative balance.
    await page.getByRole('button', { name: /^All/ }).click();
    expect(await names(page)).toEqual(['Wayne', 'Globex', 'InitechNo email address', 'Umbrella', 'Soylent']);
    expect((await tableRows(page))[4].slice(1, 3)).toEqual(['In credit', '-$30.00']);

    // A period that ends before any activity lists nobody.
    await page.getByLabel('Statement period').selectOption('custom');
    await page.getByLabel('To date').fill(isoDay(-100));
    await expect(page.locator('.empty')).toHaveText('No clients here for this period.');
    await expect(page.locator('#stmtAll')).toBeDisabled();
    await expect(page.locator('#stmtAll')).toHaveText('Download 0 statements (PDF)');
    await page.getByLabel('Statement period').selectOption('all');
    await expect(page.getByLabel('To date')).toBeHidden();

    await page.getByRole('button', { name: /^Overdue/ }).click();
    await expect(page.locator('#stmtAll')).toHaveText('Download 2 statements (PDF)');
    await page.locator('#stmtAll').click();
    await expect.poll(() => page.evaluate(() => window.__printed)).toEqual([`Statements - Acme Works - ${today}`]);
    await expect(page.locator('#printArea .doc')).toHaveCount(2);
    await page.emulateMedia({ media: 'print' });
    const pages = pdfPages(await page.pdf({ format: 'A4', printBackground: true }));
    expect(pages).toHaveLength(2);
    expect(pages[0]).toContain('Wayne');
    expect(pages[0]).toContain('INV-0006');
    expect(pages[0]).not.toContain('Globex');
    expect(pages[1]).toContain('Globex');
    expect(pages[1]).toContain('INV-0002');
    await page.emulateMedia({ media: 'screen' });

    // A row's own button prints that row only and stays on the list; the row opens the statement.
    await page.getByRole('row', { name: /Globex/ }).getByRole('button', { name: 'PDF' }).click();
    await expect.poll(() => page.evaluate(() => window.__printed.at(-1))).toBe(`Statement - Globex - ${today}`);
    await expect(page).toHaveURL(/#\/statements$/);
    await page.getByRole('row', { name: /Wayne/ }).getByRole('cell').first().click();
    await expect(page).toHaveURL(/#\/clients\/c6\/statement$/);
    await expect(page.locator('#stmtWell .party')).toContainText('Wayne');
  } finally {
    await host.stop();
  }
});

test('a client in credit, and the range controls of one statement', async ({ page }) => {
  const host = await startHost({ files: { 'db.json': dataFile({ ...business, settings: { ...business.settings, paymentInstructions: 'Pay by bank' } }) } });
  try {
    await stubPrint(page);
    await openAt(page, host, '#/clients/c4/statement');
    const doc = page.locator('#stmtWell .doc');
    await expect(doc.locator('.acct-status')).toHaveText('In credit');
    await expect(doc.locator('.acct-box')).toContainText('($30.00)');
    await expect(doc.locator('.acct-box > div').nth(1)).toHaveText(/Amount due\s*\$0\.00/);
    await expect(doc.locator('.doc-totals')).toHaveText(/Amount due\s*-\$30\.00/);
    await expect(doc.locator('table.doc-meta')).toContainText('-$30.00');
    await expect(doc.locator('table.ageing')).toContainText('Unapplied credit');
    await expect(doc).not.toContainText('Payment instructions');

    // Custom dates after the credit note: it moves into the opening balance.
    await expect(page.getByLabel('From date')).toBeHidden();
    await page.getByLabel('Statement period').selectOption('custom');
    await expect(page.getByLabel('From date')).toBeVisible();
    await expect(page.getByLabel('To date')).toHaveValue(today);
    await page.getByLabel('From date').fill(isoDay(-1));
    await expect(doc.locator('.stmt-activity tbody tr')).toHaveText([/Opening balance\s*-\$30\.00/, 'No activity in this period.']);

    // The range holds on the list too.
    await page.getByRole('link', { name: '← Statements' }).click();
    await expect(page.getByLabel('Statement period')).toHaveValue('custom');
    await expect(page.getByLabel('From date')).toHaveValue(isoDay(-1));

    await page.goto(host.url + '#/clients/c4/statement');
    await page.getByRole('button', { name: 'Download PDF / Print' }).click();
    await expect.poll(() => page.evaluate(() => window.__printed)).toEqual([`Statement - Soylent - ${today}`]);

    // A range typed backwards is read forwards, and both fields say so: the credit note of four
    // days ago is in the period.
    await page.getByLabel('To date').fill(isoDay(-10));
    await expect(page.getByLabel('From date')).toHaveValue(isoDay(-10));
    await expect(page.getByLabel('To date')).toHaveValue(isoDay(-1));
    await expect(doc.locator('.stmt-activity tbody tr')).toHaveText([/Opening balance\s*\$0\.00/, /CN-0001/]);
  } finally {
    await host.stop();
  }
});

test('the e-mail draft lists outstanding invoices with singular and plural days', async ({ page }) => {
  const host = await startHost({ files: { 'db.json': dataFile(business) } });
  try {
    const links = recordMail(page);
    await openAt(page, host, '#/clients/c1/statement');
    await page.getByRole('button', { name: 'Email' }).click();
    await expect.poll(() => links.length).toBe(1);
    const url = new URL(links[0]);
    expect(decodeURIComponent(url.pathname)).toBe('hank@globex.test');
    const subject = decodeURIComponent(links[0].match(/subject=([^&]*)/)[1]);
    const body = decodeURIComponent(links[0].match(/body=(.*)$/)[1]);
    expect(subject).toBe('Statement of account from Acme Works');
    expect(body).toContain('Account status: Overdue — $140.00 past due, oldest 12 days\nBalance due: $140.00\n');
    expect(body).toContain(
      '\nOutstanding invoices:\n' +
        `- INV-0002 (due ${await fdate(page, isoDay(-12))}, 12 days overdue): $40.00\n` +
        `- INV-0001 (due ${await fdate(page, isoDay(-1))}, 1 day overdue): $100.00\n`,
    );
    await expect(toast(page)).toHaveText('Email drafted — download the statement PDF and attach it before sending');
    await expect(page).toHaveURL(/#\/clients\/c1\/statement$/);

    // From the list, for a client without an address: the draft still opens, to nobody.
    await page.goto(host.url + '#/statements');
    await page.evaluate(() => {
      window.__toasts = [];
      const el = document.getElementById('toast');
      new MutationObserver(() => window.__toasts.push(el.textContent)).observe(el, { childList: true, characterData: true, subtree: true });
    });
    await page.getByRole('row', { name: /Initech/ }).getByRole('button', { name: 'Email' }).click();
    await expect.poll(() => links.length).toBe(2);
    await expect
      .poll(() => page.evaluate(() => window.__toasts))
      .toEqual([
        'Initech has no email address — add one on the client page',
        'Email drafted — download the statement PDF and attach it before sending',
      ]);
    expect(links[1]).toMatch(/^mailto:\?subject=/);
    expect(decodeURIComponent(links[1])).toContain('Account status: Balance due, nothing overdue');
    await expect(page).toHaveURL(/#\/statements$/);
  } finally {
    await host.stop();
  }
});

test('a statement address for a client that does not exist goes back to the clients list', async ({ page }) => {
  const host = await startHost({ files: { 'db.json': dataFile(business) } });
  try {
    await openAt(page, host, '#/statements');
    await page.evaluate(() => {
      location.hash = '#/clients/nobody/statement';
    });
    await expect(page).toHaveURL(/#\/clients$/);
    await expect(page.locator('h1')).toHaveText('Clients');
    // The address was replaced, so Back leads to the list the user came from.
    await page.goBack();
    await expect(page).toHaveURL(/#\/statements$/);
    await expect(page.locator('h1')).toHaveText('Statements');
  } finally {
    await host.stop();
  }
});

// A date as the page shows it, through its own formatter.
function fdate(page, day) {
  return page.evaluate(async (d) => (await import('/js/foundation/display.js')).fdate(d), day);
}

// A logo as the settings screen stores one: a picture as a data address.
const LOGO = 'data:image/png;base64,' + fs.readFileSync(new URL('../web/icon.png', import.meta.url)).toString('base64');

test('a short statement with a logo prints on one A4 sheet', async ({ page }) => {
  const withLogo = {
    ...business,
    settings: { ...business.settings, logo: LOGO, paymentInstructions: 'Bank transfer to DE89 3704 0044 0532 0130 00\nReference: your invoice number' },
    invoices: [
      ...business.invoices,
      invoice('i7', 'INV-0007', 'c1', 25, { date: isoDay(-8), dueDate: isoDay(22), sent: true, payments: [payment('p7', 10, { date: isoDay(-2) })] }),
    ],
  };
  const host = await startHost({ files: { 'db.json': dataFile(withLogo) } });
  try {
    await stubPrint(page);
    await openAt(page, host, '#/clients/c1/statement');
    await page.getByRole('button', { name: 'Download PDF / Print' }).click();
    await expect(page.locator('#printArea .doc')).toHaveCount(1);
    await page.emulateMedia({ media: 'print' });
    const pages = pdfPages(await page.pdf({ format: 'A4', printBackground: true }));
    expect(pages).toHaveLength(1);
    expect(pages[0]).toContain('Amount due');
    expect(pages[0]).toMatch(/Not yet due\s+1–30 days/i);
  } finally {
    await host.stop();
  }
});
