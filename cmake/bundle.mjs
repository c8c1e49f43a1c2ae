// Bundles the page's modules into one file for the executable, so that start-up asks for one
// script rather than one per module. The modules in web/js stay as they are for development
// and the unit tests.
//
// What it writes into the output folder:
// - app.js: every module app.js reaches, in the order the browser would run them, then app.js
//   itself. It also exports every binding of every module under the name "<path>#<binding>",
//   e.g. "js/foundation/state.js#state".
// - js/...: at each module's own path a one-line module that re-exports that module's bindings
//   from app.js. Importing '/js/foundation/state.js' in the page (as the end-to-end tests and
//   benchmarks do) thus reaches the very instance the app runs, with live bindings, rather than
//   a second copy of the module.
//
// Called as: node cmake/bundle.mjs WEB_DIR OUT_DIR [served/path=source/file ...]
// where each pair names a library the page imports by name: the path index.html's import map
// gives for it and the file the build takes it from.
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const ENTRY = 'app.js';

async function loadEsbuild() {
  try {
    return await import('esbuild');
  } catch (e) {
    throw new Error(`esbuild is missing (${e.message}): run \`npm ci\` (make does) before building.`);
  }
}

// The names index.html's import map gives, each with the served path it stands for.
export function importMapOf(webDir) {
  const page = fs.readFileSync(path.join(webDir, 'index.html'), 'utf8');
  const m = /<script type="importmap">([^<]*)<\/script>/.exec(page);
  const imports = m ? JSON.parse(m[1]).imports : {};
  return Object.fromEntries(Object.entries(imports).map(([name, to]) => [name, path.posix.normalize(to)]));
}

// Resolves the names of the import map to the files the build serves at their paths, as the
// browser would; any other bare name is an error rather than a guess in node_modules. A
// library's opening comment (its copyright and licence) is kept in the bundle.
function servedLibraries(webDir, libraries) {
  const map = importMapOf(webDir);
  const sources = new Set(Object.values(libraries));
  return {
    name: 'served-libraries',
    setup(build) {
      build.onResolve({ filter: /^[^./]/ }, (args) => {
        const served = map[args.path];
        if (!served) return { errors: [{ text: `"${args.path}" is not in index.html's import map` }] };
        const source = libraries[served];
        if (!source) return { errors: [{ text: `the build serves no file at ${served} (for "${args.path}")` }] };
        return { path: source };
      });
      build.onLoad({ filter: /.*/ }, (args) => {
        if (!sources.has(args.path)) return undefined;
        const text = fs.readFileSync(args.path, 'utf8');
        return { contents: text.replace(/^\/\*(?!!)/, '/*!'), loader: 'js' };
      });
    },
  };
}

// Bundles the page. `libraries` maps served paths to source files. Answers the files to serve
// in place of the modules, { servedPath: text }, and each module's export names.
export async function bundlePage(webDir, libraries = {}) {
  const esbuild = await loadEsbuild();
  webDir = path.resolve(webDir);
  libraries = Object.fromEntries(Object.entries(libraries).map(([s, f]) => [s, path.resolve(f)]));
  const libraryAt = new Map(Object.entries(libraries).map(([s, f]) => [f, s]));
  // The path a file the metafile names (relative to the page's folder) is served at.
  const servedOf = (input) => {
    const file = path.resolve(webDir, input);
    return libraryAt.get(file) || path.relative(webDir, file).split(path.sep).join('/');
  };
  const common = { absWorkingDir: webDir, bundle: true, format: 'esm', write: false, logLevel: 'silent', plugins: [servedLibraries(webDir, libraries)] };

  // The modules app.js reaches, by their served paths.
  const reach = await esbuild.build({ ...common, entryPoints: [ENTRY], outfile: 'out.js', metafile: true });
  const modules = Object.keys(reach.metafile.inputs)
    .map(servedOf)
    .filter((served) => served !== ENTRY)
    .sort();
  for (const served of modules) {
    if (served.startsWith('..')) throw new Error(`app.js reaches ${served}, outside the page's folder and not a library the build serves`);
  }
  const sourceOf = (served) => libraries[served] || path.join(webDir, served);

  // Each module's export names: one build with every module as an entry point lists them, the
  // names a module passes on from another included.
  const split = await esbuild.build({
    ...common,
    entryPoints: Object.fromEntries(modules.map((served) => [served.replace(/\.js$/, ''), sourceOf(served)])),
    outdir: 'out',
    splitting: true,
    metafile: true,
  });
  const exportsOf = {};
  for (const out of Object.values(split.metafile.outputs)) {
    if (out.entryPoint) exportsOf[servedOf(out.entryPoint)] = out.exports.slice().sort();
  }

  // app.js comes first, so every module runs in the same order as when the browser loads them
  // one by one; the re-exports after it add no module of their own.
  const bindingName = (served, name) => JSON.stringify(`${served}#${name}`);
  const asName = (name) => (/^[A-Za-z_$][\w$]*$/.test(name) ? name : JSON.stringify(name));
  const specifier = (served) => JSON.stringify(path.relative(webDir, sourceOf(served)).split(path.sep).join('/').replace(/^(?!\.\.\/)/, './'));
  let entry = `import './${ENTRY}';\n`;
  for (const served of modules) {
    const names = exportsOf[served];
    if (names.length) entry += `export { ${names.map((n) => `${asName(n)} as ${bindingName(served, n)}`).join(', ')} } from ${specifier(served)};\n`;
  }
  const bundle = await esbuild.build({
    ...common,
    stdin: { contents: entry, resolveDir: webDir, sourcefile: '(bundle entry)', loader: 'js' },
    outfile: ENTRY,
    // Whitespace and syntax only: the names of functions stay, so a stack trace still says
    // where an error came from.
    minifyWhitespace: true,
    minifySyntax: true,
    legalComments: 'eof',
    charset: 'utf8',
  });
  const files = { [ENTRY]: bundle.outputFiles[0].text };
  for (const served of modules) {
    const names = exportsOf[served];
    files[served] =
      `// Generated by cmake/bundle.mjs: ${served}'s bindings, held by the page's bundle.\n` +
      (names.length
        ? `export { ${names.map((n) => `${bindingName(served, n)} as ${asName(n)}`).join(', ')} } from '/${ENTRY}';\n`
        : `import '/${ENTRY}';\n`);
  }
  return { files, modules, exportsOf };
}

async function main([webDir, outDir, ...pairs]) {
  if (!webDir || !outDir) throw new Error('usage: node cmake/bundle.mjs WEB_DIR OUT_DIR [served/path=source/file ...]');
  const libraries = {};
  for (const pair of pairs) {
    const at = pair.indexOf('=');
    const source = pair.slice(at + 1);
    if (at < 1 || !fs.existsSync(source)) throw new Error(`${source} is missing: run \`npm ci\` (make does) before building.`);
    libraries[pair.slice(0, at)] = source;
  }
  const { files } = await bundlePage(webDir, libraries);
  // Written afresh, so that no module removed from the page stays behind.
  fs.rmSync(outDir, { recursive: true, force: true });
  for (const [served, text] of Object.entries(files)) {
    const file = path.join(outDir, served);
    fs.mkdirSync(path.dirname(file), { recursive: true });
    fs.writeFileSync(file, text);
  }
}

if (process.argv[1] && path.resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  main(process.argv.slice(2)).catch((e) => {
    console.error(e.errors ? e.message : e.stack || e);
    process.exit(1);
  });
}
