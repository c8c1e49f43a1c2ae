// Saving against the real host: one write per burst of changes, writes one after another, the
// failure line and the retry, the close-time beacon, start-up with its failure card and its
// recurring copies. Data changes go through the page's own modules, the path every screen uses.
import { test, expect } from '@playwright/test';
import fs from 'node:fs';
import path from 'node:path';
import { startHost, editInPage } from './harness.mjs';
import { makeBusiness, makeClient, makeDataFile, makeInvoice } from '../web/tests/factories.mjs';

const saveStatus = (page) =>
  page.evaluate(async () => (await import('/js/sync/files.js')).saveStatus());

const isDbWrite = (req) => new URL(req.url()).pathname === '/api/db' && req.method() !== 'GET';
const clientNames = (host) => host.readJson().businesses[0].clients.map((c) => c.name);

const shop = (clients = [], extra = {}) => makeDataFile([makeBusiness({ clients, ...extra })], { meta: { savedBy: 'Test PC' } });

// Close-time sends, written down by the page itself as it closes (into the context's storage,
// which outlives the page), since the browser's beacons do not show as requests to the test.
function recordCloseSends(context) {
  return context.addInitScript(() => {
    const note = (kind) => {
      const seen = JSON.parse(localStorage.getItem('closeSends') || '[]');
      localStorage.setItem('closeSends', JSON.stringify([...seen, kind]));
    };
    const beacon = navigator.sendBeacon.bind(navigator);
    navigator.sendBeacon = (url, data) => {
      if (String(url).includes('/api/db')) note('beacon');
      return beacon(url, data);
    };
    const realFetch = window.fetch;
    window.fetch = (url, init) => {
      if (init && init.method === 'POST' && String(url).includes('/api/db')) note('post');
      return realFetch(url, init);
    };
  });
}

// Closes the page and returns once its close-time handlers have run.
async function closePage(page) {
  const closed = page.waitForEvent('close');
  await page.close({ runBeforeUnload: true });
  await closed;
}

async function closeSends(context, host) {
  const reader = await context.newPage();
  await reader.route('**/*', (route) => route.fulfill({ body: '' })); // the app itself stays shut
  await reader.goto(host.url + 'blank');
  const seen = await reader.evaluate(() => JSON.parse(localStorage.getItem('closeSends') || '[]'));
  await reader.close();
  return seen;
}

async function open(page, host) {
  await page.goto(host.url);
  await expect(page.locator('#saveState')).toHaveText('All changes saved');
}

test('ten quick changes give one write, with "Saving…" throughout', async ({ page }) => {
  const host = await startHost();
  try {
    await open(page, host);
    const writes = [];
    page.on('request', (r) => isDbWrite(r) && writes.push(r.method()));
    // Paced inside the page, where the 100 ms gaps and the 300 ms delay run on one clock.
    const lines = await page.evaluate(async () => {
      const { state } = await import('/js/foundation/state.js');
      const { save } = await import('/js/sync/files.js');
      const line = () => document.getElementById('saveState').textContent;
      const seen = [];
      for (let i = 0; i < 10; i++) {
        state.db.clients.push({ id: 'c' + i, name: 'Client ' + i });
        save();
        seen.push(line());
        await new Promise((r) => setTimeout(r, 100));
        seen.push(line());
      }
      return seen;
    });
    expect(new Set(lines)).toEqual(new Set(['Saving…']));
    await expect(page.locator('#saveState')).toHaveText('All changes saved');
    // Nothing waits or runs any more, so no further write can come.
    expect(await saveStatus(page)).toEqual({ pending: false, writes: 0 });
    expect(writes).toEqual(['PUT']);
    expect(clientNames(host)).toHaveLength(10);
    expect(host.readJson().meta.savedBy).toBe('Test PC');
  } finally {
    await host.stop();
  }
});

test('a change made during a write gives a second write after the first has ended', async ({ page }) => {
  const host = await startHost({ files: { 'db.json': shop() } });
  try {
    await open(page, host);
    const writes = [];
    let release;
    const held = new Promise((r) => (release = r));
    // The first write is held at the network until the test lets it go.
    await page.route('**/api/db*', async (route) => {
      if (!isDbWrite(route.request())) return route.continue();
      writes.push(route.request().postDataJSON().businesses[0].clients.map((c) => c.name));
      if (writes.length === 1) await held;
      await route.continue();
    });

    await editInPage(page, (db) => db.clients.push({ id: 'a', name: 'Ann' }));
    await expect.poll(() => writes.length).toBe(1);
    await editInPage(page, (db) => db.clients.push({ id: 'b', name: 'Bob' }));
    // Its delay has run out and the second write waits its turn behind the held first one.
    await expect.poll(() => saveStatus(page)).toEqual({ pending: false, writes: 2 });
    expect(writes).toHaveLength(1);
    await expect(page.locator('#saveState')).toHaveText('Saving…');
    release();
    await expect.poll(() => writes).toEqual([['Ann'], ['Ann', 'Bob']]);
    await expect(page.locator('#saveState')).toHaveText('All changes saved');
    expect(clientNames(host)).toEqual(['Ann', 'Bob']);
  } finally {
    await host.stop();
  }
});

test('with the host stopped a change shows "Save failed: "; once it is back the next change writes all', async ({ page }) => {
  const host = await startHost({ files: { 'db.json': shop() } });
  let again = null;
  try {
    await open(page, host);
    await editInPage(page, (db) => db.clients.push({ id: 'a', name: 'Ann' }));
    await expect(page.locator('#saveState')).toHaveText('All changes saved');

    await host.stop();
    await editInPage(page, (db) => db.clients.push({ id: 'b', name: 'Bob' }));
    const line = page.locator('#saveState');
    await expect(line).toHaveText('Save failed: Failed to fetch');
    await expect(line).toHaveClass(/\berr\b/);
    expect(clientNames(host)).toEqual(['Ann']);

    again = await startHost({ port: host.port, home: host.home, dataDir: host.dataDir, device: 'Test PC' });
    expect(again.port).toBe(host.port);
    await editInPage(page, (db) => db.clients.push({ id: 'c', name: 'Cy' }));
    await expect(line).toHaveText('All changes saved');
    await expect(line).not.toHaveClass(/\berr\b/);
    expect(clientNames(again)).toEqual(['Ann', 'Bob', 'Cy']);
  } finally {
    await host.stop();
    if (again) await again.stop();
  }
});

test('window.flushSave writes a pending change at once', async ({ page }) => {
  const host = await startHost({ files: { 'db.json': shop() } });
  try {
    await open(page, host);
    const names = await page.evaluate(async () => {
      const { state } = await import('/js/foundation/state.js');
      const { save } = await import('/js/sync/files.js');
      state.db.clients.push({ id: 'a', name: 'Ann' });
      save();
      await window.flushSave();
      const res = await fetch('/api/db');
      return (await res.json()).db.businesses[0].clients.map((c) => c.name);
    });
    expect(names).toEqual(['Ann']);
  } finally {
    await host.stop();
  }
});

for (const failedFirst of [false, true]) {
  const when = failedFirst ? 'after its write failed' : 'while its write is still waiting';
  test(`closing the window with a change ${when} leaves it in db.json with a new revision`, async ({ browser }) => {
    const host = await startHost({ files: { 'db.json': shop() } });
    try {
      const context = await browser.newContext();
      await recordCloseSends(context);
      // Ordinary saves fail, so only the close-time send can bring the change to disk. They are
      // refused inside the page: routing them through the test runner would hold up the
      // close-time request too, and the page may be gone before the runner lets it through.
      await context.addInitScript(() => {
        const realFetch = window.fetch;
        window.fetch = (url, init) =>
          init && init.method === 'PUT' ? Promise.reject(new TypeError('Failed to fetch')) : realFetch(url, init);
      });
      if (!failedFirst) await context.clock.install();
      const page = await context.newPage();
      await page.goto(host.url);
      await expect(page.locator('#view')).not.toBeEmpty();
      // On a clock that stands still the save's delay never runs out: the write stays waiting.
      // An installed clock keeps running until it is paused, and on a busy machine the delay
      // could run out before the test looks.
      if (!failedFirst) await context.clock.pauseAt(await page.evaluate(() => Date.now() + 1000));
      await editInPage(page, (db) => db.clients.push({ id: 'a', name: 'Ann' }));
      if (failedFirst) await expect(page.locator('#saveState')).toHaveText(/^Save failed: /);
      else expect(await saveStatus(page)).toEqual({ pending: true, writes: 0 });
      await closePage(page);
      // Seen the same way as in the test that expects nothing to be sent on close.
      expect(await closeSends(context, host)).toEqual(['beacon']);
      await expect.poll(() => clientNames(host)).toEqual(['Ann']);
      expect(host.readJson().meta.rev).not.toBe('r0');
      await context.close();
    } finally {
      await host.stop();
    }
  });
}

test('a main data file larger than a beacon may carry still reaches the host on close', async ({ browser }) => {
  // About 350 kB: browsers refuse beacons over 64 KiB.
  const many = Array.from({ length: 3000 }, (_, i) => makeClient({ id: 'c' + i, name: 'Client ' + i, address: 'Long street '.repeat(5) }));
  const host = await startHost({ files: { 'db.json': shop(many) } });
  try {
    const context = await browser.newContext();
    // Ordinary saves fail, so only the close-time send can bring the change to disk. They are
    // refused inside the page: routing them through the test runner would hold up the
    // close-time request too, and the page may be gone before the runner lets it through.
    await context.addInitScript(() => {
      const realFetch = window.fetch;
      window.fetch = (url, init) =>
        init && init.method === 'PUT' ? Promise.reject(new TypeError('Failed to fetch')) : realFetch(url, init);
    });
    const page = await context.newPage();
    await open(page, host);
    await editInPage(page, (db) => db.clients.push({ id: 'new', name: 'Newest' }));
    await page.close({ runBeforeUnload: true });
    await expect.poll(() => clientNames(host).at(-1)).toBe('Newest');
    expect(clientNames(host)).toHaveLength(3001);
    await context.close();
  } finally {
    await host.stop();
  }
});

test('closing with nothing pending sends nothing', async ({ browser }) => {
  const host = await startHost({ files: { 'db.json': shop([makeClient({ id: 'a', name: 'Ann' })]) } });
  try {
    const context = await browser.newContext();
    await recordCloseSends(context);
    const page = await context.newPage();
    await open(page, host);
    await closePage(page);
    expect(await closeSends(context, host)).toEqual([]);
    // Any write, the beacon included, would have stamped a new revision.
    expect(host.readJson().meta.rev).toBe('r0');
    await context.close();
  } finally {
    await host.stop();
  }
});

test('a closing write never overwrites what another computer saved since: it is kept as a backup', async ({ browser }) => {
  const host = await startHost({ files: { 'db.json': shop() } });
  try {
    const context = await browser.newContext();
    const page = await context.newPage();
    await open(page, host);
    // The cloud drive brings in the other computer's file while this window is open.
    const theirs = shop([makeClient({ id: 'x', name: 'Theirs' })]);
    theirs.meta = { rev: 'other', savedAt: '2024-06-01T00:00:00.000Z', savedBy: 'Laptop' };
    fs.writeFileSync(host.file('db.json'), JSON.stringify(theirs));

    // The ordinary write of the change is held on its way, as on a busy computer the window
    // closes before it lands: the closing write is the change's last chance.
    await page.route('**/api/db*', (route) => (route.request().method() === 'PUT' ? undefined : route.continue()));
    const held = page.waitForRequest((r) => r.method() === 'PUT' && r.url().includes('/api/db'));
    await editInPage(page, (db) => db.clients.push({ id: 'a', name: 'Ours' }));
    await held;
    await page.close({ runBeforeUnload: true });
    const backups = host.file('backups');
    const unsavedFile = () =>
      fs.existsSync(backups) ? fs.readdirSync(backups).find((n) => /^db-\d{4}-\d{2}-\d{2}-unsaved-\d{6}\.json$/.test(n)) : undefined;
    await expect.poll(unsavedFile).toBeTruthy();
    expect(clientNames(host)).toEqual(['Theirs']);
    const kept = JSON.parse(fs.readFileSync(path.join(backups, unsavedFile()), 'utf8'));
    expect(kept.businesses[0].clients.map((c) => c.name)).toEqual(['Ours']);
    await context.close();
  } finally {
    await host.stop();
  }
});

test('a data file that cannot be read stops the start with the failure card and no save line', async ({ page }) => {
  const host = await startHost({ files: { 'db.json': '{"version":2,"settings":' } });
  try {
    await page.goto(host.url);
    await expect(page.locator('#view .card.empty')).toHaveText(/^Could not load your data\. .+/);
    await page.evaluate(() => window.appStarted);
    await expect(page.locator('#saveState')).toHaveText('');
    await expect(page.locator('#brand')).toHaveText('Invoices');
  } finally {
    await host.stop();
  }
});

test('recurring invoices due at start-up are made, saved and announced', async ({ page }) => {
  const template = makeInvoice({
    id: 't1', date: '2024-01-10', dueDate: '2024-01-24', termsDays: 14, items: [],
    recurring: { enabled: true, freq: 'monthly', nextDate: '2024-02-10', endDate: '2024-03-10' },
  });
  const file = shop([], { invoices: [template] });
  file.businesses[0].settings.nextInvoiceNumber = 2;
  const host = await startHost({ files: { 'db.json': file } });
  try {
    await page.goto(host.url);
    await expect(page.locator('#toast')).toHaveText('Created 2 recurring invoices as draft');
    await expect(page.locator('#saveState')).toHaveText('All changes saved');
    const ids = host.readJson().businesses[0].invoices.map((d) => d.id);
    expect(ids).toEqual(['t1', 't1-2024-02-10', 't1-2024-03-10']);
  } finally {
    await host.stop();
  }
});
