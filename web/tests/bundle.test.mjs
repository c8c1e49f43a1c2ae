// The bundle the executable serves in place of the modules (cmake/bundle.mjs), on a small page
// of its own: the modules run in the order the browser runs them one by one, the module served
// at each path passes on live bindings of the bundle's one instance, and a library comes from
// the file the import map names, its licence kept.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { bundlePage } from '../../cmake/bundle.mjs';

function writeTree(root, files) {
  for (const [name, text] of Object.entries(files)) {
    fs.mkdirSync(path.dirname(path.join(root, name)), { recursive: true });
    fs.writeFileSync(path.join(root, name), text);
  }
}

const PAGE = {
  'index.html': '<script type="importmap">{"imports": {"tally-lib": "./js/vendor/tally.js"}}</script>\n',
  // b.js is imported before a.js, though a.js sorts first.
  'app.js': "import './js/b.js';\nimport { A } from './js/a.js';\nimport { tick } from './js/b.js';\nglobalThis.bundleLog.push('app ' + A);\ntick();\n",
  'js/a.js': "globalThis.bundleLog.push('a');\nexport const A = 'A';\n",
  'js/b.js':
    "import tally from 'tally-lib';\nglobalThis.bundleLog.push('b');\nexport let count = 0;\n" +
    'export function tick() {\n  count += 1;\n}\nexport { tally as default };\n',
  'js/unused.js': 'export const never = 1;\n',
};
const LIBRARY = '/*\n * Tally, Copyright (c) Example Person. (MIT License)\n */\nexport default { name: \'tally\' };\n';

// Bundles the page in a folder of its own and writes what the executable would serve. In the
// browser the modules import '/app.js', the page's own script; here that is the written file.
async function served(page = PAGE) {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'invoicing-bundle-'));
  writeTree(path.join(root, 'web'), page);
  writeTree(root, { 'lib/tally.js': LIBRARY });
  let result;
  try {
    result = await bundlePage(path.join(root, 'web'), { 'js/vendor/tally.js': path.join(root, 'lib/tally.js') });
  } catch (e) {
    fs.rmSync(root, { recursive: true, force: true });
    throw e;
  }
  const out = path.join(root, 'out');
  const bundleUrl = pathToFileURL(path.join(out, 'app.js')).href;
  writeTree(out, Object.fromEntries(Object.entries(result.files).map(([name, text]) => [name, text.replaceAll("'/app.js'", `'${bundleUrl}'`)])));
  const open = (name) => import(pathToFileURL(path.join(out, name)).href);
  return { ...result, open, root };
}

test('the modules served at their paths are the bundle\'s one instance, with live bindings', async () => {
  globalThis.bundleLog = [];
  const { open, modules, files, root } = await served();
  try {
    assert.deepEqual(modules, ['js/a.js', 'js/b.js', 'js/vendor/tally.js']); // nothing app.js does not reach
    const b = await open('js/b.js');
    assert.deepEqual(globalThis.bundleLog, ['b', 'a', 'app A']);
    assert.equal(b.count, 1);
    b.tick();
    assert.equal(b.count, 2, 'a binding changed after loading shows through the served module');
    assert.equal((await open('js/b.js')).count, 2);
    assert.deepEqual(Object.keys(await open('js/a.js')), ['A']);
    const tally = await open('js/vendor/tally.js');
    assert.equal(tally.default, b.default);
    assert.equal(tally.default.name, 'tally');
    assert.match(files['app.js'], /Copyright \(c\) Example Person\. \(MIT License\)/);
    assert.deepEqual(globalThis.bundleLog, ['b', 'a', 'app A'], 'the page ran once');
  } finally {
    fs.rmSync(root, { recursive: true, force: true });
    delete globalThis.bundleLog;
  }
});

test('a name the import map does not give fails the bundle', async () => {
  await assert.rejects(
    served({ ...PAGE, 'app.js': "import tally from 'other-lib';\nconsole.log(tally);\n" }),
    /"other-lib" is not in index\.html's import map/,
  );
});
