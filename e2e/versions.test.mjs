// Data files of other versions against the real host: an older file opens and is saved in the
// current version; a file from a newer version is refused with a message and its bytes never
// change, whether it is the main data file at start-up, a business folder's file, or a main
// data file another computer upgraded while this one was running.
import { test, expect } from '@playwright/test';
import fs from 'node:fs';
import path from 'node:path';
import { startHost, tempDir, pageState, editInPage } from './harness.mjs';
import { makeBusiness, makeClient, makeDataFile, makeFolderFile } from '../web/tests/factories.mjs';

const fixture = (name) => fs.readFileSync(new URL(`../web/tests/fixtures/${name}`, import.meta.url), 'utf8');
const NEWER = fixture('v3-db.json');
const bytes = (file) => fs.readFileSync(file, 'utf8');
const isDbWrite = (req) => new URL(req.url()).pathname === '/api/db' && req.method() !== 'GET';
const saveState = (page) => page.locator('#saveState');

test('a version-1 data file opens, and the first change saves it as a store of the current version', async ({ page }) => {
  const host = await startHost({ files: { 'db.json': fixture('v1-db.json') } });
  try {
    await page.goto(host.url);
    await expect(saveState(page)).toHaveText('All changes saved');
    await editInPage(page, (db) => db.clients.push({ id: 'new1', name: 'Dock Bar' }));
    await expect(saveState(page)).toHaveText('All changes saved');
    const old = JSON.parse(fixture('v1-db.json'));
    const file = host.readJson();
    expect(file.version).toBe(2);
    const [b] = file.businesses;
    expect(b.id).toBe(old.id);
    expect(b.clients.map((c) => c.name)).toEqual(['Marina Café', 'Dock Bar']);
    // Records travel as stored (the repeating invoice has made its copies meanwhile).
    expect(JSON.stringify(b.invoices[0])).toBe(JSON.stringify(old.invoices[0]));
    expect(JSON.stringify(b.estimates)).toBe(JSON.stringify(old.estimates));
    expect(b.settings.taxLabel).toBe('VAT');
  } finally {
    await host.stop();
  }
});

test('a main data file from a newer version is refused at start-up and never written', async ({ page }) => {
  const host = await startHost({ files: { 'db.json': NEWER } });
  const writes = [];
  page.on('request', (req) => isDbWrite(req) && writes.push(req.url()));
  try {
    await page.goto(host.url);
    await expect(page.locator('.card.empty')).toContainText('Could not load your data. It was saved by a newer version');
    // The user tries to save all the same, and leaves.
    await page.evaluate(async () => {
      const { save, flushSave } = await import('/js/sync/files.js');
      save();
      await flushSave();
    });
    await expect(saveState(page)).toContainText('Save failed');
    await page.close({ runBeforeUnload: true });
    expect(bytes(host.file('db.json'))).toBe(NEWER);
    expect(writes).toEqual([]);
  } finally {
    await host.stop();
  }
});

test("a business folder's file from a newer version leaves that business unread and the file untouched", async ({ page }) => {
  const folder = path.join(tempDir('shared'), 'Far Books');
  const farFile = JSON.stringify({ ...makeFolderFile(makeBusiness({ id: 'far' }), { meta: null }), version: 3 });
  fs.mkdirSync(folder, { recursive: true });
  fs.writeFileSync(path.join(folder, 'db.json'), farFile);
  const main = makeDataFile([makeBusiness()], {
    settings: { locations: { far: { name: 'Far', paths: { 'Test PC': folder } } } },
    meta: { savedBy: 'Test PC' },
  });
  const host = await startHost({ files: { 'db.json': main } });
  try {
    await page.goto(host.url);
    await expect(saveState(page)).toHaveText('All changes saved');
    expect((await pageState(page)).missing).toEqual(['far']);
    await editInPage(page, (db) => db.clients.push({ id: 'c9', name: 'Kept Here' }));
    await expect(saveState(page)).toHaveText('All changes saved');
    expect(host.readJson().businesses[0].clients.map((c) => c.name)).toEqual(['Kept Here']);
    expect(bytes(path.join(folder, 'db.json'))).toBe(farFile);
  } finally {
    await host.stop();
  }
});

test('a main data file upgraded by another computer meanwhile makes the save fail, not overwrite it', async ({ page }) => {
  const host = await startHost({
    files: { 'db.json': makeDataFile([makeBusiness({ clients: [makeClient()] })], { meta: { savedBy: 'Test PC' } }) },
  });
  try {
    await page.goto(host.url);
    await expect(saveState(page)).toHaveText('All changes saved');
    fs.writeFileSync(host.file('db.json'), NEWER);
    await editInPage(page, (db) => db.clients.push({ id: 'c9', name: 'Late Change' }));
    await expect(saveState(page)).toContainText('Save failed: It was saved by a newer version');
    expect(bytes(host.file('db.json'))).toBe(NEWER);
  } finally {
    await host.stop();
  }
});
