// The page's storage adaptor against the real host.
import { test, expect } from '@playwright/test';
import { startHost } from './harness.mjs';

const stored = { version: 2, settings: { activeBusiness: 'b1' }, businesses: [{ id: 'b1', name: 'Acme <b>' }] };

test('load answers null without a file and the parsed file once written', async ({ page }) => {
  const host = await startHost();
  try {
    await page.goto(host.url);
    const first = await page.evaluate(async () => {
      const { storage } = await import('/js/foundation/storage.js');
      return storage.load();
    });
    expect(first).toBeNull();
    await page.evaluate(async (db) => {
      const { storage } = await import('/js/foundation/storage.js');
      await storage.save(db);
    }, stored);
    expect(host.readJson()).toEqual(stored);
    const again = await page.evaluate(async () => (await import('/js/foundation/storage.js')).storage.load());
    expect(again).toEqual(stored);
  } finally {
    await host.stop();
  }
});

test('a refused call fails with the host error text; listBackups sends {}', async ({ page }) => {
  const host = await startHost();
  try {
    await page.goto(host.url);
    let sent = null;
    page.on('request', (r) => { if (r.url().endsWith('/api/listBackups')) sent = r.postData(); });
    const out = await page.evaluate(async () => {
      const { storage } = await import('/js/foundation/storage.js');
      let refused = '';
      try { await storage.call('readBackup', { name: '../secret.json' }); } catch (e) { refused = e.message; }
      let badSave = '';
      try { await storage.save({ settings: null }); } catch (e) { badSave = e.message; }
      const list = await storage.call('listBackups', {});
      return { refused, badSave, list };
    });
    expect(out.refused).toBe('bad backup name');
    expect(out.badSave).toBe('Bad Request'); // a refused main-file save reports the status text
    expect(out.list).toEqual([]);
    expect(sent).toBe('{}');
  } finally {
    await host.stop();
  }
});
