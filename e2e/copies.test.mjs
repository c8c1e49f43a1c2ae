// Conflicted copies met after two computers worked apart, driven where a user acts: each
// computer's host has a folder of its own while they are apart (the cloud client cannot reach
// the other), and coming back online the cloud client keeps one computer's data file as db.json
// and puts the other's beside it under a conflicted copy's name. The page merges the copy by the
// records' stamps and deletion marks, and its notice says what came of it.
import fs from 'node:fs';
import path from 'node:path';
import { test, expect } from '@playwright/test';
import { startHost, startPair, tempDir, editInPage } from './harness.mjs';
import { dataFile, invoice, isoDay } from './doc-fixtures.mjs';
import { makeBusiness, makeClient, makeDataFile, makeInvoice, makeLine } from '../web/tests/factories.mjs';

const SHOTS = process.env.SHOTS_DIR || path.join('test-results', 'copies-shots');

const settled = (page) => expect(page.locator('#saveState')).toHaveText('All changes saved');
const noticeLines = (page) => page.locator('#notice p');
const toast = (page) => page.locator('#toast');
const modal = (page) => page.locator('#modalCard');
const ids = (list) => list.map((r) => r.id).sort();
const names = (list) => list.map((r) => r.name).sort();
const backupsIn = (host, part) =>
  fs.existsSync(host.file('backups')) ? fs.readdirSync(host.file('backups')).filter((n) => n.includes(part)) : [];
const readBackup = (host, name) => JSON.parse(fs.readFileSync(path.join(host.file('backups'), name), 'utf8'));

// A page of its own for each computer, opened once start-up has looked for conflicted copies
// and drawn the screen.
async function open(browser, host, hash = '') {
  const page = await (await browser.newContext({ viewport: { width: 1280, height: 800 } })).newPage();
  const listed = page.waitForResponse((r) => r.url().endsWith('/api/listConflicts'));
  await page.goto(host.url + hash);
  await listed;
  await settled(page);
  return page;
}

// Two computers apart, both started from the same data file.
async function apart(start) {
  const folder = (tag) => path.join(tempDir(tag), 'Invoicing');
  const laptop = await startHost({ device: 'Laptop', dataDir: folder('laptop'), files: { 'db.json': start } });
  let desktop;
  try {
    desktop = await startHost({ device: 'Desktop', dataDir: folder('desktop'), files: { 'db.json': start } });
  } catch (e) {
    await laptop.stop();
    throw e;
  }
  const hosts = { Laptop: laptop, Desktop: desktop };
  return {
    laptop,
    desktop,
    // Back online: in `into`'s folder the cloud client keeps `kept`'s data file as db.json and
    // the other computer's beside it. Answers the copy's name.
    meet(into, kept) {
      const other = kept === 'Laptop' ? 'Desktop' : 'Laptop';
      const keptText = fs.readFileSync(hosts[kept].file('db.json'), 'utf8');
      const copyText = fs.readFileSync(hosts[other].file('db.json'), 'utf8');
      const name = `db (${other}'s conflicted copy ${isoDay()}).json`;
      fs.writeFileSync(into.file(name), copyText);
      fs.writeFileSync(into.file('db.json'), keptText);
      return name;
    },
    stop: () => Promise.all([laptop.stop(), desktop.stop()]),
  };
}

async function addClient(page, name) {
  await page.evaluate(() => (location.hash = '#/clients'));
  await page.getByRole('button', { name: '+ New client' }).click();
  await modal(page).getByLabel('Client / company name *').fill(name);
  await modal(page).getByRole('button', { name: 'Save client' }).click();
  await expect(toast(page)).toHaveText('Client saved');
  await settled(page);
}

const doc = (id, number, clientId) =>
  makeInvoice({ id, number, clientId, date: isoDay(), items: [makeLine({ rate: 50, taxable: false })], payments: [] });

// The desktop's two days apart: its first invoice, then the next morning's daily backup (the
// file as that day's first save found it, holding the first invoice), then its second invoice
// after the laptop added a client. A merge that took that backup for the version both came from
// would read the first invoice as deleted on the laptop.
for (const row of [
  { kept: 'Laptop', lines: ['Merged a conflicting copy from Desktop: 2 invoices added.'] },
  { kept: 'Desktop', lines: ['Merged a conflicting copy from Laptop: 1 client added.'] },
]) {
  test(`two days apart, db.json the ${row.kept}'s: the desktop's backup is no base and nothing is lost`, async ({ browser }) => {
    const pair = await apart(dataFile({ clients: [makeClient({ id: 'ann', name: 'Ann' })] }));
    try {
      const desktop = await open(browser, pair.desktop);
      await editInPage(desktop, (db, inv) => db.invoices.push(inv), doc('d1', 'INV-0001', 'ann'));
      await settled(desktop);
      // The test cannot wait for the next day: that day's backup is written under the name the
      // host gives a daily backup, in place of the one its first write made today.
      fs.writeFileSync(
        path.join(pair.desktop.file('backups'), `db-${isoDay()}.json`),
        fs.readFileSync(pair.desktop.file('db.json')),
      );

      const laptop = await open(browser, pair.laptop);
      await addClient(laptop, 'Cy Works');
      await laptop.context().close();

      await editInPage(desktop, (db, inv) => db.invoices.push(inv), doc('d2', 'INV-0002', 'ann'));
      await settled(desktop);
      await desktop.context().close();

      const copy = pair.meet(pair.desktop, row.kept);
      const page = await open(browser, pair.desktop, '#/invoices');
      await expect(noticeLines(page)).toHaveText(row.lines);
      const b = pair.desktop.readJson().businesses[0];
      expect(ids(b.invoices)).toEqual(['d1', 'd2']);
      expect(names(b.clients)).toEqual(['Ann', 'Cy Works']);
      await expect(page.locator('#view table.list tbody tr')).toHaveCount(2);
      expect(pair.desktop.exists(copy)).toBe(false);
    } finally {
      await pair.stop();
    }
  });
}

// A payment recorded on one computer and the notes of the same invoice edited on the other.
for (const kept of ['Laptop', 'Desktop']) {
  test(`a payment and a note edit of one invoice, db.json the ${kept}'s: both stay`, async ({ browser }) => {
    const pair = await apart(dataFile({ invoices: [invoice({ items: [makeLine({ rate: 100, taxable: false })] })] }));
    try {
      const laptop = await open(browser, pair.laptop, '#/invoices/i1');
      await laptop.getByRole('button', { name: 'Record payment' }).click();
      await modal(laptop).getByLabel('Amount').fill('40');
      await modal(laptop).getByRole('button', { name: 'Save payment' }).click();
      await expect(toast(laptop)).toHaveText('Payment recorded');
      await settled(laptop);

      const desktop = await open(browser, pair.desktop, '#/invoices/i1/edit');
      await desktop.getByLabel(/^Notes/).fill('Paid by bank transfer, thank you.');
      await desktop.getByRole('button', { name: 'Save', exact: true }).first().click();
      await expect(toast(desktop)).toHaveText('Saved');
      await settled(desktop);

      pair.meet(pair.laptop, kept);
      await laptop.context().close();
      const page = await open(browser, pair.laptop, '#/invoices/i1');
      const from = kept === 'Laptop' ? 'Desktop' : 'Laptop';
      await expect(noticeLines(page)).toHaveText([`Merged a conflicting copy from ${from}: no new records.`]);
      const inv = pair.laptop.readJson().businesses[0].invoices[0];
      expect(inv.notes).toBe('Paid by bank transfer, thank you.');
      expect(inv.payments.map((p) => p.amount)).toEqual([40]);
      await expect(page.locator('#view')).toContainText('Paid by bank transfer, thank you.');
      await expect(page.locator('#view')).toContainText('$40.00');
    } finally {
      await pair.stop();
    }
  });
}

test('an older revision of db.json left as a copy does not bring back invoices deleted since', async ({ browser }) => {
  const pair = await startPair({ files: { 'db.json': dataFile() } });
  try {
    const desktop = await open(browser, pair.b);
    await editInPage(desktop, (db, list) => db.invoices.push(...list),
      [doc('i1', 'INV-0001', 'c1'), doc('i2', 'INV-0002', 'c1'), doc('i3', 'INV-0003', 'c1')]);
    await settled(desktop);
    await desktop.context().close();
    const older = fs.readFileSync(pair.a.file('db.json'), 'utf8');

    const laptop = await open(browser, pair.a, '#/invoices');
    laptop.on('dialog', (d) => d.accept());
    for (const id of ['i2', 'i3']) {
      await laptop.evaluate((h) => (location.hash = h), `#/invoices/${id}`);
      await laptop.getByRole('button', { name: 'Delete', exact: true }).click();
      await expect(laptop).toHaveURL(/#\/invoices$/);
      await settled(laptop);
    }

    // The desktop's cloud client, catching up late, leaves the revision it last had.
    const copy = "db (Desktop's conflicted copy).json";
    fs.writeFileSync(pair.a.file(copy), older);
    await laptop.evaluate(() => window.dispatchEvent(new Event('focus')));
    await expect(noticeLines(laptop)).toHaveText(['Merged a conflicting copy from Desktop: no new records.']);
    expect(pair.a.exists(copy)).toBe(false);
    expect(ids(pair.a.readJson().businesses[0].invoices)).toEqual(['i1']);
    await expect(laptop.locator('#view table.list tbody tr')).toHaveCount(1);
    await expect(laptop.locator('#view table.list tbody')).toContainText('INV-0001');
  } finally {
    await pair.stop();
  }
});

// One computer restores a backup while the other saves: the restore's write names the file as
// the page read it, so the host refuses it once the other save has landed; the page reads that
// save in and asks again, counting it among what the restore replaces. A file read without a
// revision (made by hand or by another program) must be no exception.
for (const row of [
  { file: 'the app wrote', meta: { rev: 'r0', savedAt: '2026-12-01T09:00:00.000Z', savedBy: 'Laptop' } },
  { file: 'has no revision', meta: null },
]) {
  test(`a restore meeting the other computer's save, on a file that ${row.file}, is refused and asked again`, async ({ browser }) => {
    const start = dataFile({ clients: [makeClient({ id: 'ann', name: 'Ann' })], invoices: [invoice({ clientId: 'ann' })] });
    if (row.meta) start.meta = row.meta;
    const pair = await startPair({ files: { 'db.json': start } });
    try {
      // A daily backup from before the invoice.
      fs.mkdirSync(pair.a.file('backups'), { recursive: true });
      fs.writeFileSync(path.join(pair.a.file('backups'), 'db-2025-01-05.json'),
        JSON.stringify(dataFile({ clients: [makeClient({ id: 'ann', name: 'Ann' })] })));

      const laptop = await open(browser, pair.a, '#/settings');
      const desktop = await open(browser, pair.b, '#/clients');
      await laptop.locator('#backupList tr', { hasText: 'Jan 5, 2025' }).getByRole('button', { name: 'Restore…' }).click();
      const backupLine = modal(laptop).locator('p', { hasText: 'Backup:' });
      await expect(backupLine).toHaveText('Backup: 1 business (Acme Works) · 0 invoices · 1 client');
      await expect(modal(laptop)).toContainText('Now: 1 business (Acme Works) · 1 invoice · 1 client');

      // The restore's write is on its way when the desktop's save lands.
      let release;
      const held = new Promise((r) => (release = r));
      let puts = 0;
      await laptop.route('**/api/db*', async (route) => {
        if (route.request().method() === 'PUT' && ++puts === 1) await held;
        await route.continue();
      });
      await modal(laptop).getByRole('button', { name: 'Restore backup' }).click();
      await expect.poll(() => puts).toBe(1);
      await addClient(desktop, 'Bo');
      release();

      await expect(toast(laptop)).toHaveText(
        'Restore failed: Another computer saved this data meanwhile. Its changes have been read in; try again to replace them too.',
      );
      expect(names(pair.a.readJson().businesses[0].clients)).toEqual(['Ann', 'Bo']);
      await expect(modal(laptop).locator('h2')).toHaveText('Restore this backup?');
      await expect(backupLine).toHaveText('Backup: 1 business (Acme Works) · 0 invoices · 1 client');
      await expect(modal(laptop)).toContainText(/Now: 1 business \(Acme Works\) · 1 invoice · 2 clients, last saved .+ on Desktop/);
      if (row.meta) {
        fs.mkdirSync(SHOTS, { recursive: true });
        await laptop.screenshot({ path: path.join(SHOTS, 'restore-asked-again-1280.png') });
      }

      // Asked again and confirmed: the backup is restored, and what it replaced, the desktop's
      // client with it, is kept among the backups.
      await modal(laptop).getByRole('button', { name: 'Restore backup' }).click();
      await expect(toast(laptop)).toHaveText('Backup restored');
      const file = pair.a.readJson().businesses[0];
      expect([names(file.clients), file.invoices.length]).toEqual([['Ann'], 0]);
      const kept = backupsIn(pair.a, '-before-restore-').map((n) => readBackup(pair.a, n));
      expect(kept.some((k) => names(k.businesses[0].clients).includes('Bo'))).toBe(true);
      await desktop.evaluate(() => window.dispatchEvent(new Event('focus')));
      await expect(toast(desktop)).toHaveText('Updated with changes from Laptop');
    } finally {
      await pair.stop();
    }
  });
}

// A business holding a client and an invoice; `stamp`, when given, is when it last changed, as
// this version records it.
const shopNamed = (id, name, clientName, stamp) =>
  makeBusiness({
    id,
    settings: { business: { name }, currency: 'USD', locale: 'en-US' },
    clients: [makeClient({ id: id + '-c', name: clientName })],
    invoices: [makeInvoice({ id: id + '-i', clientId: id + '-c' })],
    ...(stamp ? { stamp } : {}),
  });

async function deleteCurrentBusiness(page, name, next) {
  await page.evaluate(() => (location.hash = '#/settings'));
  await page.getByRole('button', { name: `Delete ${name}…` }).click();
  await page.getByLabel('Type the business name to confirm').fill(name);
  await page.getByRole('button', { name: 'Delete business' }).click();
  await expect(toast(page)).toHaveText(`Switched to ${next}`);
  await settled(page);
}

// Each computer deletes the business the other kept. The businesses were last changed the day
// before, as this version records it, or carry no time at all, as a file from before records
// carried one: either way each was deleted after it last changed.
const yesterday = new Date(Date.now() - 24 * 3600 * 1000).toISOString() + '.0000';
for (const row of [
  { made: 'stamped the day before', stamp: yesterday },
  { made: 'never stamped', stamp: null },
]) {
  test(`each computer deleting the other business (${row.made}): none is left, and both are kept among the backups`, async ({ browser }) => {
    const pair = await apart(makeDataFile([
      shopNamed('n1', 'North Shop', 'Nia', row.stamp), shopNamed('s1', 'South Shop', 'Sol', row.stamp),
    ], { meta: null }));
    try {
      const laptop = await open(browser, pair.laptop);
      await deleteCurrentBusiness(laptop, 'North Shop', 'South Shop');
      await laptop.context().close();

      const desktop = await open(browser, pair.desktop, '#/settings');
      await desktop.locator('.biz-list tr', { hasText: 'South Shop' }).getByRole('button', { name: 'Switch to' }).click();
      await expect(toast(desktop)).toHaveText('Switched to South Shop');
      await settled(desktop);
      await deleteCurrentBusiness(desktop, 'South Shop', 'North Shop');
      await desktop.context().close();

      const laptopFile = fs.readFileSync(pair.laptop.file('db.json'), 'utf8');
      const copy = pair.meet(pair.laptop, 'Laptop');
      const page = await open(browser, pair.laptop, '#/settings');
      await expect(noticeLines(page)).toHaveText([
        'Merged a conflicting copy from Desktop: no new records.',
        'Changes from Desktop were merged in. Please check:',
        'Each computer deleted a business, so none was left. A copy of both is kept among the backups: restore it under Settings if that was not meant.',
      ]);
      if (row.stamp) {
        fs.mkdirSync(SHOTS, { recursive: true });
        await page.screenshot({ path: path.join(SHOTS, 'no-business-left-1280.png') });
      }

      // The laptop's file as it was (South Shop) and the desktop's copy (North Shop).
      const [before] = backupsIn(pair.laptop, '-before-merge-');
      expect(fs.readFileSync(path.join(pair.laptop.file('backups'), before), 'utf8')).toBe(laptopFile);
      const [merged] = backupsIn(pair.laptop, '-merged-conflicted-copy-');
      expect(readBackup(pair.laptop, merged).businesses.map((b) => b.settings.business.name)).toEqual(['North Shop']);
      expect(pair.laptop.exists(copy)).toBe(false);

      // Each is offered for restore under Settings with the business it holds.
      const list = page.locator('#backupList');
      for (const [label, holds] of [['(before merge)', 'South Shop'], ['(merged conflicted copy)', 'North Shop']]) {
        await list.locator('tr', { hasText: label }).getByRole('button', { name: 'Restore…' }).click();
        await expect(modal(page)).toContainText(`Backup: 1 business (${holds}) · 1 invoice · 1 client`);
        await modal(page).getByRole('button', { name: 'Cancel' }).click();
      }
      await list.locator('tr', { hasText: '(merged conflicted copy)' }).getByRole('button', { name: 'Restore…' }).click();
      await modal(page).getByRole('button', { name: 'Restore backup' }).click();
      await expect(toast(page)).toHaveText('Backup restored');
      const back = pair.laptop.readJson().businesses;
      expect(back.map((b) => [b.settings.business.name, b.clients.map((c) => c.name)])).toEqual([['North Shop', ['Nia']]]);
    } finally {
      await pair.stop();
    }
  });
}

// One computer deletes a client while the other makes an invoice for it.
for (const row of [
  { kept: 'Desktop', first: 'Merged a conflicting copy from Laptop: 1 invoice added.' },
  { kept: 'Laptop', first: 'Merged a conflicting copy from Desktop: no new records.' },
]) {
  test(`a client deleted while the other computer billed it, db.json the ${row.kept}'s: the client is back, named`, async ({ browser }) => {
    const pair = await apart(dataFile({
      clients: [makeClient({ id: 'c1', name: 'Globex Ltd' }), makeClient({ id: 'c2', name: 'Initech' })],
    }));
    try {
      const desktop = await open(browser, pair.desktop, '#/clients/c1');
      desktop.on('dialog', (d) => d.accept());
      await desktop.getByRole('button', { name: 'Delete', exact: true }).click();
      await expect(desktop).toHaveURL(/#\/clients$/);
      await settled(desktop);
      await desktop.context().close();

      const laptop = await open(browser, pair.laptop, '#/invoices/new/c1');
      await laptop.locator('#edLines tr').first().getByLabel('Item').fill('Audit');
      await laptop.locator('#edLines tr').first().getByLabel('Rate').fill('300');
      await laptop.getByRole('button', { name: 'Save', exact: true }).first().click();
      await expect(toast(laptop)).toHaveText('Saved');
      await settled(laptop);
      await laptop.context().close();

      const where = row.kept === 'Desktop' ? pair.desktop : pair.laptop;
      pair.meet(where, row.kept);
      const page = await open(browser, where, '#/clients');
      const from = row.kept === 'Desktop' ? 'Laptop' : 'Desktop';
      await expect(noticeLines(page)).toHaveText([
        row.first,
        `Changes from ${from} were merged in. Please check:`,
        'Client Globex Ltd was deleted on one computer while the other worked on INV-0002 for them, so the client is back.',
      ]);
      if (row.kept === 'Desktop') {
        fs.mkdirSync(SHOTS, { recursive: true });
        await page.screenshot({ path: path.join(SHOTS, 'client-back-1280.png') });
      }
      const b = where.readJson().businesses[0];
      expect(names(b.clients)).toEqual(['Globex Ltd', 'Initech']);
      expect(b.invoices.map((i) => [i.number, i.clientId])).toEqual([['INV-0002', 'c1']]);
      await expect(page.locator('#clientsCard')).toContainText('Globex Ltd');
      await noticeLines(page).getByRole('link', { name: 'INV-0002' }).click();
      await expect(page.locator('#view')).toContainText('Globex Ltd');
    } finally {
      await pair.stop();
    }
  });
}
