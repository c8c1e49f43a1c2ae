// Starts the built host for a test: a free loopback port, a private home and app-data folder,
// a chosen device name and no window. Helpers read what the host wrote to disk.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
export const hostBin = process.env.INVOICING_BIN || path.join(root, 'build', 'invoicing');

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Polls `check` every 100 ms until it answers something truthy, which it then answers; fails
// naming `what` after `seconds`.
export async function until(what, check, seconds = 30) {
  for (const end = Date.now() + seconds * 1000; Date.now() < end; await sleep(100)) {
    const value = await check();
    if (value) return value;
  }
  throw new Error(`${what} never happened`);
}

// Whether a host answers the ping on the port.
export async function pingOn(port) {
  try {
    return (await (await fetch(`http://127.0.0.1:${port}/api/ping`)).text()) === 'invoicing';
  } catch {
    return false;
  }
}

// A loopback port nothing listens on now.
export function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

export function tempDir(tag = 'e2e') {
  return fs.mkdtempSync(path.join(os.tmpdir(), `invoicing-${tag}-`));
}

// Starts a host. `dataDir` (optional) becomes the data folder through config.json; `files`
// maps paths inside the data folder to contents written before start-up (objects as JSON).
// `port` (optional) is the port to bind, so a test can stop a host and start another in its
// place; `home` the same way keeps its configuration. `keepConfig` starts on the data folder a
// home's config.json already names (as a restart does); `env` adds to the host's environment.
export async function startHost({ device = 'Test PC', dataDir, files = {}, home, port = 0, keepConfig = false, env = {} } = {}) {
  home = home || tempDir('home');
  const appData = path.join(home, 'AppData');
  const config = path.join(appData, 'Invoicing', 'config.json');
  if (keepConfig) dataDir = JSON.parse(fs.readFileSync(config, 'utf8')).dataDir;
  dataDir = dataDir || path.join(home, 'Documents', 'Invoicing');
  fs.mkdirSync(path.join(appData, 'Invoicing'), { recursive: true });
  if (!keepConfig) fs.writeFileSync(config, JSON.stringify({ dataDir }));
  for (const [name, content] of Object.entries(files)) {
    const file = path.join(dataDir, name);
    fs.mkdirSync(path.dirname(file), { recursive: true });
    fs.writeFileSync(file, typeof content === 'string' ? content : JSON.stringify(content));
  }
  // --portable: a host started from the build folder would otherwise offer to install itself.
  const child = spawn(hostBin, ['--portable'], {
    env: {
      ...process.env, HOME: home, USERPROFILE: home, LOCALAPPDATA: appData,
      INVOICING_PORT: String(port), INVOICING_NO_WINDOW: '1', INVOICING_DEVICE: device, ...env,
    },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  const bound = await new Promise((resolve, reject) => {
    let out = '';
    const timer = setTimeout(() => reject(new Error(`host did not start: ${out}`)), 10_000);
    child.stdout.on('data', (d) => {
      out += d;
      const m = out.match(/serves on http:\/\/127\.0\.0\.1:(\d+)\//);
      if (m) { clearTimeout(timer); resolve(Number(m[1])); }
    });
    child.on('exit', (code) => { clearTimeout(timer); reject(new Error(`host exited (${code}): ${out}`)); });
  });
  const url = `http://127.0.0.1:${bound}/`;
  return {
    port: bound, url, home, dataDir, child, config,
    file: (name) => path.join(dataDir, name),
    readJson: (name = 'db.json') => JSON.parse(fs.readFileSync(path.join(dataDir, name), 'utf8')),
    exists: (name) => fs.existsSync(path.join(dataDir, name)),
    async stop() {
      // A killed child has a signal code and no exit code.
      if (child.exitCode !== null || child.signalCode !== null) return;
      const done = new Promise((r) => child.once('exit', r));
      child.kill('SIGKILL');
      await done;
    },
  };
}

// Two computers sharing one data folder, as a cloud drive would make them: two hosts with their
// own homes and device names on the same folder.
export async function startPair({ files = {}, devices = ['Laptop', 'Desktop'] } = {}) {
  const dataDir = path.join(tempDir('shared'), 'Invoicing');
  const a = await startHost({ device: devices[0], dataDir, files });
  let b;
  try {
    b = await startHost({ device: devices[1], dataDir });
  } catch (e) {
    await a.stop();
    throw e;
  }
  return { a, b, dataDir, stop: () => Promise.all([a.stop(), b.stop()]) };
}

// What the page holds in memory, read through its own modules.
export function pageState(page) {
  return page.evaluate(async () => {
    const { state } = await import('/js/foundation/state.js');
    return { db: state.db, store: state.store, missing: [...state.missingIds] };
  });
}

// Changes the business being worked on the way every screen does: edit memory, then save().
// `change` runs in the page with the business record as its argument.
export function editInPage(page, change, arg) {
  return page.evaluate(
    async ([fnText, a]) => {
      const { state } = await import('/js/foundation/state.js');
      const { save } = await import('/js/sync/files.js');
      // eslint-disable-next-line no-new-func
      new Function('db', 'arg', `(${fnText})(db, arg)`)(state.db, a);
      save();
    },
    [change.toString(), arg],
  );
}

// A stand-in for the folder dialog (zenity on the POSIX side), first on the host's PATH: it
// answers with the folder last given to `choose` (nothing given: the dialog was cancelled).
// `answered()` counts the dialogs that have read their answer: a test that changes the answer
// while a dialog is still on its way would hand that dialog the next answer.
// Pass `env` to startHost.
export function fakeDialog() {
  const dir = tempDir('bin');
  const answer = path.join(dir, 'answer');
  const calls = path.join(dir, 'answered');
  fs.writeFileSync(answer, '');
  const script = path.join(dir, 'zenity');
  fs.writeFileSync(script, `#!/bin/sh\ncat '${answer}'\necho\necho >> '${calls}'\n`, { mode: 0o755 });
  return {
    env: { PATH: dir + ':' + process.env.PATH },
    choose: (folder) => fs.writeFileSync(answer, folder),
    answered: () => (fs.existsSync(calls) ? fs.readFileSync(calls, 'utf8').length : 0),
  };
}
