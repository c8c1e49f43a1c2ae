// The page's code as the executable serves it: one bundle, asked for alone at start-up, and at
// each module's path a module that passes on the bindings of the instance the app runs (the
// end-to-end tests and benchmarks reach the app's state through these paths).
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { test, expect } from '@playwright/test';
import { startHost } from './harness.mjs';
import { makeBusiness, makeDataFile } from '../web/tests/factories.mjs';

const web = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../web');

// Every module of the page by the path it is served at, with the plain module's export names
// as Node loads them; the libraries by the path index.html's import map gives them.
async function pageModules() {
  const found = [];
  const walk = (dir) => {
    for (const e of fs.readdirSync(dir, { withFileTypes: true })) {
      const p = path.join(dir, e.name);
      if (e.isDirectory()) walk(p);
      else if (e.name.endsWith('.js')) found.push([path.relative(web, p).split(path.sep).join('/'), pathToFileURL(p).href]);
    }
  };
  walk(path.join(web, 'js'));
  const page = fs.readFileSync(path.join(web, 'index.html'), 'utf8');
  const map = JSON.parse(/<script type="importmap">([^<]*)<\/script>/.exec(page)[1]).imports;
  for (const [name, to] of Object.entries(map)) found.push([path.posix.normalize(to), name]);
  const out = {};
  for (const [served, specifier] of found) out[served] = Object.keys(await import(specifier)).sort();
  return out;
}

let host;

test.beforeEach(async () => {
  const business = makeBusiness({ id: 'b1', settings: { business: { name: 'Bundle Test Co' } } });
  host = await startHost({ files: { 'db.json': makeDataFile([business]) } });
});

test.afterEach(async () => {
  await host.stop();
});

test('start-up asks for one script, and each module\'s path serves the running instance\'s bindings', async ({ page }) => {
  const scripts = [];
  page.on('request', (req) => {
    if (req.resourceType() === 'script') scripts.push(new URL(req.url()).pathname);
  });
  await page.goto(host.url + '#/invoices');
  await expect(page.locator('#saveState')).toHaveText('All changes saved');
  expect(scripts).toEqual(['/app.js']);

  const modules = await pageModules();
  const served = await page.evaluate(async (paths) => {
    const out = {};
    for (const p of paths) out[p] = Object.keys(await import('/' + p)).sort();
    return out;
  }, Object.keys(modules));
  expect(served).toEqual(modules);
  // A second copy of the state module would hold no data file.
  const name = await page.evaluate(async () => {
    const { state } = await import('/js/foundation/state.js');
    return state.db && state.db.settings.business.name;
  });
  expect(name).toBe('Bundle Test Co');
});
