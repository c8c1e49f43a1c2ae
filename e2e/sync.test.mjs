// Two computers on one data folder: two hosts with their own device names serving the same
// db.json, as a cloud drive makes it. Changes go through the page's own modules.
import { test, expect } from '@playwright/test';
import { startPair, editInPage, pageState } from './harness.mjs';
import { dataFile, invoice, credit, line } from './doc-fixtures.mjs';
import { makeBusiness, makeClient, makeDataFile } from '../web/tests/factories.mjs';

const shop = (clients) => makeDataFile([makeBusiness({ clients })], { meta: { savedBy: 'Laptop' } });

const names = async (page) => (await pageState(page)).db.clients.map((c) => c.name);
const onDisk = (host) => host.readJson().businesses[0].clients.map((c) => c.name);
const focus = (page) => page.evaluate(() => window.dispatchEvent(new Event('focus')));

async function openBoth(browser, pair) {
  const pages = [];
  for (const host of [pair.a, pair.b]) {
    const context = await browser.newContext();
    const page = await context.newPage();
    await page.goto(host.url);
    await expect(page.locator('#saveState')).toHaveText('All changes saved');
    pages.push(page);
  }
  return pages;
}

test('a change saved on one computer shows on the other with the toast naming it', async ({ browser }) => {
  const pair = await startPair({ files: { 'db.json': shop([makeClient({ id: 'a', name: 'Ann' })]) } });
  try {
    const [laptop, desktop] = await openBoth(browser, pair);
    await editInPage(laptop, (db) => db.clients.push({ id: 'b', name: 'Bob' }));
    await expect(laptop.locator('#saveState')).toHaveText('All changes saved');
    expect(pair.a.readJson().meta.savedBy).toBe('Laptop');

    await focus(desktop);
    await expect(desktop.locator('#toast')).toHaveText('Updated with changes from Laptop');
    expect(await names(desktop)).toEqual(['Ann', 'Bob']);

    // Its own write coming back is no news to the laptop.
    await focus(laptop);
    await laptop.waitForTimeout(500);
    await expect(laptop.locator('#toast')).not.toHaveText(/Updated with changes/);
  } finally {
    await pair.stop();
  }
});

test('edits made on both computers at once are merged with nothing lost', async ({ browser }) => {
  const pair = await startPair({ files: { 'db.json': shop([makeClient({ id: 'a', name: 'Ann' }), makeClient({ id: 'z', name: 'Zed' })]) } });
  try {
    const [laptop, desktop] = await openBoth(browser, pair);
    await editInPage(laptop, (db) => {
      db.clients[0].name = 'Anna';
      db.clients.push({ id: 'b', name: 'Bob' });
    });
    await expect(laptop.locator('#saveState')).toHaveText('All changes saved');

    // The desktop has not seen the laptop's write: it deletes Zed and adds Cy. Its write names
    // the revision it read, is refused, and only then reads the file, merges and writes again.
    const seen = [];
    desktop.on('response', (r) => {
      if (new URL(r.url()).pathname === '/api/db') seen.push(`${r.request().method()} ${r.status()}`);
    });
    await editInPage(desktop, (db) => {
      db.clients.splice(1, 1);
      db.clients.push({ id: 'c', name: 'Cy' });
    });
    await expect(desktop.locator('#saveState')).toHaveText('All changes saved');
    await expect.poll(() => seen).toEqual(['PUT 409', 'GET 200', 'PUT 200']);
    expect(onDisk(pair.a)).toEqual(['Anna', 'Cy', 'Bob']);
    expect(await names(desktop)).toEqual(['Anna', 'Cy', 'Bob']);

    await focus(laptop);
    await expect(laptop.locator('#toast')).toHaveText('Updated with changes from Desktop');
    expect(await names(laptop)).toEqual(['Anna', 'Cy', 'Bob']);
  } finally {
    await pair.stop();
  }
});

test('a file replaced between the read and the write is read and merged again, not overwritten', async ({ browser }) => {
  const pair = await startPair({ files: { 'db.json': shop([makeClient({ id: 'a', name: 'Ann' })]) } });
  try {
    const [laptop, desktop] = await openBoth(browser, pair);
    const puts = [];
    let release;
    const held = new Promise((r) => (release = r));
    // The desktop has read the file and merged; its write is held while the laptop saves.
    await desktop.route('**/api/db*', async (route) => {
      if (route.request().method() !== 'PUT') return route.continue();
      puts.push(new URL(route.request().url()).searchParams.get('base'));
      if (puts.length === 1) await held;
      await route.continue();
    });
    await editInPage(desktop, (db) => db.clients.push({ id: 'b', name: 'Bob' }));
    await expect.poll(() => puts.length).toBe(1);

    await editInPage(laptop, (db) => db.clients.push({ id: 'c', name: 'Cy' }));
    await expect(laptop.locator('#saveState')).toHaveText('All changes saved');
    release();

    await expect(desktop.locator('#saveState')).toHaveText('All changes saved');
    expect(onDisk(pair.a)).toEqual(['Ann', 'Bob', 'Cy']);
    expect(await names(desktop)).toEqual(['Ann', 'Bob', 'Cy']);
    // The first write named the revision it had read and was refused; the retry names the laptop's.
    expect(puts).toHaveLength(2);
    expect(puts[0]).toBe('r0');
    expect(puts[1]).not.toBe('r0');
  } finally {
    await pair.stop();
  }
});

test('a payment merged in while the editor is open survives saving that document', async ({ browser }) => {
  const pair = await startPair({ files: { 'db.json': dataFile({ invoices: [invoice({ sent: false })] }) } });
  try {
    const [laptop, desktop] = await openBoth(browser, pair);
    await laptop.evaluate(() => (location.hash = '#/invoices/i1/edit'));
    await expect(laptop.getByLabel('Invoice number')).toHaveValue('INV-0001');

    await editInPage(desktop, (db) => {
      db.invoices[0].payments.push({ id: 'p1', date: '2024-03-05', amount: 40, method: 'Cash', note: '' });
      db.invoices[0].sent = true;
    });
    await expect(desktop.locator('#saveState')).toHaveText('All changes saved');

    // A client added from the editor is written at once, and that write merges the payment in.
    await laptop.getByRole('combobox', { name: /^Client/ }).selectOption('__new');
    await laptop.getByLabel('Client / company name *').fill('Initech');
    await laptop.getByRole('button', { name: 'Save client' }).click();
    await expect(laptop.locator('#saveState')).toHaveText('All changes saved');

    await laptop.getByLabel(/^Notes/).fill('Thanks!');
    await laptop.getByRole('button', { name: 'Save', exact: true }).first().click();
    await expect(laptop.locator('#toast')).toHaveText('Saved');
    await expect(laptop.locator('#saveState')).toHaveText('All changes saved');

    const inv = pair.a.readJson().businesses[0].invoices[0];
    expect(inv.notes).toBe('Thanks!');
    expect(inv.payments.map((p) => p.id)).toEqual(['p1']);
    expect(inv.sent).toBe(true);
    expect(inv.client.name).toBe('Initech');
  } finally {
    await pair.stop();
  }
});

// Two computers working apart on the same document: the desktop has a form open (so it reads
// nothing new meanwhile) while the laptop saves; then the desktop saves, and its write merges.
async function apart(pair, browser, laptopHash, desktopHash, act) {
  const [laptop, desktop] = await openBoth(browser, pair);
  await desktop.evaluate((h) => (location.hash = h), desktopHash);
  await act.open(desktop);
  await laptop.evaluate((h) => (location.hash = h), laptopHash);
  await act.open(laptop);
  await act.submit(laptop);
  await expect(laptop.locator('#saveState')).toHaveText('All changes saved');
  await act.submit(desktop);
  await expect(desktop.locator('#saveState')).toHaveText('All changes saved');
  return desktop;
}

const creditBooks = () => dataFile({
  settings: { nextInvoiceNumber: 3 },
  invoices: [invoice(), invoice({ id: 'i2', number: 'INV-0002' })],
  credits: [credit({ items: [line('Refund', 1, 50, false)] })],
});

test('credit applied on both computers is trimmed to the credit note, and the notice names the trim', async ({ browser }) => {
  const pair = await startPair({ files: { 'db.json': creditBooks() } });
  try {
    // Laptop: 40 of the 50 to INV-0001; desktop, apart, 30 to INV-0002, which comes later.
    const desktop = await apart(pair, browser, '#/invoices/i1', '#/invoices/i2', {
      open: async (page) => {
        await page.getByRole('button', { name: /^Apply credit/ }).click();
        await page.getByLabel('Amount').fill(page.url().endsWith('i1') ? '40' : '30');
      },
      submit: (page) => page.locator('#modalCard').getByRole('button', { name: 'Apply credit' }).click(),
    });

    const [i1, i2] = pair.a.readJson().businesses[0].invoices;
    const credits = (inv) => inv.payments.filter((p) => p.creditId === 'cn1').map((p) => p.amount);
    expect(credits(i1)).toEqual([40]);
    expect(credits(i2)).toEqual([10]);

    const notice = desktop.locator('#notice');
    await expect(notice).toContainText('Changes from Laptop were merged in.');
    await expect(notice).toContainText(
      'Credit note CN-0001 was applied beyond its total, so its credit on INV-0002 was cut from $30.00 to $10.00.',
    );
    await notice.getByRole('link', { name: 'INV-0002' }).click();
    await expect(desktop).toHaveURL(/#\/invoices\/i2$/);
    await notice.getByRole('button', { name: 'Close notice' }).click();
    await expect(notice).toHaveCount(0);
  } finally {
    await pair.stop();
  }
});

test('the same payment recorded on both computers: the notice names the overpaid invoice', async ({ browser }) => {
  const pair = await startPair({ files: { 'db.json': creditBooks() } });
  try {
    const desktop = await apart(pair, browser, '#/invoices/i1', '#/invoices/i1', {
      open: (page) => page.getByRole('button', { name: 'Record payment' }).click(),
      submit: (page) => page.getByRole('button', { name: 'Save payment' }).click(),
    });

    const i1 = pair.a.readJson().businesses[0].invoices[0];
    expect(i1.payments.map((p) => p.amount)).toEqual([100, 100]);
    const notice = desktop.locator('#notice');
    await expect(notice).toContainText(
      'Invoice INV-0001 is now overpaid by $100.00: the same payment may have been recorded on both computers.',
    );
    await expect(notice.getByRole('link', { name: 'INV-0001' })).toHaveAttribute('href', '#/invoices/i1');
  } finally {
    await pair.stop();
  }
});
