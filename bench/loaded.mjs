// The setting every page benchmark shares: the built host serving a generated business, and
// Chromium with the page loaded on a screen that draws nothing the timings depend on.
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from '@playwright/test';
import { startHost, hostBin } from '../e2e/harness.mjs';

// Runs `fn({ page, host, size })` with the page loaded on `data` and the baseline table of
// plain-table.js added; stops both afterwards.
export async function withLoadedPage(data, fn) {
  if (!fs.existsSync(hostBin)) throw new Error(`${hostBin} is missing: build it first (make build)`);
  const host = await startHost({ files: { 'db.json': data } });
  const browser = await chromium.launch({
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking'],
  });
  try {
    const page = await browser.newPage({ viewport: { width: 1280, height: 900 } });
    await page.goto(host.url + '#/items');
    await page.waitForFunction(() => document.getElementById('saveState').textContent === 'All changes saved', null, {
      timeout: 120_000,
    });
    await page.addScriptTag({ path: path.join(path.dirname(fileURLToPath(import.meta.url)), 'plain-table.js') });
    const size = fs.statSync(path.join(host.dataDir, 'db.json')).size;
    return await fn({ page, host, size });
  } finally {
    await browser.close();
    await host.stop();
  }
}
