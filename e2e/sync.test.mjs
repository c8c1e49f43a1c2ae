// Two computers on one data folder: two hosts with their own device names serving the same
// db.json, as a cloud drive makes it. Changes go through the page's own modules.
import { test, expect } from '@playwright/test';
import { startPair, editInPage, pageState } from './harness.mjs';
import { dataFile, invoice } from './doc-fixtures.mjs';

const shop = (clients) => ({
  version: 2,
  settings: { activeBusiness: 'b1', order: ['b1'] },
  businesses: [{ id: 'b1', settings: { business: { name: 'Shop' } }, clients }],
  meta: { rev: 'r0', savedAt: '2024-01-01T00:00:00.000Z', savedBy: 'Laptop' },
});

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
  const pair = await startPair({ files: { 'db.json': shop([{ id: 'a', name: 'Ann' }]) } });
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
  const pair = await startPair({ files: { 'db.json': shop([{ id: 'a', name: 'Ann' }, { id: 'z', name: 'Zed' }]) } });
  try {
    const [laptop, desktop] = await openBoth(browser, pair);
    await editInPage(laptop, (db) => {
      db.clients[0].name = 'Anna';
      db.clients.push({ id: 'b', name: 'Bob' });
    });
    await expect(laptop.locator('#saveState')).toHaveText('All changes saved');

    // The desktop has not seen the laptop's write: it deletes Zed and adds Cy.
    await editInPage(desktop, (db) => {
      db.clients.splice(1, 1);
      db.clients.push({ id: 'c', name: 'Cy' });
    });
    await expect(desktop.locator('#saveState')).toHaveText('All changes saved');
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
  const pair = await startPair({ files: { 'db.json': shop([{ id: 'a', name: 'Ann' }]) } });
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
