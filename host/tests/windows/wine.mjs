// Running Invoicing.exe under Wine, shared by the smoke test and the Wine benchmark: a private
// prefix booted once, and the host started on a free port and waited for.
import { spawn, spawnSync } from 'node:child_process';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { freePort, pingOn, until } from '../../../e2e/harness.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../..');
const buildDir = path.resolve(root, process.env.WINDOWS_BUILD || 'build-windows');

// Invoicing.exe and the test stand-in: the ones INVOICING_EXE and INVOICING_STAND_IN name, or
// built with `make windows`.
export function windowsExecutable() {
  if (process.env.INVOICING_EXE) {
    return { exe: process.env.INVOICING_EXE, standIn: process.env.INVOICING_STAND_IN };
  }
  // A make that runs the tests passes its own settings down in the environment; this build
  // is a make of its own.
  const env = { ...process.env };
  for (const name of ['MAKEFLAGS', 'MFLAGS', 'MAKELEVEL', 'MAKEOVERRIDES']) delete env[name];
  const r = spawnSync('make', ['--no-print-directory', 'windows', `WINDOWS_BUILD=${buildDir}`],
    { cwd: root, env, stdio: ['ignore', process.stderr, process.stderr] });
  if (r.status !== 0) throw new Error('make windows failed');
  return { exe: path.join(buildDir, 'Invoicing.exe'), standIn: path.join(buildDir, 'test-tools', 'stand-in.exe') };
}

// The environment of a private Wine prefix inside `tmp` (which must hold a folder "home"),
// booted: one Wine server for the whole run, and Wine's own services started once by wineboot.
// Both live on in the background: they must not hold a pipe of ours, or every captured run
// would wait for them. Answers the environment, or throws when the boot failed.
export function bootWine(tmp) {
  const env = {
    ...process.env,
    WINEPREFIX: path.join(tmp, 'prefix'),
    WINEDEBUG: '-all',
    // Wine links the profile's Documents to $HOME: keep it inside the run's folder.
    HOME: path.join(tmp, 'home'),
    // No Mono or Gecko installer prompts when the prefix is made.
    WINEDLLOVERRIDES: 'mscoree,mshtml=',
  };
  // Nothing here needs a screen; without one, Wine cannot put up a stray window either.
  for (const name of ['DISPLAY', 'WAYLAND_DISPLAY', 'INVOICING_PORT', 'INVOICING_NO_WINDOW', 'INVOICING_DEVICE']) {
    delete env[name];
  }
  spawnSync('wineserver', ['-p'], { env, stdio: 'ignore' });
  const boot = spawnSync('wine', ['wineboot', '--init'], { env, stdio: 'ignore', timeout: 180000 });
  if (boot.status !== 0) throw new Error('wineboot failed');
  return env;
}

export function stopWine(env) {
  if (env) spawnSync('wineserver', ['-k'], { env });
}

// Starts the host and waits until it answers; the port is polled because a GUI-subsystem
// program's standard output may not reach us. Answers { port, child, exited, base }.
export async function startUnderWine(exe, env, extraEnv = {}) {
  const port = await freePort();
  const child = spawn('wine', [exe, '--portable'], {
    env: { ...env, INVOICING_PORT: String(port), ...extraEnv },
    stdio: ['ignore', 'ignore', 'pipe'],
  });
  let stderr = '';
  child.stderr.on('data', (d) => {
    stderr += d;
  });
  const exited = new Promise((resolve) => child.once('exit', (code) => resolve(code)));
  const host = { port, child, exited, base: `http://127.0.0.1:${port}` };
  let gone = false;
  exited.then(() => {
    gone = true;
  });
  const answered = await until('the host answering', async () => gone || (await pingOn(port)), 60).catch(() => false);
  if (answered && !gone) return host;
  child.kill('SIGKILL');
  throw new Error(`the host did not answer on port ${port}${gone ? ' (it ended)' : ''}\n${stderr}`);
}
