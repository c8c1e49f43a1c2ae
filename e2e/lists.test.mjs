// The invoice, estimate and credit-note lists against the real host, driven as a person
// would: status tabs, search, the totals line, recurring marks, credited invoices, and the
// tab and search kept while moving between screens.
import { test, expect } from '@playwright/test';
import { startHost, editInPage } from './harness.mjs';
import { dataFile, invoice, estimate, credit, payment, openAt, tableRows } from './records.mjs';

const ACME = 'Acme <b>Co</b> & "Sons"';

const business = {
  id: 'b1',
  settings: { business: { name: 'Shop' }, estimateLabel: 'Quote' },
  clients: [
    { id: 'c1', name: ACME, contact: 'Zed Person', email: 'Billing@Acme.example', phone: '555 0100', taxId: '', address: '', notes: '' },
    { id: 'c2', name: 'Beta Ltd', contact: 'Quentin', email: 'beta@example.com', phone: '', taxId: '', address: '', notes: '' },
  ],
  invoices: [
    // Part-paid and past due: overdue, not partially paid.
    invoice('i1', 'INV-0001', 'c1', 100, { date: '2024-01-10', dueDate: '2024-01-24', payments: [payment('p1', 40)] }),
    // Never sent and past due: still a draft.
    invoice('i2', 'INV-0002', 'c2', 200, { date: '2024-02-01', dueDate: '2024-02-15', sent: false }),
    invoice('i3', 'INV-0003', 'c2', 300, {
      date: '2024-03-01',
      payments: [
        payment('p3', 270),
        payment('p4', 20, { method: 'Credit note', note: 'CN-0002', creditId: 'k2' }),
        payment('p5', 10, { method: 'Credit note', note: 'CN-0003', creditId: 'k3' }),
      ],
    }),
    invoice('i4', 'INV-0004', 'c1', 50, { date: '2024-03-05', payments: [payment('p6', 10)] }),
    // A template and the copy made from it: only the template is marked.
    invoice('i5', 'INV-0005', 'c2', 80, {
      date: '2024-03-10',
      recurring: { enabled: true, freq: 'monthly', nextDate: '2099-04-10', endDate: '' },
    }),
    invoice('i6', 'INV-0006', 'c2', 80, {
      date: '2024-04-10',
      sent: false,
      recurringFrom: 'i5',
      recurring: { enabled: false, freq: 'monthly', nextDate: '', endDate: '' },
    }),
  ],
  estimates: [
    estimate('e1', 'EST-0001', 'c1', 500, { status: 'accepted', date: '2024-01-05' }),
    estimate('e2', 'EST-0002', 'c2', 70, { status: undefined, date: '2024-02-05' }),
  ],
  credits: [
    // Its invoice was deleted: the column shows a dash.
    credit('k1', 'CN-0001', 'c1', 30, { invoiceId: 'gone', date: '2024-03-20' }),
    credit('k2', 'CN-0002', 'c2', 50, { invoiceId: 'i3', date: '2024-03-21' }),
    credit('k3', 'CN-0003', 'c2', 10, { date: '2024-03-22' }),
  ],
};

// The number alone, without the recurring mark beside it.
const numbers = (page) => page.locator('#docCard tbody td.key').evaluateAll((tds) => tds.map((td) => td.firstChild.textContent.trim()));
const totalsLine = (page) => page.locator('#docSum');
const tab = (page, name) => page.locator('.tabs button', { hasText: new RegExp(`^${name}$`) });
const search = (page) => page.getByPlaceholder('Search number or client…');

test.describe('a business with every status', () => {
  let host;
  test.beforeEach(async () => {
    host = await startHost({ files: { 'db.json': dataFile(business) } });
  });
  test.afterEach(async () => {
    await host.stop();
  });

  test('invoices: newest first, tabs filter by status and the totals line adds only what is shown', async ({ page }) => {
    await openAt(page, host, '#/invoices');
    await expect(page.locator('h1')).toHaveText('Invoices');
    await expect(page.locator('.tabs button')).toHaveText(['All', 'Draft', 'Sent', 'Partially paid', 'Overdue', 'Paid']);
    expect(await numbers(page)).toEqual(['INV-0006', 'INV-0005', 'INV-0004', 'INV-0003', 'INV-0002', 'INV-0001']);
    await expect(totalsLine(page)).toHaveText('6 shown · Balance $460.00');

    const cases = [
      ['Overdue', ['INV-0001'], '1 shown · Balance $60.00'],
      ['Draft', ['INV-0006', 'INV-0002'], '2 shown · Balance $280.00'],
      ['Partially paid', ['INV-0004'], '1 shown · Balance $40.00'],
      ['Sent', ['INV-0005'], '1 shown · Balance $80.00'],
      ['Paid', ['INV-0003'], '1 shown · Balance $0.00'],
    ];
    for (const [name, shown, line] of cases) {
      await tab(page, name).click();
      await expect(tab(page, name)).toHaveClass(/active/);
      expect(await numbers(page), name).toEqual(shown);
      await expect(totalsLine(page)).toHaveText(line);
    }

    // A row of the full table: number, client, date, due date, status, total, balance and its menu.
    await tab(page, 'Overdue').click();
    expect(await tableRows(page)).toEqual([['INV-0001', ACME, 'Jan 10, 2024', 'Jan 24, 2024', 'Overdue', '$100.00', '$60.00⋯']]);
    await expect(page.locator('#docCard td b')).toHaveCount(0); // the name's <b> is text
  });

  test('search finds number, client name and e-mail in any capitals, never the contact person', async ({ page }) => {
    await openAt(page, host, '#/invoices');
    await expect(page.getByLabel('Search invoices')).toHaveAttribute('placeholder', 'Search number or client…');
    const cases = [
      ['inv-0003', ['INV-0003']],
      ['aCME <B>', ['INV-0004', 'INV-0001']],
      ['BILLING@ACME', ['INV-0004', 'INV-0001']],
      ['"sons"', ['INV-0004', 'INV-0001']],
      ['BETA', ['INV-0006', 'INV-0005', 'INV-0003', 'INV-0002']],
    ];
    for (const [q, shown] of cases) {
      await search(page).fill(q);
      expect(await numbers(page), q).toEqual(shown);
      await expect(totalsLine(page)).toHaveText(new RegExp(`^${shown.length} shown`));
    }
    // The text is not trimmed: a trailing space must be in what is searched.
    for (const q of ['zed', 'quentin', '555', '100.00', 'beta@example.com ']) {
      await search(page).fill(q);
      await expect(page.locator('#docCard')).toHaveText(`No invoices match “${q.trim()}”.`);
    }
    // Typing keeps the focus in the box.
    await search(page).fill('');
    await search(page).pressSequentially('beta');
    await expect(search(page)).toBeFocused();
    expect(await numbers(page)).toHaveLength(4);
  });

  test('rows a keystroke leaves shown are kept as they were; the table stays in order as the search narrows and widens', async ({ page }) => {
    await openAt(page, host, '#/invoices');
    // Each row element is marked with its number; a row drawn again has no mark.
    const mark = () => page.locator('#docCard tbody tr').evaluateAll((trs) => trs.forEach((tr) => (tr.mark = tr.cells[0].firstChild.textContent)));
    const marks = () => page.locator('#docCard tbody tr').evaluateAll((trs) => trs.map((tr) => tr.mark || null));
    await mark();
    await search(page).fill('beta');
    expect(await numbers(page)).toEqual(['INV-0006', 'INV-0005', 'INV-0003', 'INV-0002']);
    expect(await marks()).toEqual(['INV-0006', 'INV-0005 ', 'INV-0003', 'INV-0002']);
    await expect(totalsLine(page)).toHaveText(/^4 shown/);

    await search(page).fill('');
    expect(await numbers(page)).toEqual(['INV-0006', 'INV-0005', 'INV-0004', 'INV-0003', 'INV-0002', 'INV-0001']);
    // The two rows the search had taken away are new, in their places.
    expect(await marks()).toEqual(['INV-0006', 'INV-0005 ', null, 'INV-0003', 'INV-0002', null]);
    await mark();
    await tab(page, 'Draft').click();
    await search(page).fill('acme');
    expect(await tableRows(page)).toEqual([]);
    await expect(page.locator('#docCard')).toHaveText('No invoices match “acme”.');
    // After the empty card the table is drawn afresh, whole and in order.
    await search(page).fill('');
    await tab(page, 'All').click();
    expect(await numbers(page)).toEqual(['INV-0006', 'INV-0005', 'INV-0004', 'INV-0003', 'INV-0002', 'INV-0001']);
    expect((await tableRows(page))[5]).toEqual(['INV-0001', ACME, 'Jan 10, 2024', 'Jan 24, 2024', 'Overdue', '$100.00', '$60.00⋯']);
  });

  test('a recurring template shows ↻ and its copy does not', async ({ page }) => {
    await openAt(page, host, '#/invoices');
    const marks = page.locator('#docCard td span[title="Recurring"]');
    await expect(marks).toHaveCount(1);
    await expect(page.locator('#docCard tr', { has: page.locator('span[title="Recurring"]') })).toContainText('INV-0005');
    await expect(marks).toHaveText('↻');
  });

  test('tab and search stay after opening a document and coming back', async ({ page }) => {
    await openAt(page, host, '#/invoices');
    await tab(page, 'Draft').click();
    await search(page).fill('beta');
    expect(await numbers(page)).toEqual(['INV-0006', 'INV-0002']);
    await page.locator('tr', { hasText: 'INV-0002' }).locator('td').nth(3).click();
    await expect(page).toHaveURL(/#\/invoices\/i2$/);
    await page.goBack();
    await expect(page).toHaveURL(/#\/invoices$/);
    await expect(tab(page, 'Draft')).toHaveClass(/active/);
    await expect(search(page)).toHaveValue('beta');
    expect(await numbers(page)).toEqual(['INV-0006', 'INV-0002']);

    // Each kind keeps its own: the credit-note list starts unfiltered.
    await page.locator('nav a', { hasText: 'Credit notes' }).click();
    await expect(tab(page, 'All')).toHaveClass(/active/);
    await expect(search(page)).toHaveValue('');
    await page.locator('nav a', { hasText: 'Invoices' }).click();
    await expect(search(page)).toHaveValue('beta');
  });

  test('the list, kept between visits, shows a payment recorded since', async ({ page }) => {
    await openAt(page, host, '#/invoices');
    const row = page.locator('#docCard tr', { hasText: 'INV-0004' }).locator('td');
    await expect(row.nth(4)).toHaveText('Partially paid');
    await editInPage(page, (db, paid) => db.invoices.find((d) => d.id === 'i4').payments.push(paid), payment('p9', 40));
    await page.locator('nav a', { hasText: 'Dashboard' }).click();
    await page.locator('nav a', { hasText: 'Invoices' }).click();
    await expect(row.nth(4)).toHaveText('Paid');
    await expect(row.nth(6)).toHaveText('$0.00⋯');
    await expect(totalsLine(page)).toHaveText('6 shown · Balance $420.00');
  });

  test('credit notes: credited invoice or a dash, available amounts and their tabs', async ({ page }) => {
    await openAt(page, host, '#/credits');
    await expect(page.locator('h1')).toHaveText('Credit notes');
    await expect(page.locator('.tabs button')).toHaveText(['All', 'Available', 'Partly applied', 'Applied']);
    await expect(page.locator('#docCard th')).toHaveText(['Number', 'Client', 'Date', 'Credited invoice', 'Status', 'Total', 'Available']);
    expect(await tableRows(page)).toEqual([
      ['CN-0003', 'Beta Ltd', 'Mar 22, 2024', '—', 'Applied', '$10.00', '$0.00⋯'],
      ['CN-0002', 'Beta Ltd', 'Mar 21, 2024', 'INV-0003', 'Partly applied', '$50.00', '$30.00⋯'],
      ['CN-0001', ACME, 'Mar 20, 2024', '—', 'Available', '$30.00', '$30.00⋯'],
    ]);
    await expect(totalsLine(page)).toHaveText('3 shown · Available credit $60.00');
    await tab(page, 'Applied').click();
    await expect(totalsLine(page)).toHaveText('1 shown · Available credit $0.00');
    await search(page).fill('nothing like this');
    await expect(page.locator('#docCard')).toHaveText('No credits match “nothing like this”.');
  });

  test("a row's menu works from the keyboard, closes without opening the row, and estimates have none", async ({ page }) => {
    await openAt(page, host, '#/invoices');
    const button = page.getByRole('button', { name: 'Actions for INV-0004' });
    await button.focus();
    await page.keyboard.press('Enter');
    const items = page.getByRole('menuitem');
    await expect(items).toHaveText(['Edit', 'Download e-invoice…']);
    await expect(button).toHaveAttribute('aria-expanded', 'true');
    for (const [key, focused] of [['ArrowDown', 1], ['ArrowDown', 0], ['ArrowUp', 1], ['Home', 0], ['End', 1]]) {
      await page.keyboard.press(key);
      await expect(items.nth(focused), key).toBeFocused();
    }
    // Escape closes the menu and nothing else; the focus goes back to the button.
    await page.keyboard.press('Escape');
    await expect(items).toHaveCount(0);
    await expect(button).toBeFocused();
    await expect(button).toHaveAttribute('aria-expanded', 'false');
    await expect(page).toHaveURL(/#\/invoices$/);
    // A press elsewhere closes it too; a press on the button again closes it without opening the row.
    await button.click();
    await page.locator('h1').click();
    await expect(items).toHaveCount(0);
    await button.click();
    await button.click();
    await expect(items).toHaveCount(0);
    await expect(page).toHaveURL(/#\/invoices$/);
    await button.click();
    await page.getByRole('menuitem', { name: 'Edit' }).click();
    await expect(page).toHaveURL(/#\/invoices\/i4\/edit$/);
    await openAt(page, host, '#/estimates');
    await expect(page.locator('#docCard tbody tr').first()).toBeVisible();
    await expect(page.locator('#docCard button')).toHaveCount(0);
  });

  test('estimates use the business label but the empty message says estimates', async ({ page }) => {
    await openAt(page, host, '#/estimates');
    await expect(page.locator('h1')).toHaveText('Quotes');
    await expect(page.getByRole('link', { name: '+ New quote' })).toHaveAttribute('href', '#/estimates/new');
    await expect(page.locator('#docCard th')).toHaveText(['Number', 'Client', 'Date', 'Valid until', 'Status', 'Total']);
    expect(await numbers(page)).toEqual(['EST-0002', 'EST-0001']);
    await expect(totalsLine(page)).toHaveText('2 shown · Total $570.00');
    await tab(page, 'Draft').click(); // no stored status counts as a draft
    expect(await numbers(page)).toEqual(['EST-0002']);
    await tab(page, 'Accepted').click();
    await expect(totalsLine(page)).toHaveText('1 shown · Total $500.00');
    await tab(page, 'Invoiced').click();
    await expect(page.locator('#docCard')).toHaveText('No estimates here yet.');
  });
});

test('a long list draws its rows as the user scrolls; count and sum cover them all', async ({ page }) => {
  const many = [];
  for (let i = 1; i <= 450; i++) {
    const day = new Date(Date.UTC(2024, 0, 1) + i * 86400000).toISOString().slice(0, 10);
    many.push(invoice('m' + i, 'INV-' + String(i).padStart(4, '0'), 'c2', 10, { date: day, createdAt: day + 'T09:00:00.000Z' }));
  }
  const host = await startHost({ files: { 'db.json': dataFile({ ...business, invoices: many, credits: [] }) } });
  try {
    await openAt(page, host, '#/invoices');
    await expect(totalsLine(page)).toHaveText('450 shown · Balance $4,500.00');
    const rows = page.locator('#docCard tbody tr');
    expect(await rows.count()).toBeLessThan(450);
    await expect(rows.first()).toContainText('INV-0450');
    // Scrolling to the end of what is drawn brings the next rows until all are there.
    await expect(async () => {
      await page.mouse.wheel(0, 20000);
      expect(await rows.count()).toBe(450);
    }).toPass({ timeout: 20_000 });
    await expect(rows.last()).toContainText('INV-0001');
    expect(new Set(await numbers(page)).size).toBe(450);
    // A search draws afresh from the first row.
    await search(page).fill('inv-00');
    await expect(totalsLine(page)).toHaveText('99 shown · Balance $990.00');
    await expect(rows).toHaveCount(99);
  } finally {
    await host.stop();
  }
});
