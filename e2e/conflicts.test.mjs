// Conflicted copies a cloud drive leaves beside the data file: two hosts on one folder, one
// computer's file replaced by a conflicted pair as a cloud client would leave them, merged at
// start-up and put away among the backups; a copy that cannot be merged shown on the sync card.
import fs from 'node:fs';
import path from 'node:path';
import { test, expect } from '@playwright/test';
import { startHost, startPair, editInPage, pageState } from './harness.mjs';
import { invoice } from './records.mjs';
import { makeBusiness, makeClient, makeDataFile } from '../web/tests/factories.mjs';

const shop = (clients, invoices = [], meta = { savedBy: 'Laptop' }) =>
  makeDataFile([makeBusiness({ clients, invoices })], { meta });

const ids = (list) => list.map((r) => r.id).sort();
const SHOTS = process.env.SHOTS_DIR || path.join('test-results', 'conflicts-shots');

async function open(browser, host, hash = '') {
  const page = await (await browser.newContext()).newPage();
  const listed = page.waitForResponse((r) => r.url().endsWith('/api/listConflicts'));
  await page.goto(host.url + hash);
  await listed;
  await expect(page.locator('#saveState')).toHaveText('All changes saved');
  return page;
}

test('a conflicted copy left on one computer is merged at start-up, put away, and not merged twice', async ({ browser }) => {
  const pair = await startPair({ files: { 'db.json': shop([makeClient({ id: 'ann', name: 'Ann' })]) } });
  try {
    // The desktop works on: three invoices and a client.
    const desktop = await open(browser, pair.b);
    await editInPage(desktop, (db) => {
      db.clients.push({ id: 'dee', name: 'Dee' });
      for (const n of [1, 2, 3]) db.invoices.push({ id: 'd' + n, number: 'INV-D' + n, clientId: 'dee', type: 'invoice', date: '2026-12-15', items: [], payments: [] });
    });
    await expect(desktop.locator('#saveState')).toHaveText('All changes saved');
    await desktop.context().close();
    const desktopFile = fs.readFileSync(pair.a.file('db.json'), 'utf8');
    expect(JSON.parse(desktopFile).meta.savedBy).toBe('Desktop');

    // Meanwhile the laptop, offline, wrote its own version from the same start. Back online,
    // its cloud client keeps the laptop's file as db.json and the desktop's beside it.
    const copyName = "db (Desktop's conflicted copy 2026-12-16).json";
    fs.writeFileSync(pair.a.file(copyName), desktopFile);
    fs.writeFileSync(pair.a.file('db.json'), JSON.stringify(shop(
      [makeClient({ id: 'ann', name: 'Ann' }), makeClient({ id: 'cy', name: 'Cy' })],
      [invoice('l1', 'INV-L1', 'cy', 40)],
      { rev: 'r-laptop', savedAt: new Date().toISOString(), savedBy: 'Laptop' },
    )));

    const laptop = await open(browser, pair.a);
    await expect(laptop.locator('#notice')).toContainText('Merged a conflicting copy from Desktop: 3 invoices, 1 client added');
    fs.mkdirSync(SHOTS, { recursive: true });
    await laptop.screenshot({ path: path.join(SHOTS, 'merged-notice-1280.png') });
    const onDisk = pair.a.readJson().businesses[0];
    expect(ids(onDisk.clients)).toEqual(['ann', 'cy', 'dee']);
    expect(ids(onDisk.invoices)).toEqual(['d1', 'd2', 'd3', 'l1']);
    expect(ids((await pageState(laptop)).db.invoices)).toEqual(['d1', 'd2', 'd3', 'l1']);
    // Gone from the synced folder, kept among the backups.
    expect(pair.a.exists(copyName)).toBe(false);
    const kept = fs.readdirSync(pair.a.file('backups')).filter((n) => n.includes('-merged-conflicted-copy-'));
    expect(kept).toHaveLength(1);
    expect(fs.readFileSync(path.join(pair.a.file('backups'), kept[0]), 'utf8')).toBe(desktopFile);
    await laptop.context().close();

    // A second start finds nothing to merge and writes nothing.
    const rev = pair.a.readJson().meta.rev;
    const again = await open(browser, pair.a);
    await expect(again.locator('#notice')).toHaveCount(0);
    expect(pair.a.readJson().meta.rev).toBe(rev);
    // The desktop, checking for changes, finds the merged file and nothing more to merge.
    const desk = await open(browser, pair.b);
    expect(ids((await pageState(desk)).db.clients)).toEqual(['ann', 'cy', 'dee']);
    await expect(desk.locator('#notice')).toHaveCount(0);
  } finally {
    await pair.stop();
  }
});

test('a copy that cannot be merged stays and is named on the sync card until merged again', async ({ browser }) => {
  const copyName = 'db (Desktop).json';
  const host = await startHost({
    device: 'Laptop',
    files: {
      'db.json': shop([makeClient({ id: 'ann', name: 'Ann' })]),
      // A file of a newer version than this one reads, as that version would write it.
      [copyName]: { version: 3, settings: {}, businesses: [], meta: { rev: 'x', savedAt: '2026-12-16T08:00:00.000Z', savedBy: 'Desktop' } },
    },
  });
  try {
    const page = await open(browser, host, '#/settings');
    await expect(page.locator('#notice')).toContainText(`A conflicting copy, ${copyName}, could not be merged`);
    const card = page.locator('.sync-card .conflicts');
    await expect(card).toContainText(copyName);
    await expect(card).toContainText('It was saved by a newer version of Invoicing.');
    expect(host.exists(copyName)).toBe(true);
    await page.locator('.notice-close').click();
    fs.mkdirSync(SHOTS, { recursive: true });
    for (const width of [1280, 390]) {
      await page.setViewportSize({ width, height: 900 });
      await card.scrollIntoViewIfNeeded();
      await page.screenshot({ path: path.join(SHOTS, `sync-card-${width}.png`) });
    }

    // Saved again in a form this version reads, it merges at the press of the button.
    fs.writeFileSync(host.file(copyName), JSON.stringify(shop([makeClient({ id: 'bo', name: 'Bo' })], [],
      { rev: 'y', savedAt: '2026-12-16T08:00:00.000Z', savedBy: 'Desktop' })));
    await card.getByRole('button', { name: 'Merge again' }).click();
    await expect(page.locator('.sync-card .conflicts')).toHaveCount(0);
    await expect(page.locator('#notice')).toContainText('Merged a conflicting copy from Desktop: 1 client added');
    expect(ids(host.readJson().businesses[0].clients)).toEqual(['ann', 'bo']);
    expect(host.exists(copyName)).toBe(false);
  } finally {
    await host.stop();
  }
});

test('copies under other clients\' names merge, hand-named files stay alone, a cut-off copy is shown as not readable', async ({ browser }) => {
  const stamp = (savedBy, rev) => ({ rev, savedAt: '2026-12-16T08:00:00.000Z', savedBy });
  const syncthing = 'db.sync-conflict-20261216-101010-ABCDEF7.json';
  const owncloud = 'db_conflict-20261216-101010.json';
  const cutOff = "db (Desktop's conflicted copy 2026-12-17).json";
  // Each copy grew from the same file as db.json, with Ann in it.
  const ann = makeClient({ id: 'ann', name: 'Ann' });
  const whole = JSON.stringify(shop([ann, makeClient({ id: 'zed', name: 'Zed' })], [], stamp('Desktop', 'z')));
  const host = await startHost({
    device: 'Laptop',
    files: {
      'db.json': shop([ann]),
      [syncthing]: shop([ann, makeClient({ id: 'bo', name: 'Bo' })], [], stamp('Desktop', 's')),
      [owncloud]: shop([ann, makeClient({ id: 'cy', name: 'Cy' })], [], stamp('Tablet', 'o')),
      // Named by hand: "old" and "copy" are no computer that wrote them.
      'db-old.json': shop([makeClient({ id: 'old', name: 'Old' })], [], stamp('Laptop', 'h1')),
      'db (copy).json': shop([makeClient({ id: 'cp', name: 'Copy' })], [], stamp('Laptop', 'h2')),
    },
  });
  // Half synced: the cloud client is still bringing it in.
  fs.writeFileSync(host.file(cutOff), whole.slice(0, whole.length / 2));
  try {
    const page = await open(browser, host, '#/settings');
    await expect(page.locator('#notice')).toContainText('Merged');
    expect(ids(host.readJson().businesses[0].clients)).toEqual(['ann', 'bo', 'cy']);
    for (const gone of [syncthing, owncloud]) expect(host.exists(gone)).toBe(false);
    for (const kept of ['db-old.json', 'db (copy).json', cutOff]) expect(host.exists(kept)).toBe(true);

    const card = page.locator('.sync-card .conflicts');
    await expect(card).toContainText(cutOff);
    await expect(card).toContainText('not readable');
    await expect(card).not.toContainText('db-old.json');
    await page.locator('.notice-close').click();
    fs.mkdirSync(SHOTS, { recursive: true });
    for (const width of [1280, 390]) {
      await page.setViewportSize({ width, height: 900 });
      await card.scrollIntoViewIfNeeded();
      await page.screenshot({ path: path.join(SHOTS, `not-readable-${width}.png`) });
    }

    // Once it has arrived whole, checking again merges it.
    fs.writeFileSync(host.file(cutOff), whole);
    await card.getByRole('button', { name: 'Check again' }).click();
    await expect(page.locator('.sync-card .conflicts')).toHaveCount(0);
    expect(ids(host.readJson().businesses[0].clients)).toEqual(['ann', 'bo', 'cy', 'zed']);
    expect(host.exists(cutOff)).toBe(false);
  } finally {
    await host.stop();
  }
});
