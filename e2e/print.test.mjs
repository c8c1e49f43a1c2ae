// Printing and e-mail against the real host. Printing: the print area holds the document, the
// window title names it while the print runs, and a PDF of the printed page holds one sheet
// per document with its text. E-mail: the page navigates to the exact mailto: address.
import { test, expect } from '@playwright/test';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { startHost } from './harness.mjs';
import { dataFile, invoice, estimate, line, open, saved, toast, isoDay, stubPrint } from './doc-fixtures.mjs';

// The worked example: 2 x 50 taxable, 1 x 100 not, 10 % off, 15 % tax, 20 shipping.
const worked = invoice({
  items: [line('Design', 2, 50, true, 'Logo and colours'), line('Hosting', 1, 100, false)],
  discountValue: 10,
  taxRate: 15,
  shipping: 20,
});

// The text of each page of a PDF, through poppler's pdftotext (pages end with a form feed).
function pdfPages(buffer) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'invoicing-pdf-'));
  try {
    const file = path.join(dir, 'doc.pdf');
    fs.writeFileSync(file, buffer);
    const text = execFileSync('pdftotext', ['-layout', file, '-'], { encoding: 'utf8' });
    return text.split('\f').slice(0, -1);
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

test('"Download PDF / Print" prints the document on one sheet under its own title', async ({ page }) => {
  const host = await startHost({ files: { 'db.json': dataFile({ invoices: [worked] }) } });
  try {
    await stubPrint(page);
    await open(page, host, '#/invoices/i1');
    await page.getByRole('button', { name: 'Download PDF / Print' }).click();
    await expect.poll(() => page.evaluate(() => window.__printed)).toEqual(['Invoice INV-0001 - Globex Ltd']);
    expect(await page.title()).toBe('Brisquel Invoicing');
    await expect(page.locator('#printArea .doc')).toHaveCount(1);

    await page.emulateMedia({ media: 'print' });
    await expect(page.locator('.shell')).toBeHidden();
    await expect(page.locator('#printArea')).toBeVisible();
    for (const format of ['A4', 'Letter']) {
      const pages = pdfPages(await page.pdf({ format, printBackground: true }));
      expect(pages, format).toHaveLength(1);
      const text = pages[0].replace(/[ \t]+/g, ' ');
      for (const want of [
        'Acme Works',
        'INVOICE',
        'INV-0001',
        'Globex Ltd',
        'Design',
        'Logo and colours',
        'Hosting',
        'Subtotal $200.00',
        'Discount (10%) -$20.00',
        'Tax (15%) $13.50',
        'Shipping $20.00',
        'Total $213.50',
      ]) {
        expect(text, `${format}: ${want}`).toContain(want);
      }
    }
  } finally {
    await host.stop();
  }
});

test('documents printed together start a sheet each', async ({ page }) => {
  const second = invoice({ id: 'i2', number: 'INV-0002', items: [line('Support', 3, 40)] });
  const host = await startHost({ files: { 'db.json': dataFile({ invoices: [worked, second] }) } });
  try {
    await stubPrint(page);
    await open(page, host, '#/invoices');
    await page.evaluate(async () => {
      const { state } = await import('/js/foundation/state.js');
      const { printHTML, renderDocHTML } = await import('/js/screens/documents/print.js');
      printHTML(state.db.invoices.map((d) => String(renderDocHTML(d))).join(''), 'Two invoices');
    });
    await expect.poll(() => page.evaluate(() => window.__printed)).toEqual(['Two invoices']);
    await page.emulateMedia({ media: 'print' });
    const pages = pdfPages(await page.pdf({ format: 'A4', printBackground: true }));
    expect(pages).toHaveLength(2);
    expect(pages[0]).toContain('INV-0001');
    expect(pages[0]).not.toContain('INV-0002');
    expect(pages[1]).toContain('INV-0002');
    expect(pages[1]).toContain('Support');
  } finally {
    await host.stop();
  }
});

const templates = {
  emailSubject: 'Invoice {number} from {business}',
  emailBody: 'Hi {client},\n\nHere is {doctype} {number} for {total}, due {due}.\n\n{Thanks}',
  reminderSubject: 'Reminder: {number}',
  reminderBody: '{balance} is overdue since {due}.',
};

// The mailto: addresses the page navigates to; the browser would hand them to the mail program.
function recordMail(page) {
  const links = [];
  page.on('request', (r) => {
    if (r.url().startsWith('mailto:')) links.push(r.url());
  });
  return links;
}

test('"Email" drafts the exact mailto: link and marks the invoice sent', async ({ page }) => {
  const unsent = invoice({ sent: false, dueDate: '2024-03-31', payments: [] });
  const host = await startHost({ files: { 'db.json': dataFile({ invoices: [unsent], settings: templates }) } });
  try {
    const links = recordMail(page);
    await open(page, host, '#/invoices/i1');
    await expect(page.locator('.side .badge').first()).toHaveText('Draft');
    await page.getByRole('button', { name: 'Email' }).click();
    await expect.poll(() => links).toEqual([
      'mailto:hank%40globex.test?subject=Invoice%20INV-0001%20from%20Acme%20Works' +
        '&body=Hi%20Hank%20Scorpio%2C%0A%0AHere%20is%20invoice%20INV-0001%20for%20%24100.00%2C%20due%20Mar%2031%2C%202024.%0A%0A%7BThanks%7D',
    ]);
    await expect(toast(page)).toHaveText('Email drafted — use “Download PDF” and attach it before sending');
    await expect(page.locator('.side .badge').first()).toHaveText('Overdue');
    await expect(page).toHaveURL(/#\/invoices\/i1$/);
    const biz = await saved(page, host);
    expect(biz.invoices[0]).toMatchObject({ sent: true, sentAt: isoDay() });

    // The reminder takes its own templates; sending again keeps the first sent date.
    await page.getByRole('button', { name: 'Send reminder' }).click();
    await expect
      .poll(() => links[1])
      .toBe('mailto:hank%40globex.test?subject=Reminder%3A%20INV-0001&body=%24100.00%20is%20overdue%20since%20Mar%2031%2C%202024.');
  } finally {
    await host.stop();
  }
});

test('"Email" for a client without an address warns, drafts to nobody and sends a draft estimate', async ({ page }) => {
  const clients = [{ id: 'c1', name: 'Initech', contact: '', email: '' }];
  const est = estimate({ validUntil: '2024-04-15' });
  const host = await startHost({ files: { 'db.json': dataFile({ clients, estimates: [est], settings: templates }) } });
  try {
    const links = recordMail(page);
    await open(page, host, '#/estimates/e1');
    // The warning shows for only a moment before the draft's own notice replaces it.
    await page.evaluate(() => {
      window.__notices = [];
      const el = document.getElementById('toast');
      new MutationObserver(() => window.__notices.push(el.textContent)).observe(el, { childList: true });
    });
    await page.getByRole('button', { name: 'Email' }).click();
    await expect.poll(() => links).toEqual([
      'mailto:?subject=Invoice%20EST-0001%20from%20Acme%20Works' +
        '&body=Hi%20Initech%2C%0A%0AHere%20is%20estimate%20EST-0001%20for%20%24100.00%2C%20due%20Apr%2015%2C%202024.%0A%0A%7BThanks%7D',
    ]);
    await expect
      .poll(() => page.evaluate(() => window.__notices))
      .toEqual([
        'This client has no email address — add one on the client page',
        'Email drafted — use “Download PDF” and attach it before sending',
      ]);
    await expect(page.locator('.side .badge')).toHaveText('Sent');
    const biz = await saved(page, host);
    expect(biz.estimates[0].status).toBe('sent');
  } finally {
    await host.stop();
  }
});
