// Businesses kept in folders of their own, against the real host: moving one into an empty
// cloud-drive folder and back, the three answers when the folder already holds it, the folders
// a move refuses (one that cannot be written, one holding other businesses too, the data
// folder itself), the missing-folder screen with "Check again" and "Locate folder…", and a large
// business in its own folder shared by two computers. The folder dialog is a stand-in for
// zenity on the host's PATH that answers with the folder a test chose.
import { test, expect } from '@playwright/test';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { startHost, startPair, tempDir, pageState, editInPage, fakeDialog } from './harness.mjs';
import { makeBusiness, makeDataFile, makeFolderFile, makeClient, makeInvoice, makeLine } from '../web/tests/factories.mjs';

const business = (id, name, lists = {}, details = {}) => makeBusiness({ id, settings: { business: { name, ...details } }, ...lists });


const readJson = (file) => JSON.parse(fs.readFileSync(file, 'utf8'));
const readText = (file) => fs.readFileSync(file, 'utf8');
const writeJson = (file, v) => {
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, typeof v === 'string' ? v : JSON.stringify(v));
};
const toast = (page) => page.locator('#toast');
const modal = (page) => page.locator('#modalCard');
// `timeout` for writes of large files on a busy machine.
const settled = (page, timeout) => expect(page.locator('#saveState')).toHaveText('All changes saved', { timeout });

// Immutable folders refuse new entries even to root (a read-only folder does not).
function immutable(dir, on) {
  execFileSync('chattr', [on ? '+i' : '-i', dir]);
}

const mine = () =>
  makeDataFile([
    business('m1', 'Mine Co', { clients: [makeClient({ id: 'mc', name: 'Mine Client' })] }),
    business('m2', 'Other Co'),
  ], { meta: null });

async function start(page, { files = { 'db.json': mine() }, home, at = '#/settings' } = {}) {
  const dialog = fakeDialog();
  const host = await startHost({ files, home, env: dialog.env });
  await page.goto(host.url + at);
  await settled(page);
  return { host, dialog };
}

// Opens the business-folder dialog of the business in row `i` of the businesses card.
async function openWhere(page, i = 0) {
  await page.locator('.biz-list tr').nth(i).getByRole('button', { name: "Change where it's stored…" }).click();
}

async function chooseOther(page, dialog, folder) {
  dialog.choose(folder);
  await openWhere(page);
  await expect(modal(page).locator('h2')).toHaveText('Where should Mine Co be stored?');
  await modal(page).getByRole('button', { name: /Choose another folder…/ }).click();
}

test('a business moves into an empty cloud-drive folder and back to the main data folder', async ({ page }) => {
  const home = tempDir('home');
  fs.mkdirSync(path.join(home, 'Dropbox'));
  const { host } = await start(page, { home });
  const folder = path.join(home, 'Dropbox', 'Invoicing - Mine Co');
  try {
    await openWhere(page);
    await expect(modal(page).locator('h2')).toHaveText('Where should Mine Co be stored?');
    await expect(modal(page)).toContainText('Now: in the main data folder, together with your other businesses.');
    const drive = modal(page).locator('.folder-opt').first();
    await expect(drive.locator('b')).toHaveText('Dropbox');
    await expect(drive.locator('.path')).toHaveText(folder);
    await drive.click();
    await expect(modal(page).locator('h2')).toHaveText('Move Mine Co to its own folder?');
    await expect(modal(page).locator('.path')).toHaveText(folder);
    await modal(page).getByRole('button', { name: 'Move Mine Co' }).click();
    await expect(toast(page)).toHaveText('Mine Co is now stored in Dropbox › Invoicing - Mine Co');
    await expect(page.locator('#modal')).toHaveClass(/hidden/);

    const own = readJson(path.join(folder, 'db.json'));
    expect(own.settings).toEqual({ activeBusiness: 'm1', businessFolder: true });
    expect(own.businesses.map((b) => [b.id, b.clients.map((c) => c.name)])).toEqual([['m1', ['Mine Client']]]);
    const main = host.readJson();
    expect(main.businesses.map((b) => b.id)).toEqual(['m2']);
    expect(main.settings.order).toEqual(['m1', 'm2']);
    expect(main.settings.locations.m1).toEqual({ name: 'Mine Co', paths: { 'Test PC': folder }, kind: 'Dropbox', rel: 'Invoicing - Mine Co' });
    await expect(page.locator('.biz-list tr').first()).toContainText('Dropbox › Invoicing - Mine Co');

    // Changes now go to the business's own folder.
    await page.getByLabel('Phone').fill('555-0100');
    await settled(page);
    expect(readJson(path.join(folder, 'db.json')).businesses[0].settings.business.phone).toBe('555-0100');
    const left = readText(path.join(folder, 'db.json'));

    await openWhere(page);
    const current = modal(page).locator('.folder-opt', { hasText: 'Dropbox' });
    await expect(current).toBeDisabled();
    await expect(current.locator('.badge')).toHaveText('Current');
    await modal(page).getByRole('button', { name: /Main data folder/ }).click();
    await expect(toast(page)).toHaveText('Mine Co is now stored in the main data folder. Its old folder was left as an extra copy.');
    const back = host.readJson();
    expect(back.businesses.map((b) => b.id)).toEqual(['m1', 'm2']);
    expect(back.businesses[0].settings.business.phone).toBe('555-0100');
    expect(back.settings.locations).toEqual({});
    expect(readText(path.join(folder, 'db.json'))).toBe(left);
  } finally {
    await host.stop();
  }
});

// A folder that already holds Mine Co, as another computer moved it there: another client and
// another phone number.
function theirCopy() {
  const folder = path.join(tempDir('shared'), 'Mine Books');
  const b = business('m1', 'Mine Co', { clients: [makeClient({ id: 'tc', name: 'Their Client' })] }, { phone: '555-THEIRS' });
  writeJson(path.join(folder, 'db.json'), makeFolderFile(b, { meta: null }));
  return { folder, text: readText(path.join(folder, 'db.json')) };
}

async function answer(page, dialog, folder, button) {
  await chooseOther(page, dialog, folder);
  await expect(modal(page).locator('h2')).toHaveText('That folder already has Mine Co');
  await expect(modal(page)).toContainText('In that folder: 1 business (Mine Co) · 0 invoices · 1 client');
  await expect(modal(page)).toContainText('On this computer: 1 business (Mine Co) · 0 invoices · 1 client');
  await modal(page).getByRole('button', { name: button }).click();
}

test('"Use the copy in that folder" takes the folder\'s business and writes nothing there', async ({ page }) => {
  const { host, dialog } = await start(page);
  const { folder, text } = theirCopy();
  try {
    await answer(page, dialog, folder, 'Use the copy in that folder');
    await expect(toast(page)).toHaveText('Now using Mine Co from ' + folder);
    expect(readText(path.join(folder, 'db.json'))).toBe(text);
    expect(fs.existsSync(path.join(folder, 'backups'))).toBe(false);
    const main = host.readJson();
    expect(main.businesses.map((b) => b.id)).toEqual(['m2']);
    expect(main.settings.locations.m1.paths).toEqual({ 'Test PC': folder });
    const s = await pageState(page);
    expect(s.db.id).toBe('m1');
    expect(s.db.clients.map((c) => c.name)).toEqual(['Their Client']);
    await expect(page.getByLabel('Phone')).toHaveValue('555-THEIRS');
  } finally {
    await host.stop();
  }
});

test('"Replace it with this computer\'s copy" keeps the folder\'s file as a backup labelled replaced', async ({ page }) => {
  const { host, dialog } = await start(page);
  const { folder, text } = theirCopy();
  try {
    await answer(page, dialog, folder, "Replace it with this computer's copy");
    await expect(toast(page)).toHaveText('Mine Co is now stored in ' + folder);
    const own = readJson(path.join(folder, 'db.json'));
    expect(own.businesses[0].clients.map((c) => c.name)).toEqual(['Mine Client']);
    expect(own.businesses[0].settings.business.phone).toBe('');
    const kept = fs.readdirSync(path.join(folder, 'backups')).filter((n) => /^db-\d{4}-\d\d-\d\d-replaced-\d{6}\.json$/.test(n));
    expect(kept).toHaveLength(1);
    expect(readText(path.join(folder, 'backups', kept[0]))).toBe(text);
    expect(host.readJson().businesses.map((b) => b.id)).toEqual(['m2']);
  } finally {
    await host.stop();
  }
});

test('"Combine both" writes a file holding the records of both copies', async ({ page }) => {
  const { host, dialog } = await start(page);
  const { folder, text } = theirCopy();
  try {
    await answer(page, dialog, folder, 'Combine both');
    await expect(toast(page)).toHaveText('Mine Co combined and stored in ' + folder);
    // The folder's file as it was is kept in its backups before the combined one replaces it.
    const kept = fs.readdirSync(path.join(folder, 'backups')).filter((n) => n.includes('-before-combine-'));
    expect(kept.map((n) => readText(path.join(folder, 'backups', n)))).toEqual([text]);
    const own = readJson(path.join(folder, 'db.json'));
    expect(own.settings).toEqual({ activeBusiness: 'm1', businessFolder: true });
    expect(own.businesses[0].clients.map((c) => c.name)).toEqual(['Mine Client', 'Their Client']);
    // Both sides set the phone; this computer's value wins.
    expect(own.businesses[0].settings.business.phone).toBe('');
    expect(host.readJson().businesses.map((b) => b.id)).toEqual(['m2']);
    expect((await pageState(page)).db.clients.map((c) => c.name)).toEqual(['Mine Client', 'Their Client']);
  } finally {
    await host.stop();
  }
});

test('a folder that cannot take the business\'s file: the move is refused and the business stays in the main data file', async ({ page }) => {
  const { host, dialog } = await start(page);
  const locked = path.join(tempDir('shared'), 'Locked');
  fs.mkdirSync(locked);
  // A folder "inside" an ordinary file can never be created.
  const underFile = path.join(tempDir('shared'), 'a-file');
  fs.writeFileSync(underFile, 'not a folder');
  immutable(locked, true);
  try {
    const before = readText(host.file('db.json'));
    for (const folder of [locked, path.join(underFile, 'Books')]) {
      await chooseOther(page, dialog, folder);
      await expect(modal(page).locator('h2')).toHaveText('Move Mine Co to its own folder?');
      await modal(page).getByRole('button', { name: 'Move Mine Co' }).click();
      await expect(toast(page)).toHaveText(/^Could not move it: .+ — it stays where it was$/);
      await modal(page).getByRole('button', { name: 'Cancel' }).click();
      expect(readText(host.file('db.json'))).toBe(before);
      const s = await pageState(page);
      expect(s.store.settings.locations || {}).toEqual({});
      expect(s.store.businesses.map((b) => b.id)).toEqual(['m1', 'm2']);
    }
    expect(fs.readdirSync(locked)).toEqual([]);
    // Work goes on in the main data file.
    await page.getByLabel('Phone').fill('555-0101');
    await settled(page);
    expect(host.readJson().businesses[0].settings.business.phone).toBe('555-0101');
  } finally {
    immutable(locked, false);
    await host.stop();
  }
});

test('when the main data file cannot record the move, the business stays kept in the main data file', async ({ page }) => {
  const { host, dialog } = await start(page);
  const folder = path.join(tempDir('shared'), 'Books');
  immutable(host.dataDir, true);
  try {
    const before = readText(host.file('db.json'));
    await chooseOther(page, dialog, folder);
    await modal(page).getByRole('button', { name: 'Move Mine Co' }).click();
    await expect(toast(page)).toHaveText(/^Could not move it: .+/);
    expect(readText(host.file('db.json'))).toBe(before);
    // The folder's file was written first and stays there as an extra copy.
    expect(readJson(path.join(folder, 'db.json')).businesses.map((b) => b.id)).toEqual(['m1']);
    const s = await pageState(page);
    expect(s.store.settings.locations || {}).toEqual({});
    await modal(page).getByRole('button', { name: 'Cancel' }).click();
    immutable(host.dataDir, false);
    // The next change lands in the main data file, with the business still in it.
    await page.getByLabel('Phone').fill('555-0102');
    await settled(page);
    const main = host.readJson();
    expect(main.businesses.map((b) => b.id)).toEqual(['m1', 'm2']);
    expect(main.businesses[0].settings.business.phone).toBe('555-0102');
    expect(main.settings.locations || {}).toEqual({});
  } finally {
    immutable(host.dataDir, false);
    await host.stop();
  }
});

test('folders holding other data, this business among others, or the data folder itself are refused', async ({ page }) => {
  const { host, dialog } = await start(page);
  const shared = tempDir('shared');
  const cases = [
    [path.join(shared, 'Other'), makeDataFile([business('x1', 'Stranger')], { meta: null }), 'That folder already holds other Invoicing data. Choose an empty folder.'],
    [
      path.join(shared, 'Mixed'),
      makeDataFile([business('m1', 'Mine Co'), business('x1', 'Stranger')], { meta: null }),
      'That folder holds other businesses as well as this one. Choose an empty folder, or one that holds only this business.',
    ],
  ];
  try {
    const before = readText(host.file('db.json'));
    for (const [folder, content, message] of cases) {
      writeJson(path.join(folder, 'db.json'), content);
      const text = readText(path.join(folder, 'db.json'));
      await chooseOther(page, dialog, folder);
      await expect(toast(page)).toHaveText(message);
      await expect(modal(page).locator('h2')).toHaveText('Where should Mine Co be stored?');
      await modal(page).getByRole('button', { name: 'Cancel' }).click();
      expect(readText(path.join(folder, 'db.json'))).toBe(text);
    }
    await chooseOther(page, dialog, host.dataDir);
    await expect(toast(page)).toHaveText('That is the main data folder — choose “Main data folder” instead');
    expect(readText(host.file('db.json'))).toBe(before);
  } finally {
    await host.stop();
  }
});

test('a missing folder shows the missing-folder screen; "Locate folder…" finds it again', async ({ page }) => {
  const nowhere = path.join(tempDir('nowhere'), 'Invoicing - Folder Co');
  const main = makeDataFile([business('m1', 'Mine Co')], {
    settings: { order: ['m1', 'f1'], locations: { f1: { name: 'Folder Co', paths: { 'Test PC': nowhere } } } },
    meta: null,
  });
  const { host, dialog } = await start(page, { files: { 'db.json': main } });
  const found = path.join(tempDir('moved'), 'Folder Co Books');
  writeJson(path.join(found, 'db.json'), makeFolderFile(business('f1', 'Folder Co', { invoices: [makeInvoice()] }), { meta: null }));
  const wrong = path.join(tempDir('moved'), 'Someone Else');
  writeJson(path.join(wrong, 'db.json'), makeFolderFile(business('z9', 'Zed Co'), { meta: null }));
  try {
    const view = page.locator('#view');
    await page.locator('#bizSel').selectOption('f1');
    await expect(view.locator('h1')).toHaveText('Folder Co');
    await expect(view.locator('h2')).toHaveText("This business's folder isn't available on this computer");
    await expect(view).toContainText('Folder Co is kept in its own folder: ' + nowhere + '.');
    await expect(view).toContainText('Looked in: ' + nowhere);
    await expect(view).toContainText("Make sure the folder is available on this computer. If it's somewhere else here, locate it.");
    await expect(page.locator('#bizSel option:checked')).toHaveText('Folder Co (folder not found)');

    await view.getByRole('button', { name: 'Check again' }).click();
    await expect(toast(page)).toHaveText('Still not found');

    dialog.choose(wrong);
    await view.getByRole('button', { name: 'Locate folder…' }).click();
    await expect(toast(page)).toHaveText("That folder doesn't contain Folder Co");
    expect(host.readJson().settings.locations.f1.paths).toEqual({ 'Test PC': nowhere });

    dialog.choose(found);
    await view.getByRole('button', { name: 'Locate folder…' }).click();
    await expect(toast(page)).toHaveText('Found it');
    await expect(view.locator('h1')).not.toHaveText('Folder Co');
    await page.goto(host.url + '#/invoices');
    await expect(view).toContainText('INV-0001');
    expect(host.readJson().settings.locations.f1.paths).toEqual({ 'Test PC': found });
    expect((await pageState(page)).missing).toEqual([]);
  } finally {
    await host.stop();
  }
});

// About 3 MB: far past the 1 MiB a host call took before business-folder files got the data
// file's limit.
// Waits for writes and reads of the large file, which take seconds on a busy machine.
const BIG = 60_000;

function bigBusiness() {
  const invoices = [];
  for (let k = 0; k < 3000; k++) {
    invoices.push(makeInvoice({ id: 'i' + k, number: 'INV-' + k, items: [makeLine({ id: 'l' + k, description: 'd'.repeat(900) })] }));
  }
  return business('f1', 'Big Co', { clients: [makeClient()], invoices });
}

test('a business of 3 MB kept in its own folder saves, reloads and syncs between two computers', async ({ browser }) => {
  test.setTimeout(240_000);
  const folder = path.join(tempDir('cloud'), 'Invoicing - Big Co');
  writeJson(path.join(folder, 'db.json'), makeFolderFile(bigBusiness(), { meta: null }));
  expect(fs.statSync(path.join(folder, 'db.json')).size).toBeGreaterThan(3_000_000);
  // Every business of this data set is kept in a folder of its own.
  const locations = { f1: { name: 'Big Co', paths: { Laptop: folder, Desktop: folder } } };
  const main = makeDataFile([], { settings: { activeBusiness: 'f1', order: ['f1'], locations }, meta: null });
  const pair = await startPair({ files: { 'db.json': main } });
  const laptop = await browser.newPage();
  const desktop = await browser.newPage();
  try {
    await laptop.goto(pair.a.url + '#/settings');
    await settled(laptop, BIG);
    await editInPage(laptop, (db) => {
      db.settings.business.phone = '555-LAPTOP';
    });
    await settled(laptop, BIG);
    expect(readJson(path.join(folder, 'db.json')).businesses[0].settings.business.phone).toBe('555-LAPTOP');

    await laptop.reload();
    await settled(laptop, BIG);
    await expect(laptop.getByLabel('Phone')).toHaveValue('555-LAPTOP', { timeout: BIG });

    await desktop.goto(pair.b.url + '#/settings');
    await settled(desktop, BIG);
    await expect(desktop.getByLabel('Phone')).toHaveValue('555-LAPTOP', { timeout: BIG });
    await editInPage(desktop, (db) => {
      db.settings.business.email = 'desk@example.com';
      db.invoices[0].notes = 'from the desktop';
    });
    await settled(desktop, BIG);

    // The laptop picks the change up when its window gains focus (asked again until it has:
    // a check that finds the laptop busy stays away and waits for the next focus).
    await expect
      .poll(
        async () => {
          await laptop.evaluate(() => window.dispatchEvent(new Event('focus')));
          return (await pageState(laptop)).db.settings.business.email;
        },
        { timeout: BIG },
      )
      .toBe('desk@example.com');
    const file = readJson(path.join(folder, 'db.json'));
    expect(file.businesses[0].invoices).toHaveLength(3000);
    expect(file.businesses[0].invoices[0].notes).toBe('from the desktop');
    expect(file.meta.savedBy).toBe('Desktop');
  } finally {
    await laptop.close();
    await desktop.close();
    await pair.stop();
  }
});
