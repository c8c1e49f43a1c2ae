// Backups, export and import against the real host: the backup list of the main data folder and
// of a business kept in its own folder, restoring one business from its folder's backup, the
// imports (one business by name, a file of the older format, a refused file, a declined
// question) with the snapshot each takes first, and the exports.
import { test, expect } from '@playwright/test';
import fs from 'node:fs';
import path from 'node:path';
import { startHost, tempDir, pageState } from './harness.mjs';
import { makeBusiness, makeDataFile, makeFolderFile, makeClient, makeInvoice } from '../web/tests/factories.mjs';

const business = (id, name, lists = {}) => makeBusiness({ id, settings: { business: { name } }, ...lists });


const readJson = (file) => JSON.parse(fs.readFileSync(file, 'utf8'));
const writeFile = (file, v, mtime) => {
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, typeof v === 'string' ? v : JSON.stringify(v));
  if (mtime) fs.utimesSync(file, mtime, mtime);
};
const toast = (page) => page.locator('#toast');
const modal = (page) => page.locator('#modalCard');
// Clears the notice, so the next expected text is a new notice and not the last one.
const hideToast = (page) =>
  page.evaluate(() => {
    const el = document.getElementById('toast');
    el.classList.add('hidden');
    el.textContent = '';
  });
const settled = (page) => expect(page.locator('#saveState')).toHaveText('All changes saved');
const rows = (page) => page.locator('#backupList table tr');
const backupsIn = (dir, part) => (fs.existsSync(dir) ? fs.readdirSync(dir).filter((n) => n.includes(part)) : []);

// A business kept in a folder of its own beside one in the main data file: the main data file
// names the folder, the folder holds the business's own file.
function twoPlaces(ownFolder) {
  const own = business('f1', 'Folder Co', { clients: [makeClient({ id: 'fc', name: 'Folder Client' })] });
  const mainCo = business('m1', 'Main Co', { clients: [makeClient({ id: 'mc', name: 'Main Client' })] });
  const main = makeDataFile([mainCo], {
    settings: { order: ['m1', 'f1'], locations: { f1: { name: 'Folder Co', paths: { 'Test PC': ownFolder } } } },
    meta: null,
  });
  writeFile(path.join(ownFolder, 'db.json'), makeFolderFile(own, { meta: null }));
  return main;
}

test('the backup list: six newest rows, "Show all", labels, sizes, and the backups of a business folder', async ({ page }) => {
  const ownFolder = path.join(tempDir('own'), 'Invoicing - Folder Co');
  const main = twoPlaces(ownFolder);
  const dataDir = path.join(tempDir('data'), 'Invoicing');
  const day = (d) => new Date(`2025-03-0${d}T12:00:00Z`);
  const names = [
    ['db-2025-03-01.json', '{}', 1],
    ['db-2025-03-02.json', '{}', 2],
    ['db-2025-03-03.json', '{}', 3],
    ['db-2025-03-04.json', '{}', 4],
    ['db-2025-03-05.json', '{}', 5],
    ['db-2025-03-06.json', '{}', 6],
    ['db-2025-03-07-end-of-year-101500.json', 'x'.repeat(1536), 7],
    ['db-2025-03-08-before-restore-142530.json', '', 8],
  ];
  for (const [name, content, d] of names) writeFile(path.join(dataDir, 'backups', name), content, day(d));
  for (let d = 1; d <= 7; d++) writeFile(path.join(ownFolder, 'backups', `db-2025-03-0${d}.json`), '{}', day(d));
  const host = await startHost({ dataDir, files: { 'db.json': main } });
  try {
    await page.goto(host.url + '#/settings');
    await settled(page);
    await expect(rows(page)).toHaveCount(6);
    await expect(rows(page).nth(0).locator('td').first()).toHaveText(/^Mar 8, 2025 14:25 \(before a restore\)\s*1 KB$/);
    await expect(rows(page).nth(1).locator('td').first()).toHaveText(/^Mar 7, 2025 10:15 \(end of year\)\s*2 KB$/);
    await expect(rows(page).nth(2).locator('td').first()).toHaveText(/^Mar 6, 2025\s*1 KB$/);
    await expect(rows(page).nth(0).getByRole('button')).toHaveText(['Save copy', 'Restore…']);
    await page.getByRole('button', { name: 'Show all 8 backups' }).click();
    await expect(rows(page)).toHaveCount(8);
    await expect(page.getByRole('button', { name: /^Show all/ })).toHaveCount(0);

    // "Save copy" hands over the backup as it is, under its own name.
    const saved = page.waitForEvent('download');
    await rows(page).nth(1).getByRole('button', { name: 'Save copy' }).click();
    const file = await saved;
    expect(file.suggestedFilename()).toBe('db-2025-03-07-end-of-year-101500.json');
    expect(fs.readFileSync(await file.path(), 'utf8')).toBe('x'.repeat(1536));

    const unit = page.getByLabel('Backups of');
    await expect(unit.locator('option')).toHaveText(['Main data folder', 'Folder Co (its own folder)']);
    await unit.selectOption('f1');
    await expect(page.getByRole('button', { name: 'Show all 7 backups' })).toBeVisible();
    await expect(rows(page)).toHaveCount(6);
    await expect(rows(page).nth(0).locator('td').first()).toHaveText(/^Mar 7, 2025\s*1 KB$/);
  } finally {
    await host.stop();
  }
});

test('two backups taken in one minute read apart by their seconds', async ({ page }) => {
  const dataDir = path.join(tempDir('data'), 'Invoicing');
  const names = [
    ['db-2025-03-08-before-import-142530.json', 1],
    ['db-2025-03-08-before-import-142548.json', 2],
    ['db-2025-03-08-before-import-150000.json', 3],
  ];
  for (const [name, m] of names) writeFile(path.join(dataDir, 'backups', name), '{}', new Date(`2025-03-08T12:0${m}:00Z`));
  const host = await startHost({ dataDir, files: { 'db.json': makeDataFile([business('m1', 'Main Co')], { meta: null }) } });
  try {
    await page.goto(host.url + '#/settings');
    await settled(page);
    await expect(rows(page).locator('td:first-child')).toHaveText([
      /^Mar 8, 2025 15:00 \(before import\)\s*1 KB$/,
      /^Mar 8, 2025 14:25:48 \(before import\)\s*1 KB$/,
      /^Mar 8, 2025 14:25:30 \(before import\)\s*1 KB$/,
    ]);
  } finally {
    await host.stop();
  }
});

test('restoring a business folder\'s backup replaces only that business, which keeps its id', async ({ page }) => {
  const ownFolder = path.join(tempDir('own'), 'Invoicing - Folder Co');
  const main = twoPlaces(ownFolder);
  // The backup's business was saved under another id (say, before it was imported again).
  const old = business('old-id', 'Folder Co Old', { invoices: [makeInvoice({ id: 'i1' }), makeInvoice({ id: 'i2', number: 'INV-0002' })] });
  writeFile(path.join(ownFolder, 'backups', 'db-2025-01-01.json'), makeFolderFile(old, { meta: null }));
  const host = await startHost({ files: { 'db.json': main } });
  try {
    const before = fs.readFileSync(path.join(ownFolder, 'db.json'), 'utf8');
    const mainBefore = host.readJson();
    await page.goto(host.url + '#/settings');
    await settled(page);
    await page.getByLabel('Backups of').selectOption('f1');
    await expect(rows(page)).toHaveCount(1);
    await rows(page).getByRole('button', { name: 'Restore…' }).click();
    await expect(modal(page).locator('h2')).toHaveText('Restore this backup?');
    await expect(modal(page)).toContainText('Backup: 1 business (Folder Co Old) · 2 invoices · 0 clients');
    await expect(modal(page)).toContainText('Now: 1 business (Folder Co) · 0 invoices · 1 client');
    await expect(modal(page)).toContainText('Folder Co is replaced with the backup, on every computer that syncs it.');
    await modal(page).getByRole('button', { name: 'Restore backup' }).click();
    await expect(toast(page)).toHaveText('Backup restored');

    const file = readJson(path.join(ownFolder, 'db.json'));
    expect(file.businesses.map((b) => [b.id, b.settings.business.name, b.invoices.length])).toEqual([['f1', 'Folder Co Old', 2]]);
    expect(file.settings).toEqual({ activeBusiness: 'f1', businessFolder: true });
    // The main data file and its business are untouched.
    expect(host.readJson()).toEqual(mainBefore);
    // The folder's file as it was before the restore is kept under a label.
    const kept = backupsIn(path.join(ownFolder, 'backups'), '-before-restore-');
    expect(kept).toHaveLength(1);
    expect(fs.readFileSync(path.join(ownFolder, 'backups', kept[0]), 'utf8')).toBe(before);
    const s = (await pageState(page)).store;
    expect(s.businesses.map((b) => [b.id, b.settings.business.name])).toEqual([['m1', 'Main Co'], ['f1', 'Folder Co Old']]);
    // The restored backup, the labelled snapshot and the day's backup the write kept.
    await expect(rows(page)).toHaveCount(3);
    await expect(page.locator('#backupList')).toContainText('(before a restore)');
  } finally {
    await host.stop();
  }
});

// Chooses `content` in the import file chooser.
// Written to a file first: the file chooser takes a buffer of at most 50 MB. The files go
// once the tests are done, the largest being 64 MB.
const importDirs = [];
test.afterAll(() => {
  for (const dir of importDirs) fs.rmSync(dir, { recursive: true, force: true });
});

function importFile(page, content, name = 'backup.json') {
  const dir = tempDir('import');
  importDirs.push(dir);
  const file = path.join(dir, name);
  fs.writeFileSync(file, typeof content === 'string' ? content : JSON.stringify(content));
  return page.locator('#importFile').setInputFiles(file);
}

test('importing one business without an id replaces the business of that name and keeps its id', async ({ page }) => {
  const mainCo = business('m1', 'Main Co', { clients: [makeClient({ id: 'mc', name: 'Main Client' })] });
  const main = makeDataFile([mainCo, business('m2', 'Other Co')], { settings: { activeBusiness: 'm2' }, meta: null });
  const host = await startHost({ files: { 'db.json': main } });
  try {
    const before = host.readJson();
    await page.goto(host.url + '#/settings');
    await settled(page);
    const asked = [];
    page.on('dialog', (d) => {
      asked.push(d.message());
      d.accept();
    });
    // An exported business with no id of its own: the name is what matches it.
    const incoming = {
      settings: { business: { name: 'Main Co', phone: '555-0199' } },
      clients: [makeClient({ id: 'nc', name: 'New Client' })],
      invoices: [makeInvoice({ id: 'ni', clientId: 'nc' })],
    };
    await importFile(page, incoming);
    await expect(toast(page)).toHaveText('Backup imported');
    expect(asked).toEqual(['Replace Main Co with this backup? Your current data is kept in the daily backup folder.']);
    const file = host.readJson();
    expect(file.businesses.map((b) => b.id)).toEqual(['m1', 'm2']);
    expect(file.businesses[0].settings.business.phone).toBe('555-0199');
    expect(file.businesses[0].clients.map((c) => c.name)).toEqual(['New Client']);
    expect(file.settings.activeBusiness).toBe('m1');
    await expect(page.locator('#bizSel')).toHaveValue('m1');
    // The data file as it was before the import is kept under a label.
    const kept = backupsIn(host.file('backups'), '-before-import-');
    expect(kept).toHaveLength(1);
    expect(readJson(path.join(host.file('backups'), kept[0]))).toEqual(before);

    // A data file of the older format, with a new name, is added as a business.
    asked.length = 0;
    await hideToast(page);
    await importFile(page, { version: 1, settings: { business: { name: 'Old Format Ltd' } }, clients: [], invoices: [makeInvoice()] }, 'db.json');
    await expect(toast(page)).toHaveText('Backup imported');
    expect(asked).toEqual(['Add Old Format Ltd from this backup as a business?']);
    const after = host.readJson();
    expect(after.businesses.map((b) => b.settings.business.name)).toEqual(['Main Co', 'Other Co', 'Old Format Ltd']);
    expect(after.businesses[2].version).toBeUndefined();
    await expect(page.locator('#bizSel option:checked')).toHaveText('Old Format Ltd');
  } finally {
    await host.stop();
  }
});

test('a refused import and a declined question change nothing', async ({ page }) => {
  const host = await startHost({ files: { 'db.json': makeDataFile([business('m1', 'Main Co')], { meta: null }) } });
  try {
    await page.goto(host.url + '#/settings');
    await settled(page);
    const before = fs.readFileSync(host.file('db.json'), 'utf8');
    const asked = [];
    page.on('dialog', (d) => {
      asked.push(d.message());
      d.dismiss();
    });
    for (const bad of ['{not json', { settings: {}, invoices: {} }, { clients: [] }]) {
      await importFile(page, bad);
      await expect(toast(page)).toHaveText('That file is not a valid backup');
      await hideToast(page);
    }
    expect(asked).toEqual([]);

    // Declined: the question was the last thing that happened.
    const question = page.waitForEvent('dialog');
    await importFile(page, makeDataFile([business('x1', 'Stranger'), business('x2', 'Other')], { meta: null }));
    expect((await question).message()).toBe('Replace ALL businesses with this backup (2 businesses)? Your current data is kept in the daily backup folder.');
    await expect(toast(page)).toBeHidden();
    expect(fs.readFileSync(host.file('db.json'), 'utf8')).toBe(before);
    expect(backupsIn(host.file('backups'), 'before-import')).toEqual([]);
    expect((await pageState(page)).store.businesses.map((b) => b.id)).toEqual(['m1']);
  } finally {
    await host.stop();
  }
});

test('the full export leaves out a business whose folder is missing; the clients sheet lists every business', async ({ page }) => {
  const ownFolder = path.join(tempDir('own'), 'Invoicing - Folder Co');
  const main = twoPlaces(ownFolder);
  main.settings.locations.gone = { name: 'Gone Co', paths: { 'Test PC': path.join(tempDir('nowhere'), 'absent') } };
  main.settings.order.push('gone');
  const host = await startHost({ files: { 'db.json': main } });
  try {
    await page.goto(host.url + '#/settings');
    await settled(page);
    const exported = page.waitForEvent('download');
    await page.getByRole('button', { name: 'Export full backup (.json)' }).click();
    const file = await exported;
    expect(file.suggestedFilename()).toMatch(/^invoicing-backup-\d{4}-\d\d-\d\d\.json$/);
    const text = fs.readFileSync(await file.path(), 'utf8');
    expect(text.startsWith('{\n "version": 2,\n "settings": {')).toBe(true);
    const out = JSON.parse(text);
    expect(out.businesses.map((b) => b.id)).toEqual(['m1', 'f1']);
    expect(out.businesses[1].clients.map((c) => c.name)).toEqual(['Folder Client']);
    expect(Object.keys(out.settings.locations)).toEqual(['f1', 'gone']);

    const sheet = page.waitForEvent('download');
    await page.getByRole('button', { name: 'Export clients (.csv)' }).click();
    const csvFile = await sheet;
    expect(csvFile.suggestedFilename()).toMatch(/^clients-\d{4}-\d\d-\d\d\.csv$/);
    expect(fs.readFileSync(await csvFile.path(), 'utf8').split('\n')).toEqual([
      '\uFEFFBusiness,Name,Contact,Email,Phone,Tax ID,Address,Notes',
      'Main Co,Main Client,,,,,,',
      'Folder Co,Folder Client,,,,,,',
    ]);

    // Importing over the business whose folder is missing would write it nowhere: refused.
    const before = fs.readFileSync(host.file('db.json'), 'utf8');
    await importFile(page, business('gone', 'Gone Co'));
    await expect(toast(page)).toHaveText('Gone Co is kept in a folder that is not here — locate its folder first, then import');
    expect(fs.readFileSync(host.file('db.json'), 'utf8')).toBe(before);
  } finally {
    await host.stop();
  }
});

test('deleting a business kept in its own folder leaves it in the backups of both files first', async ({ page }) => {
  const ownFolder = path.join(tempDir('own'), 'Invoicing - Folder Co');
  const main = twoPlaces(ownFolder);
  const host = await startHost({ files: { 'db.json': main } });
  try {
    await page.goto(host.url + '#/settings');
    await settled(page);
    await page.getByRole('button', { name: 'Switch to' }).click();
    await expect(toast(page)).toHaveText('Switched to Folder Co');
    await settled(page);
    await page.goto(host.url + '#/settings');
    const mainBefore = fs.readFileSync(host.file('db.json'), 'utf8');
    const folderBefore = fs.readFileSync(path.join(ownFolder, 'db.json'), 'utf8');
    await page.getByRole('button', { name: 'Delete Folder Co…' }).click();
    await page.getByLabel('Type the business name to confirm').fill('Folder Co');
    await page.getByRole('button', { name: 'Delete business' }).click();
    await expect(toast(page)).toHaveText('Switched to Main Co');
    await settled(page);
    expect(Object.keys(host.readJson().settings.locations || {})).toEqual([]);

    // The main data file as it was, naming the folder, and the folder's file with the business.
    const mainKept = backupsIn(host.file('backups'), '-before-delete-');
    expect(mainKept).toHaveLength(1);
    expect(fs.readFileSync(path.join(host.file('backups'), mainKept[0]), 'utf8')).toBe(mainBefore);
    const folderKept = backupsIn(path.join(ownFolder, 'backups'), '-before-delete-');
    expect(folderKept).toHaveLength(1);
    expect(fs.readFileSync(path.join(ownFolder, 'backups', folderKept[0]), 'utf8')).toBe(folderBefore);
    const kept = readJson(path.join(ownFolder, 'backups', folderKept[0]));
    expect(kept.businesses.map((b) => [b.id, b.clients.map((c) => c.name)])).toEqual([['f1', ['Folder Client']]]);
  } finally {
    await host.stop();
  }
});

test('an import of an empty, a newer-version or an oversized backup is refused with its reason, the data file untouched', async ({ page }) => {
  const host = await startHost({ files: { 'db.json': makeDataFile([business('m1', 'Main Co')], { meta: null }) } });
  try {
    await page.goto(host.url + '#/settings');
    await settled(page);
    const before = fs.readFileSync(host.file('db.json'), 'utf8');
    const asked = [];
    page.on('dialog', (d) => {
      asked.push(d.message());
      d.dismiss();
    });
    const rows = [
      [{ version: 2, settings: {}, businesses: [] }, 'Not imported: The file holds no business. Nothing was changed.'],
      [
        { version: 3, settings: {}, businesses: [business('x1', 'From The Future')] },
        'Not imported: This file was made by a newer version of Invoicing (file version 3); update Invoicing to open it. Nothing was changed.',
      ],
      [
        { version: 3, id: 'm1', settings: { business: { name: 'Main Co' } }, invoices: [] },
        'Not imported: This file was made by a newer version of Invoicing (file version 3); update Invoicing to open it. Nothing was changed.',
      ],
      // More than any write could keep: refused before it is read into memory.
      [
        JSON.stringify(makeDataFile([business('x2', 'Huge')])) + ' '.repeat(64 * 1024 * 1024),
        'Not imported: The file is larger than 64 MB, the most a data file may hold. Nothing was changed.',
      ],
    ];
    for (const [file, words] of rows) {
      await importFile(page, file);
      await expect(toast(page)).toHaveText(words);
      await hideToast(page);
    }
    expect(asked).toEqual([]);
    expect(fs.readFileSync(host.file('db.json'), 'utf8')).toBe(before);
    expect(backupsIn(host.file('backups'), 'before-import')).toEqual([]);
    expect((await pageState(page)).store.businesses.map((b) => [b.id, b.settings.business.name])).toEqual([['m1', 'Main Co']]);
  } finally {
    await host.stop();
  }
});
