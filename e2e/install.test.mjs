// Installing, updating and removing the program in the POSIX stand-in, with the real binary:
// a copy in Downloads installs itself on Yes and starts the installed copy, which serves the
// page; the installed copy starts without a question; a newer copy updates over the running
// installed one; --uninstall removes the program and leaves the data folder and its backups.
// Message boxes are answered through INVOICING_ANSWERS and recorded in INVOICING_ANSWER_LOG.
import { test, expect } from '@playwright/test';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { freePort, hostBin, pingOn, tempDir, until } from './harness.mjs';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Pids of the processes running the file `exe`.
function processesOf(exe) {
  const pids = [];
  for (const pid of fs.readdirSync('/proc').filter((p) => /^\d+$/.test(p))) {
    try {
      if (fs.readlinkSync(`/proc/${pid}/exe`) === exe) pids.push(Number(pid));
    } catch { /* gone, or not ours to read */ }
  }
  return pids;
}

test('install, start from the install folder, update over a running copy, uninstall leaving the data', async ({ page }) => {
  test.setTimeout(120_000);
  const home = tempDir('install');
  const appData = path.join(home, 'AppData');
  const dataDir = path.join(home, 'Documents', 'Invoicing');
  const installDir = path.join(appData, 'Programs', 'Invoicing');
  const installed = path.join(installDir, 'invoicing');
  const port = await freePort();
  const env = {
    ...process.env, HOME: home, USERPROFILE: home, LOCALAPPDATA: appData,
    INVOICING_PORT: String(port), INVOICING_NO_WINDOW: '1', INVOICING_DEVICE: 'Test PC',
  };
  delete env.XDG_DESKTOP_DIR;

  // The downloaded program; the "newer version" differs by trailing bytes the loader ignores.
  const downloads = path.join(home, 'Downloads');
  fs.mkdirSync(downloads, { recursive: true });
  const downloaded = path.join(downloads, 'invoicing');
  fs.copyFileSync(hostBin, downloaded);
  const newer = path.join(downloads, 'invoicing-newer');
  fs.writeFileSync(newer, Buffer.concat([fs.readFileSync(hostBin), Buffer.from('\nnewer version\n')]), { mode: 0o755 });

  // Runs a copy to its end with scripted answers; answers the boxes it showed.
  let runs = 0;
  async function runToEnd(program, args, answers) {
    const log = path.join(home, `boxes-${++runs}.jsonl`);
    const child = spawn(program, args, {
      env: { ...env, INVOICING_ANSWERS: answers, INVOICING_ANSWER_LOG: log },
      stdio: 'ignore',
    });
    const code = await Promise.race([new Promise((r) => child.once('exit', r)), sleep(30_000).then(() => 'still running')]);
    expect(code, `${program} ${args.join(' ')}`).toBe(0);
    return fs.existsSync(log) ? fs.readFileSync(log, 'utf8').trim().split('\n').map((l) => JSON.parse(l)) : [];
  }

  try {
    // Install on Yes: the copy, the menu and desktop entries, the manifest, the notice, and the
    // installed copy started, serving the page.
    const boxes = await runToEnd(downloaded, [], 'yes');
    expect(boxes.map((b) => b.style)).toEqual([35, 64]);
    expect(boxes[0].text).toMatch(/^Install Brisquel Invoicing on this computer\?/);
    expect(boxes[1].text).toContain(`Your data is saved in:\n${dataDir}\n`);
    expect(fs.readFileSync(installed).equals(fs.readFileSync(hostBin))).toBe(true);
    for (const entry of [path.join(appData, 'applications', 'brisquel-invoicing.desktop'), path.join(home, 'Desktop', 'brisquel-invoicing.desktop')]) {
      expect(fs.readFileSync(entry, 'utf8')).toContain(`\nExec="${installed}"\n`);
    }
    const manifest = path.join(appData, 'uninstall', 'Invoicing.json');
    expect(JSON.parse(fs.readFileSync(manifest, 'utf8')).UninstallString).toBe(`"${installed}" --uninstall`);
    await until('the installed copy serving', () => pingOn(port));
    expect(processesOf(installed)).toHaveLength(1);
    await page.goto(`http://127.0.0.1:${port}/`);
    await expect(page.locator('#saveState')).toHaveText('All changes saved');
    await page.close();
    const db = '{"settings":{"business":"Installed Co"},"version":2}';
    expect((await fetch(`http://127.0.0.1:${port}/api/db`, { method: 'PUT', body: db })).status).toBe(200);
    await fetch(`http://127.0.0.1:${port}/api/quit`, { method: 'POST' });
    await until('the installed copy ending', async () => !(await pingOn(port)) && processesOf(installed).length === 0);

    // Started from the install folder: no question (a question would get Cancel and end it).
    const startedLog = path.join(home, 'boxes-started.jsonl');
    const running = spawn(installed, [], {
      env: { ...env, INVOICING_ANSWERS: 'cancel', INVOICING_ANSWER_LOG: startedLog },
      stdio: 'ignore',
    });
    const runningExit = new Promise((r) => running.once('exit', r));
    await until('the installed copy serving again', () => pingOn(port));
    expect(fs.existsSync(startedLog)).toBe(false);

    // Update over the running copy: the question, OK to close it, the newer file in place.
    const update = await runToEnd(newer, [], 'yes,ok');
    expect(update.map((b) => b.style)).toEqual([35, 65, 64]);
    expect(update[0].text).toMatch(/^Brisquel Invoicing is already installed\. Update it with this version\?/);
    expect(update[1].text).toBe('Brisquel Invoicing is open right now. Click OK to close it and continue.');
    expect(await runningExit).toBe(0);
    expect(fs.readFileSync(installed).equals(fs.readFileSync(newer))).toBe(true);
    await until('the updated copy serving', async () => (await pingOn(port)) && processesOf(installed).length === 1);
    const db2 = '{"settings":{"business":"Updated Co"},"version":2}';
    expect((await fetch(`http://127.0.0.1:${port}/api/db`, { method: 'PUT', body: db2 })).status).toBe(200);
    const backups = fs.readdirSync(path.join(dataDir, 'backups'));
    expect(backups).toHaveLength(1);

    // Uninstall: the running copy is closed, the entries go at once, the program's folders a
    // moment later; the data folder and its backup stay where the notice says.
    const removal = await runToEnd(installed, ['--uninstall'], 'yes');
    expect(removal.map((b) => b.style)).toEqual([36, 64]);
    expect(removal[1].text).toBe(`Brisquel Invoicing has been removed.\n\nYour data is still in:\n${dataDir}`);
    expect(await pingOn(port)).toBe(false);
    expect(fs.existsSync(manifest)).toBe(false);
    expect(fs.existsSync(path.join(home, 'Desktop', 'brisquel-invoicing.desktop'))).toBe(false);
    await until('the program folders removed', () => !fs.existsSync(installDir) && !fs.existsSync(path.join(appData, 'Invoicing')), 10);
    expect(fs.readFileSync(path.join(dataDir, 'db.json'), 'utf8')).toBe(db2);
    expect(fs.readdirSync(path.join(dataDir, 'backups'))).toEqual(backups);
  } finally {
    for (const pid of processesOf(installed)) process.kill(pid, 'SIGKILL');
    fs.rmSync(home, { recursive: true, force: true });
  }
});
