// The dashboard against the real host: the period choice and its keeping across a reload, a
// bar's detail card opened by mouse and by keyboard and closed by a change of period, and the
// welcome of a business that has nothing yet. Dates are relative to today, as the page sees it.
import { test, expect } from '@playwright/test';
import { startHost } from './harness.mjs';
import { dataFile, invoice, credit, payment, openAt } from './records.mjs';
import { isoDay } from './doc-fixtures.mjs';

const T = isoDay();
const weekdayIndex = (new Date().getDay() + 6) % 7; // Monday first
const todayTitle = new Intl.DateTimeFormat('en-US', { weekday: 'short', day: 'numeric', month: 'short', year: 'numeric' }).format(new Date());

const business = {
  id: 'b1',
  settings: { business: { name: 'Shop' } },
  clients: [
    { id: 'c1', name: 'Acme', contact: '', email: '', phone: '', taxId: '', address: '', notes: '' },
    { id: 'c2', name: 'Beta', contact: '', email: '', phone: '', taxId: '', address: '', notes: '' },
  ],
  invoices: [
    invoice('i1', 'INV-0001', 'c1', 100, { date: T, payments: [payment('p1', 40, { date: T })] }),
    invoice('i2', 'INV-0002', 'c2', 300, { date: T }),
    invoice('i3', 'INV-0003', 'c1', 50, { date: isoDay(-40), dueDate: isoDay(-10) }),
  ],
  credits: [credit('k1', 'CN-0001', 'c1', 25, { date: T })],
};

// The text of every body cell of one table, row by row.
const rowsOf = (table) =>
  table.locator('tbody tr').evaluateAll((trs) => trs.map((tr) => [...tr.cells].map((td) => td.textContent.trim())));
const period = (page) => page.getByLabel('Showing');
const bars = (page) => page.locator('.chart .bar');
const detail = (page) => page.locator('#dashDetail');
const card = (page, label) => page.locator('.card.stat', { has: page.locator('.label', { hasText: new RegExp(`^${label}$`) }) });

test.describe('a business with invoices this week', () => {
  let host;
  test.beforeEach(async () => {
    host = await startHost({ files: { 'db.json': dataFile(business) } });
  });
  test.afterEach(async () => {
    await host.stop();
  });

  test('a bar opens its details by mouse and keyboard, a new period closes them, the period survives a reload', async ({ page }) => {
    await openAt(page, host, '#/dashboard');
    await expect(period(page)).toHaveValue('12m');
    await expect(card(page, 'Invoiced').locator('.value')).toHaveText('$425.00');
    await expect(card(page, 'Overdue now').locator('.value')).toHaveText('$50.00');

    await period(page).selectOption('week');
    await expect(bars(page)).toHaveCount(7);
    await expect(page.locator('.chart .lbl')).toHaveText(['Mon', 'Tue', 'Wed', 'Thu', 'Fri', 'Sat', 'Sun']);
    await expect(card(page, 'Invoiced').locator('.sub')).toContainText('2 invoices · less 1 credit note · ');
    await expect(detail(page)).toHaveCount(0);

    // Mouse: open, check what makes the bar up, and close by clicking the bar again.
    const bar = bars(page).nth(weekdayIndex);
    await bar.click();
    await expect(detail(page).locator('h2')).toHaveText(todayTitle);
    await expect(page.locator('.chart .bar.sel')).toHaveCount(1);
    expect(await rowsOf(detail(page).locator('table').first())).toEqual([
      ['Beta', '1', '$300.00', '$0.00', '$300.00', '$0.00'],
      ['Acme', '1', '$75.00', '$40.00', '$60.00', '$40.00'],
      ['Total', '2', '$375.00', '$40.00', '$360.00', '$40.00'],
    ]);
    await expect(detail(page).getByText('Credit note', { exact: true })).toBeVisible();
    await expect(page.getByText('Showing details below — click the bar again to close.')).toBeVisible();
    await bars(page).nth(weekdayIndex).click();
    await expect(detail(page)).toHaveCount(0);
    await expect(page.getByText('Click a bar to see what makes it up.')).toBeVisible();

    // Keyboard: Enter opens, Space closes, focus stays on the bar through the redraw.
    await bars(page).nth(weekdayIndex).focus();
    await page.keyboard.press('Enter');
    await expect(detail(page)).toBeVisible();
    await expect(bars(page).nth(weekdayIndex)).toBeFocused();
    await page.keyboard.press('Space');
    await expect(detail(page)).toHaveCount(0);
    await page.keyboard.press('Enter');
    await expect(detail(page)).toBeVisible();

    // "✕ Close" and a change of period both close it.
    await page.getByRole('button', { name: '✕ Close' }).click();
    await expect(detail(page)).toHaveCount(0);
    await bars(page).nth(weekdayIndex).click();
    await expect(detail(page)).toBeVisible();
    await period(page).selectOption('month');
    await expect(detail(page)).toHaveCount(0);
    await page.getByLabel('By').selectOption('day');
    await expect(bars(page)).toHaveCount(await page.evaluate(() => {
      const d = new Date();
      return new Date(d.getFullYear(), d.getMonth() + 1, 0).getDate();
    }));

    await page.reload();
    await expect(period(page)).toHaveValue('month');
    await expect(page.getByLabel('By')).toHaveValue('day');
    const stored = await page.evaluate(() => JSON.parse(localStorage.getItem('dashPeriod')));
    expect(stored).toMatchObject({ period: 'month', by: 'day' });
  });

  test('custom dates given in the wrong order show the range the right way round', async ({ page }) => {
    await openAt(page, host, '#/dashboard');
    await period(page).selectOption('custom');
    await page.getByLabel('From', { exact: true }).fill('2024-06-20');
    await page.getByLabel('To', { exact: true }).fill('2024-06-10');
    await expect(page.locator('#dashCaption')).toHaveText('Jun 10 – Jun 20, 2024');
    await expect(page.getByLabel('From', { exact: true })).toHaveValue('2024-06-10');
    await expect(bars(page)).toHaveCount(11);
    await page.getByLabel('By').selectOption('month');
    await expect(bars(page)).toHaveCount(1);
    await page.getByLabel('From', { exact: true }).fill('2023-01-01');
    await page.getByLabel('By').selectOption('day');
    await expect(page.locator('#dashCaption')).toHaveText('Jan 1, 2023 – Jun 20, 2024 · too many days to show, grouped by month');
  });
});

test('an empty business is welcomed and pointed at its first invoice', async ({ page }) => {
  const host = await startHost({ files: { 'db.json': dataFile({ id: 'b1', settings: { business: { name: '' } } }) } });
  try {
    await openAt(page, host, '#/dashboard');
    await expect(page.locator('.welcome')).toHaveText(
      'Welcome! Start by adding your business details, logo and currency in Settings. Then add a client and create your first invoice.',
    );
    await expect(page.locator('.welcome a')).toHaveAttribute('href', '#/settings');
    await expect(page.getByText('No invoices yet. Create your first invoice.')).toBeVisible();
    await expect(page.getByText('Nothing overdue 🎉')).toBeVisible();
    await expect(card(page, 'Outstanding now').locator('.sub')).toHaveText('0 open invoices');
  } finally {
    await host.stop();
  }
});
