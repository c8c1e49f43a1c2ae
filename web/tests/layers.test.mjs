// The page's modules point one way: screens use sync, the model and the foundation; sync uses
// the model and the foundation; the model uses only plain foundation helpers; and no two modules
// import each other in a circle (a circle makes a module's exports undefined while the other one
// is still loading). What the page keeps of its files has one owner, and the host's calls one
// client.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { bundlePage } from '../../cmake/bundle.mjs';

const web = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');

function modules() {
  const out = [path.join(web, 'app.js')];
  const walk = (dir) => {
    for (const e of fs.readdirSync(dir, { withFileTypes: true })) {
      const p = path.join(dir, e.name);
      if (e.isDirectory()) walk(p);
      else if (e.name.endsWith('.js')) out.push(p);
    }
  };
  walk(path.join(web, 'js'));
  return out;
}

function importsOf(file) {
  const text = fs.readFileSync(file, 'utf8');
  const found = [];
  for (const m of text.matchAll(/^\s*(?:import|export)\b[^;]*?\bfrom\s+'([^']+)'/gms)) found.push(m[1]);
  for (const m of text.matchAll(/^\s*import\s+'([^']+)'/gm)) found.push(m[1]);
  return found.map((s) => (s.startsWith('.') ? path.resolve(path.dirname(file), s) : path.join(web, importMap()[s] || s)));
}

// The libraries index.html maps by name to the files the build serves them as.
let mapped = null;
function importMap() {
  if (!mapped) {
    const page = fs.readFileSync(path.join(web, 'index.html'), 'utf8');
    const m = /<script type="importmap">([^<]*)<\/script>/.exec(page);
    mapped = m ? JSON.parse(m[1]).imports : {};
  }
  return mapped;
}

// A library's file is not in the source tree: the build takes it from its npm package.
const isLibrary = (f) => rel(f).startsWith('js/vendor/');

const rel = (p) => path.relative(web, p);

// The files the build takes the libraries from (CMakeLists.txt's PAGE_LIBRARIES).
const LIBRARIES = { 'js/vendor/qrcodegen.js': path.join(web, '../node_modules/nayuki-qr-code-generator/index.js') };

test('no import circle among the page modules', () => {
  const graph = new Map(modules().map((f) => [f, importsOf(f)]));
  const state = new Map(); // 1: on the current path, 2: done
  const circles = [];
  const visit = (f, trail) => {
    if (state.get(f) === 2) return;
    if (state.get(f) === 1) {
      circles.push([...trail.slice(trail.indexOf(f)), f].map(rel).join(' -> '));
      return;
    }
    state.set(f, 1);
    for (const g of graph.get(f) || []) visit(g, [...trail, f]);
    state.set(f, 2);
  };
  for (const f of graph.keys()) visit(f, []);
  assert.deepEqual(circles, []);
});

test('the model never reaches markup, the DOM, display formats or storage', () => {
  const banned = ['foundation/html.js', 'foundation/display.js', 'foundation/browser.js', 'foundation/storage.js', 'foundation/shell.js', 'foundation/host.js'];
  const found = [];
  for (const f of modules().filter((m) => rel(m).startsWith('js/model/'))) {
    for (const dep of importsOf(f).map(rel)) {
      if (dep.startsWith('js/screens/') || dep.startsWith('js/sync/') || banned.some((b) => dep === 'js/' + b)) {
        found.push(`${rel(f)} imports ${dep}`);
      }
    }
    const code = fs.readFileSync(f, 'utf8').replace(/\/\/.*$/gm, '');
    if (/\b(document|window)\.[a-zA-Z]/.test(code)) found.push(`${rel(f)} touches the DOM`);
  }
  assert.deepEqual(found, []);
});

test('no model module reads the shared state: it works on the business it is given', () => {
  const found = [];
  for (const f of modules().filter((m) => rel(m).startsWith('js/model/'))) {
    for (const dep of importsOf(f).map(rel)) if (dep === 'js/foundation/state.js') found.push(`${rel(f)} imports ${dep}`);
  }
  assert.deepEqual(found, []);
});

test('only the router imports screens from outside the screens', () => {
  const found = [];
  for (const f of modules()) {
    const r = rel(f);
    if (r.startsWith('js/screens/') || r === 'js/router.js') continue;
    for (const dep of importsOf(f).map(rel)) if (dep.startsWith('js/screens/')) found.push(`${r} imports ${dep}`);
  }
  assert.deepEqual(found, []);
});

test('every row that opens something can be reached with Tab', () => {
  const found = [];
  for (const f of modules()) {
    for (const m of fs.readFileSync(f, 'utf8').matchAll(/<tr\b[^>]*\bdata-(?:href|act)=[^>]*>/g)) {
      if (!/\btabindex="0"/.test(m[0])) found.push(`${rel(f)}: ${m[0]}`);
    }
  }
  assert.deepEqual(found, []);
});

// The executable serves the page's code as one bundle (cmake/bundle.mjs), with a module at each
// path that passes on the bundle's bindings. A module the bundle leaves out, or a binding it
// fails to pass on, would break the page or the tests that import the modules in it.
test('the bundle serves every module app.js reaches, each with the module\'s own exports', async () => {
  const reached = new Set();
  const walk = (f) => {
    if (reached.has(f)) return;
    reached.add(f);
    if (!isLibrary(f)) for (const g of importsOf(f)) walk(g);
  };
  walk(path.join(web, 'app.js'));
  reached.delete(path.join(web, 'app.js'));
  const { files, modules, exportsOf } = await bundlePage(web, LIBRARIES);
  assert.deepEqual(modules, [...reached].map(rel).sort());
  assert.deepEqual(Object.keys(files).sort(), ['app.js', ...modules].sort());
  for (const served of modules) {
    const source = isLibrary(path.join(web, served)) ? LIBRARIES[served] : path.join(web, served);
    const own = Object.keys(await import(pathToFileURL(source).href)).sort();
    assert.deepEqual(exportsOf[served], own, served);
  }
});

test('the foundation imports nothing from the model, sync or the screens', () => {
  const found = [];
  for (const f of modules().filter((m) => rel(m).startsWith('js/foundation/'))) {
    for (const dep of importsOf(f).map(rel)) {
      if (/^js\/(model|sync|screens)\//.test(dep) || dep === 'js/router.js') found.push(`${rel(f)} imports ${dep}`);
    }
  }
  assert.deepEqual(found, []);
});

// The code of a module without its comments, line by line.
function codeLines(file) {
  return fs.readFileSync(file, 'utf8').split('\n').map((line) => line.replace(/\/\/.*$/, ''));
}

const OWNER = 'js/sync/files.js';

// Changes of the kept storage fields as they are written: an assignment to, or a delete of,
// state.units (or one of its units), state.missingIds or its members, a unit's base, or a
// business's location (the store's locations, one of them, or its paths).
const KEPT_CHANGES = [
  /\bstate\.units\b(\s*\[[^\]]*\]|\.\w+)*\s*(=(?!=)|\+\+|--)/,
  /\bdelete\s+state\.units\b/,
  /\bstate\.missingIds\s*=(?!=)/,
  /\bmissingIds\.(add|delete|clear)\(/,
  /\.base\s*=(?!=)/,
  /\blocations\b\s*=(?!=)/,
  /\b(locations\(\)|locs)\s*\[[^\]]*\]\s*=(?!=)/,
  /\bdelete\s+(locations\(\)|locs)\s*\[/,
  /\.paths\s*(\[[^\]]*\])?\s*=(?!=)/,
];

test('only the storage owner changes what the page keeps of its files', () => {
  const found = [];
  for (const f of modules()) {
    if (rel(f) === OWNER) continue;
    codeLines(f).forEach((line, i) => {
      if (KEPT_CHANGES.some((re) => re.test(line))) found.push(`${rel(f)}:${i + 1}: ${line.trim()}`);
    });
  }
  assert.deepEqual(found, []);
});

test('the owner check sees a change of each kept field', () => {
  const rows = [
    ['state.units = {};', true],
    ["state.units[b.id] = { folder, base };", true],
    ['delete state.units[id];', true],
    ['state.missingIds = new Set(r.missing);', true],
    ['state.missingIds.delete(b.id);', true],
    ['unit.base = written;', true],
    ["s.settings.locations = {};", true],
    ["locations()[b.id] = makeLocation(path, name);", true],
    ['delete locs[b.id];', true],
    ['loc.paths[deviceName()] = path;', true],
    ['if (state.units.main === unit) return;', false],
    ['const locs = locationsOf(state.store);', false],
    ['if (state.missingIds.has(id)) continue;', false],
  ];
  for (const [line, change] of rows) assert.equal(KEPT_CHANGES.some((re) => re.test(line)), change, line);
});

// The host's call names, as the host client spells them.
const CALLS = [
  'readData', 'writeData', 'listBackups', 'readBackup', 'snapshot', 'checkFolder', 'pickFolder', 'setFolder',
  'syncInfo', 'listConflicts', 'readConflict', 'moveConflict',
];

test('only the host client spells the names of the host\'s calls', () => {
  const client = path.join(web, 'js/foundation/host.js');
  const spelled = fs.readFileSync(client, 'utf8');
  for (const name of CALLS) assert.ok(spelled.includes(`'${name}'`), `the host client names ${name}`);
  const found = [];
  for (const f of modules()) {
    if (f === client) continue;
    codeLines(f).forEach((line, i) => {
      if (/\bstorage\.call\(/.test(line)) found.push(`${rel(f)}:${i + 1}: ${line.trim()}`);
      for (const name of CALLS) {
        if (line.includes(`'${name}'`) || line.includes(`"${name}"`)) found.push(`${rel(f)}:${i + 1}: ${name}`);
      }
    });
  }
  assert.deepEqual(found, []);
});
