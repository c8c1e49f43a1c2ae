// The data-folder card against the real host: the sync status inside and outside a cloud-drive
// folder, moving to an empty folder, and the three answers when the chosen folder already holds
// data, with the failures (a folder that cannot be written, a folder that vanished) leaving the
// old folder in use and nothing lost. The folder dialog is a stand-in for zenity on the host's
// PATH that answers with the folder a test chose.
import { test, expect } from '@playwright/test';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { startHost, tempDir, pageState, fakeDialog, until } from './harness.mjs';
import { makeBusiness, makeClient, makeInvoice, makeDataFile } from '../web/tests/factories.mjs';

const named = (name) => ({ business: { name } });

// This computer's data: one business with a client and an invoice.
const mine = () =>
  makeDataFile(
    [
      makeBusiness({
        id: 'm1',
        settings: named('Mine Ltd'),
        clients: [makeClient({ id: 'mc', name: 'Mine Client' })],
        invoices: [makeInvoice({ id: 'mi', number: 'M-1', items: [] })],
      }),
    ],
    { meta: null },
  );

// What another computer left in the chosen folder: two businesses.
const theirs = () =>
  makeDataFile(
    [
      makeBusiness({ id: 't1', settings: named('Alpha'), clients: [makeClient({ id: 'tc', name: 'Alpha Client' })] }),
      makeBusiness({ id: 't2', settings: named('Beta') }),
    ],
    {
      settings: { activeBusiness: 't2' },
      meta: { rev: 'r-theirs', savedAt: '2025-03-04T14:25:00.000Z', savedBy: 'OFFICE-PC' },
    },
  );

const readJson = (file) => JSON.parse(fs.readFileSync(file, 'utf8'));
const writeJson = (file, v) => {
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, typeof v === 'string' ? v : JSON.stringify(v));
};
const configOf = (host) => readJson(host.config).dataDir;
const toast = (page) => page.locator('#toast');
const modal = (page) => page.locator('#modalCard');
const settled = (page) => expect(page.locator('#saveState')).toHaveText('All changes saved');

// Starts a host on `files` with the dialog stand-in and opens the settings screen.
async function start(page, { files = {}, home } = {}) {
  const dialog = fakeDialog();
  const host = await startHost({ files, home, env: dialog.env });
  await page.goto(host.url + '#/settings');
  await settled(page);
  return { host, dialog };
}

async function chooseOther(page, dialog, folder) {
  dialog.choose(folder);
  const before = dialog.answered();
  await page.locator('[data-act="chooseFolder"]').click();
  await expect(modal(page).locator('h2')).toHaveText('Where should your data live?');
  await page.getByRole('button', { name: /Choose another folder…/ }).click();
  // The dialog has read its answer before the test gives the next one.
  await until('the folder dialog to answer', () => dialog.answered() > before);
}

// Immutable folders refuse new entries even to root (a read-only folder does not).
function immutable(dir, on) {
  execFileSync('chattr', [on ? '+i' : '-i', dir]);
}

test('the sync card inside and outside a cloud-drive folder', async ({ page }) => {
  const home = tempDir('home');
  fs.mkdirSync(path.join(home, 'Dropbox'));
  const local = await start(page, { home, files: { 'db.json': mine() } });
  try {
    const status = page.locator('.sync-status');
    await expect(status).toHaveClass(/local/);
    await expect(status).toContainText('Stored on this computer only');
    await expect(status).toContainText('Data folder: ' + local.host.dataDir);
    await expect(status).toContainText('This computer: Test PC');
    await page.getByRole('button', { name: 'Set up cloud sync…' }).click();
    const choice = modal(page).locator('.folder-opt').first();
    await expect(choice.locator('b')).toHaveText('Dropbox');
    await expect(choice.locator('.path')).toHaveText(path.join(home, 'Dropbox', 'Invoicing'));
    await expect(choice.locator('.badge')).toHaveCount(0);
    await expect(choice).toBeEnabled();
    await expect(modal(page).getByRole('button', { name: /This computer only/ })).toHaveCount(0);
  } finally {
    await local.host.stop();
  }

  const inDrive = path.join(home, 'Dropbox', 'Books', 'Invoicing');
  const cloud = await startHost({ home, dataDir: inDrive, files: { 'db.json': mine() } });
  try {
    await page.goto(cloud.url + '#/settings');
    await settled(page);
    const status = page.locator('.sync-status');
    await expect(status).not.toHaveClass(/local/);
    await expect(status).toContainText('Syncing with Dropbox');
    await expect(status).toContainText('Your data is backed up to your Dropbox account');
    await expect(status).toContainText('Data folder: ' + inDrive);
    await page.getByRole('button', { name: 'Change data folder…' }).click();
    const choice = modal(page).locator('.folder-opt').first();
    await expect(choice.locator('b')).toHaveText('Dropbox');
    await expect(choice.locator('.badge')).toHaveText('Current');
    await expect(choice.locator('.path')).toHaveText(inDrive);
    await expect(choice).toBeDisabled();
    await expect(modal(page).getByRole('button', { name: /This computer only/ })).toContainText('No cloud backup or syncing');
  } finally {
    await cloud.stop();
  }
});

test('moving to an empty folder copies the data and backups, and the next start uses it', async ({ page }) => {
  const home = tempDir('home');
  fs.mkdirSync(path.join(home, 'Dropbox'));
  const old = path.join(home, 'Documents', 'Invoicing');
  writeJson(path.join(old, 'backups', 'db-2024-01-01.json'), '{"old":1}');
  const { host } = await start(page, { home, files: { 'db.json': mine() } });
  const target = path.join(home, 'Dropbox', 'Invoicing');
  try {
    await page.getByRole('button', { name: 'Set up cloud sync…' }).click();
    await modal(page).locator('.folder-opt').first().click();
    await expect(modal(page).locator('h2')).toHaveText('Move your data to Dropbox?');
    await expect(modal(page)).toContainText('1 business (Mine Ltd) · 1 invoice · 1 client');
    await expect(modal(page)).toContainText('Your data file and backups are copied to ' + target + '.');
    await page.getByRole('button', { name: 'Move data' }).click();
    await expect(toast(page)).toHaveText('Your data is now stored in Dropbox');
    await expect(page.locator('#modal')).toHaveClass(/hidden/);
    await expect(page.locator('.sync-status')).toContainText('Syncing with Dropbox');
    await expect(page.locator('.sync-status')).toContainText('Data folder: ' + target);

    expect(configOf(host)).toBe(target);
    expect(fs.readFileSync(path.join(target, 'db.json'), 'utf8')).toBe(fs.readFileSync(path.join(old, 'db.json'), 'utf8'));
    expect(fs.readFileSync(path.join(target, 'backups', 'db-2024-01-01.json'), 'utf8')).toBe('{"old":1}');

    // Changes go to the new folder; the old one stays as it was.
    const oldText = fs.readFileSync(path.join(old, 'db.json'), 'utf8');
    await page.getByLabel('Business name', { exact: true }).fill('Mine GmbH');
    await settled(page);
    expect(readJson(path.join(target, 'db.json')).businesses[0].settings.business.name).toBe('Mine GmbH');
    expect(fs.readFileSync(path.join(old, 'db.json'), 'utf8')).toBe(oldText);
  } finally {
    await host.stop();
  }
  const again = await startHost({ home, keepConfig: true });
  try {
    expect(again.dataDir).toBe(target);
    await page.goto(again.url + '#/settings');
    await settled(page);
    await expect(page.locator('#bizSel option:checked')).toHaveText('Mine GmbH');
    await expect(page.locator('.sync-status')).toContainText('Data folder: ' + target);
  } finally {
    await again.stop();
  }
});

test('"Use the data in …" takes the folder as it is; a cancelled dialog and the current folder change nothing', async ({ page }) => {
  const { host, dialog } = await start(page);
  const target = path.join(tempDir('shared'), 'Books');
  writeJson(path.join(target, 'db.json'), theirs());
  try {
    // Cancelled: the stand-in answers with nothing.
    await chooseOther(page, dialog, '');
    await expect(modal(page).locator('h2')).toHaveText('Where should your data live?');
    await page.getByRole('button', { name: 'Cancel' }).click();
    await chooseOther(page, dialog, host.dataDir);
    await expect(page.locator('#modal')).toHaveClass(/hidden/);
    expect(configOf(host)).toBe(host.dataDir);

    await chooseOther(page, dialog, target);
    await expect(modal(page).locator('h2')).toHaveText('That folder already has Invoicing data');
    await expect(modal(page)).toContainText(
      /In that folder: 2 businesses \(Alpha, Beta\) · 0 invoices · 1 client, last saved Mar 4, 2025, \d{1,2}:25 [AP]M on OFFICE-PC/,
    );
    await expect(modal(page)).toContainText('On this computer: 1 business (Untitled business) · 0 invoices · 0 clients');
    await page.getByRole('button', { name: 'Use the data in that folder' }).click();
    await expect(toast(page)).toHaveText('Now using the data in that folder');
    await expect(page.locator('#bizSel option')).toHaveText(['Alpha', 'Beta', '+ Add business…']);
    await expect(page.locator('#bizSel')).toHaveValue('t2');
    expect(configOf(host)).toBe(target);
    expect(readJson(path.join(target, 'db.json'))).toEqual(theirs());
    expect(fs.existsSync(path.join(target, 'backups'))).toBe(false);
  } finally {
    await host.stop();
  }
});

test('"Combine both" on a fresh install keeps the folder\'s two businesses and nothing blank', async ({ page }) => {
  const { host, dialog } = await start(page);
  const target = path.join(tempDir('shared'), 'Books');
  writeJson(path.join(target, 'db.json'), theirs());
  const before = fs.readFileSync(path.join(target, 'db.json'), 'utf8');
  try {
    await chooseOther(page, dialog, target);
    await page.getByRole('button', { name: 'Combine both' }).click();
    await expect(toast(page)).toHaveText('Combined both — now using the data in that folder');
    await settled(page);
    const file = readJson(path.join(target, 'db.json'));
    expect(file.businesses.map((b) => b.id)).toEqual(['t1', 't2']);
    expect(file.settings.order).toEqual(['t1', 't2']);
    expect(file.meta.savedBy).toBe('Test PC');
    expect(configOf(host)).toBe(target);
    await expect(page.locator('#bizSel option')).toHaveText(['Alpha', 'Beta', '+ Add business…']);
    // The folder's own file, as it was, is kept as a labelled backup.
    const kept = fs.readdirSync(path.join(target, 'backups')).filter((n) => /^db-\d{4}-\d\d-\d\d-before-combine-\d{6}\.json$/.test(n));
    expect(kept).toHaveLength(1);
    expect(fs.readFileSync(path.join(target, 'backups', kept[0]), 'utf8')).toBe(before);
  } finally {
    await host.stop();
  }
});

test('"Combine both" joins this computer\'s business into the folder\'s and keeps working on it', async ({ page }) => {
  const { host, dialog } = await start(page, { files: { 'db.json': mine() } });
  const target = path.join(tempDir('shared'), 'Books');
  writeJson(path.join(target, 'db.json'), theirs());
  try {
    await chooseOther(page, dialog, target);
    await page.getByRole('button', { name: 'Combine both' }).click();
    await expect(toast(page)).toHaveText('Combined both — now using the data in that folder');
    await settled(page);
    const file = readJson(path.join(target, 'db.json'));
    expect(file.businesses.map((b) => b.id)).toEqual(['m1', 't1', 't2']);
    expect(file.businesses[0].clients.map((c) => c.name)).toEqual(['Mine Client']);
    expect(file.settings.activeBusiness).toBe('m1');
    await expect(page.locator('#bizSel')).toHaveValue('m1');
    expect((await pageState(page)).store.businesses.map((b) => b.id)).toEqual(['m1', 't1', 't2']);
  } finally {
    await host.stop();
  }
});

test('"Replace it with this computer\'s data" keeps the replaced file as a labelled backup', async ({ page }) => {
  const { host, dialog } = await start(page, { files: { 'db.json': mine() } });
  const target = path.join(tempDir('shared'), 'Books');
  writeJson(path.join(target, 'db.json'), theirs());
  const replaced = fs.readFileSync(path.join(target, 'db.json'), 'utf8');
  try {
    await chooseOther(page, dialog, target);
    await page.getByRole('button', { name: "Replace it with this computer's data" }).click();
    await expect(toast(page)).toHaveText('Your data is now stored in that folder');
    expect(configOf(host)).toBe(target);
    expect(readJson(path.join(target, 'db.json')).businesses.map((b) => b.id)).toEqual(['m1']);
    const kept = fs.readdirSync(path.join(target, 'backups')).filter((n) => /^db-\d{4}-\d\d-\d\d-replaced-\d{6}\.json$/.test(n));
    expect(kept).toHaveLength(1);
    expect(fs.readFileSync(path.join(target, 'backups', kept[0]), 'utf8')).toBe(replaced);
    await expect(page.locator('#bizSel option')).toHaveText(['Mine Ltd', '+ Add business…']);
  } finally {
    await host.stop();
  }
});

test('moving after the old data file went keeps the data on screen: it is written to the new folder', async ({ page }) => {
  const { host, dialog } = await start(page, { files: { 'db.json': mine() } });
  const target = path.join(tempDir('shared'), 'Books');
  try {
    fs.rmSync(host.dataDir, { recursive: true });
    await chooseOther(page, dialog, target);
    await page.getByRole('button', { name: 'Move data' }).click();
    await expect(toast(page)).toHaveText('Your data is now stored in that folder');
    await settled(page);
    expect(configOf(host)).toBe(target);
    const file = readJson(path.join(target, 'db.json'));
    expect(file.businesses.map((b) => [b.id, b.settings.business.name, b.clients.length])).toEqual([['m1', 'Mine Ltd', 1]]);
    await expect(page.locator('#bizSel option')).toHaveText(['Mine Ltd', '+ Add business…']);
  } finally {
    await host.stop();
  }
});

test('a data file that is not JSON counts as no data: the move dialog opens', async ({ page }) => {
  const { host, dialog } = await start(page, { files: { 'db.json': mine() } });
  const target = path.join(tempDir('shared'), 'Books');
  writeJson(path.join(target, 'db.json'), '{broken');
  try {
    await chooseOther(page, dialog, target);
    await expect(modal(page).locator('h2')).toHaveText('Move your data to that folder?');
  } finally {
    await host.stop();
  }
});

// Asserts that this computer's data is still on screen and in the old folder, which stays in use.
async function oldFolderInUse(page, host, oldText) {
  expect(configOf(host)).toBe(host.dataDir);
  expect(fs.readFileSync(host.file('db.json'), 'utf8')).toBe(oldText);
  await expect(page.locator('#bizSel option')).toHaveText(['Mine Ltd', '+ Add business…']);
  await expect(page.locator('.sync-status')).toContainText('Data folder: ' + host.dataDir);
  // A change still reaches the old folder.
  await page.getByLabel('Phone').fill('555-0100');
  await settled(page);
  expect(host.readJson().businesses[0].settings.business.phone).toBe('555-0100');
}

test('a folder that cannot be written: the move fails, says so, and the old folder stays in use', async ({ page }) => {
  const { host, dialog } = await start(page, { files: { 'db.json': mine() } });
  const target = path.join(tempDir('shared'), 'Locked');
  fs.mkdirSync(target);
  immutable(target, true);
  try {
    const oldText = fs.readFileSync(host.file('db.json'), 'utf8');
    await chooseOther(page, dialog, target);
    await page.getByRole('button', { name: 'Move data' }).click();
    await expect(toast(page)).toHaveText(/^Could not switch folders: .+ — still using /);
    await expect(toast(page)).toContainText('still using ' + host.dataDir);
    await expect(modal(page).locator('h2')).toHaveText('Move your data to that folder?');
    await page.getByRole('button', { name: 'Cancel' }).click();
    expect(fs.readdirSync(target)).toEqual([]);
    await oldFolderInUse(page, host, oldText);
  } finally {
    immutable(target, false);
    await host.stop();
  }
});

test('"Combine both" whose write is refused goes back to the old folder; both sides stay on disk', async ({ page }) => {
  const { host, dialog } = await start(page, { files: { 'db.json': mine() } });
  const target = path.join(tempDir('shared'), 'Locked');
  writeJson(path.join(target, 'db.json'), theirs());
  fs.mkdirSync(path.join(target, 'backups'));
  const theirText = fs.readFileSync(path.join(target, 'db.json'), 'utf8');
  immutable(target, true);
  try {
    const oldText = fs.readFileSync(host.file('db.json'), 'utf8');
    await chooseOther(page, dialog, target);
    await page.getByRole('button', { name: 'Combine both' }).click();
    await expect(toast(page)).toHaveText(/^Could not combine the data: .+ — still using /);
    await expect(toast(page)).toContainText('still using ' + host.dataDir);
    expect(fs.readFileSync(path.join(target, 'db.json'), 'utf8')).toBe(theirText);
    // The day's first write kept the file as the daily backup before the write itself failed.
    const kept = fs.readdirSync(path.join(target, 'backups')).filter((n) => n.includes('-before-combine-'));
    expect(kept).toHaveLength(1);
    expect(fs.readFileSync(path.join(target, 'backups', kept[0]), 'utf8')).toBe(theirText);
    await oldFolderInUse(page, host, oldText);
  } finally {
    immutable(target, false);
    await host.stop();
  }
});

test('a switch the page cannot follow sends the host back to the old folder', async ({ page }) => {
  const { host, dialog } = await start(page, { files: { 'db.json': mine() } });
  const target = path.join(tempDir('shared'), 'Books');
  try {
    const oldText = fs.readFileSync(host.file('db.json'), 'utf8');
    await chooseOther(page, dialog, target);
    // The host takes the folder, then its device information fails to come back once.
    await page.route('**/api/syncInfo', (r) => r.fulfill({ status: 400, contentType: 'application/json', body: '{"error":"no answer"}' }), { times: 1 });
    await page.getByRole('button', { name: 'Move data' }).click();
    await expect(toast(page)).toHaveText('Could not switch folders: no answer — still using ' + host.dataDir);
    await page.getByRole('button', { name: 'Cancel' }).click();
    // What was copied stays in the new folder as an extra copy.
    expect(fs.readFileSync(path.join(target, 'db.json'), 'utf8')).toBe(oldText);
    await oldFolderInUse(page, host, oldText);
  } finally {
    await host.stop();
  }
});

test('"Combine both" whose switch fails changes nothing', async ({ page }) => {
  const { host, dialog } = await start(page, { files: { 'db.json': mine() } });
  const target = path.join(tempDir('shared'), 'Books');
  writeJson(path.join(target, 'db.json'), theirs());
  const configDir = path.dirname(host.config);
  try {
    const oldText = fs.readFileSync(host.file('db.json'), 'utf8');
    await chooseOther(page, dialog, target);
    // The host cannot record another folder.
    immutable(configDir, true);
    await page.getByRole('button', { name: 'Combine both' }).click();
    await expect(toast(page)).toHaveText(/^Could not switch folders: .+ — still using /);
    immutable(configDir, false);
    await expect(modal(page).locator('h2')).toHaveText('That folder already has Invoicing data');
    await page.getByRole('button', { name: 'Cancel' }).click();
    expect(readJson(path.join(target, 'db.json'))).toEqual(theirs());
    await oldFolderInUse(page, host, oldText);
  } finally {
    immutable(configDir, false);
    await host.stop();
  }
});

test('a folder that vanished after it was chosen is not taken as empty', async ({ page }) => {
  const { host, dialog } = await start(page, { files: { 'db.json': mine() } });
  const shared = tempDir('shared');
  const target = path.join(shared, 'Books');
  writeJson(path.join(target, 'db.json'), theirs());
  try {
    const oldText = fs.readFileSync(host.file('db.json'), 'utf8');
    await chooseOther(page, dialog, target);
    await expect(modal(page).locator('h2')).toHaveText('That folder already has Invoicing data');
    fs.rmSync(target, { recursive: true });
    for (const answer of ['Use the data in that folder', 'Combine both']) {
      await page.getByRole('button', { name: answer }).click();
      await expect(toast(page)).toHaveText('Cannot use that folder: its data file is no longer there');
      await page.evaluate(() => {
        document.getElementById('toast').textContent = '';
      });
    }
    expect(fs.existsSync(target)).toBe(false);
    await page.getByRole('button', { name: 'Cancel' }).click();

    // Gone for good: where the folder was there is now a file, so no folder can be made there.
    fs.writeFileSync(path.join(shared, 'Gone'), '');
    await chooseOther(page, dialog, path.join(shared, 'Gone', 'Books'));
    await page.getByRole('button', { name: 'Move data' }).click();
    await expect(toast(page)).toHaveText(/^Could not switch folders: .+ — still using /);
    await page.getByRole('button', { name: 'Cancel' }).click();
    await oldFolderInUse(page, host, oldText);
  } finally {
    await host.stop();
  }
});
