// Smoke test of the Windows executable: builds Invoicing.exe (`make windows`) unless
// INVOICING_EXE names one, checks its resources, then runs it under Wine in a private prefix
// and drives it through its HTTP interface as the page would: the data file, the daily backup,
// a data folder with non-ASCII characters, cloud-drive discovery, the application window and
// the folder dialog (through stand-ins for the browser and PowerShell), the quit request, and
// installing, updating and removing itself (message boxes answered through INVOICING_ANSWERS).
//
// Run as: node --test host/tests/windows/smoke.mjs
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { freePort, pingOn, until } from '../../../e2e/harness.mjs';
import { bootWine, startUnderWine, stopWine, windowsExecutable } from './wine.mjs';

function run(cmd, args, options = {}) {
  const r = spawnSync(cmd, args, { encoding: 'utf8', maxBuffer: 64 << 20, timeout: 120000, ...options });
  if (r.error) throw r.error;
  if (r.status !== 0) throw new Error(`${cmd} ${args.join(' ')} failed (${r.status}):\n${r.stderr}`);
  return r.stdout;
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// ---- resources --------------------------------------------------------------------------

function resource(exe, type, name) {
  const args = ['-x', '-R', `--type=${type}`];
  if (name !== undefined) args.push(`--name=${name}`);
  return spawnSync('wrestool', [...args, exe], { maxBuffer: 16 << 20 }).stdout;
}

// The icon group's entries: the directory is a 6-byte header and one 14-byte row per image.
function iconGroup(exe) {
  const dir = resource(exe, 14, 1);
  const count = dir.readUInt16LE(4);
  const rows = [];
  for (let i = 0; i < count; i++) {
    const at = 6 + i * 14;
    rows.push({ size: dir[at] || 256, bitCount: dir.readUInt16LE(at + 6), id: dir.readUInt16LE(at + 12) });
  }
  return rows;
}

describe('Invoicing.exe', () => {
  let exe;
  let standIn;
  before(() => ({ exe, standIn } = windowsExecutable()));

  it('is a self-contained GUI program under 10 MB', () => {
    assert.ok(fs.statSync(exe).size < 10 * 1024 * 1024, `${fs.statSync(exe).size} bytes`);
    const headers = run('x86_64-w64-mingw32-objdump', ['-p', exe]);
    assert.match(headers, /Subsystem\s+00000002\s+\(Windows GUI\)/);
    const dlls = [...headers.matchAll(/DLL Name: (\S+)/g)].map((m) => m[1].toLowerCase());
    const system = ['kernel32.dll', 'msvcrt.dll', 'ws2_32.dll', 'mswsock.dll', 'advapi32.dll'];
    assert.deepEqual(dlls.filter((d) => !system.includes(d)), [], 'imports a DLL Windows does not ship');
  });

  it('carries one icon group of seven 32-bit PNG images, 16 to 256 pixels', () => {
    const rows = iconGroup(exe);
    assert.deepEqual(rows.map((r) => r.size), [16, 24, 32, 48, 64, 128, 256]);
    for (const row of rows) {
      const png = resource(exe, 3, row.id);
      assert.equal(png.subarray(0, 8).toString('hex'), '89504e470d0a1a0a', `icon ${row.size} is not a PNG`);
      // IHDR: width, height, bit depth 8 and colour type 6 (RGBA) make 32 bits a pixel.
      assert.deepEqual([png.readUInt32BE(16), png.readUInt32BE(20), png[24], png[25]], [row.size, row.size, 8, 6]);
      assert.equal(row.bitCount, 32);
    }
  });

  it('carries the application manifest', () => {
    const manifest = resource(exe, 24).toString('utf8');
    assert.match(manifest, /<assemblyIdentity[^>]*name="Invoicing"[^>]*version="1\.0\.0\.0"/);
    assert.match(manifest, /requestedExecutionLevel level="asInvoker"/);
    assert.match(manifest, /name="Microsoft\.Windows\.Common-Controls" version="6\.0\.0\.0"/);
    assert.match(manifest, /<dpiAwareness[^>]*>PerMonitorV2</);
  });

  describe('under Wine', () => {
    let tmp;
    let wineEnv;
    let user; // C:\users\<name>
    let localAppData;
    const started = [];

    const wine = (args, extra = {}) => run('wine', args, { env: { ...wineEnv, ...extra } });
    // The same, tried up to three times, a second apart: a fresh prefix's first commands now and
    // then fail with nothing said while Wine is still settling in after its boot. Only for
    // reading Wine's own settings, never for the executable under test.
    const wineSettled = (args) => {
      for (let attempt = 1; ; attempt++) {
        try {
          return wine(args);
        } catch (err) {
          if (attempt === 3) throw err;
          spawnSync('sleep', ['1']);
        }
      }
    };
    const unixPath = (winPath) => wine(['winepath', '-u', winPath]).trim();
    const winPath = (unix) => wine(['winepath', '-w', unix]).trim();
    const readUnix = (winFile) => fs.readFileSync(unixPath(winFile), 'utf8');

    async function startHost(extraEnv = {}) {
      const host = await startUnderWine(exe, wineEnv, extraEnv);
      started.push(host);
      return host;
    }

    async function call(host, name, args) {
      const r = await fetch(`${host.base}/api/${name}`, { method: 'POST', body: JSON.stringify(args) });
      return { status: r.status, body: await r.json() };
    }

    async function putDb(host, text) {
      const r = await fetch(`${host.base}/api/db`, { method: 'PUT', body: text });
      return { status: r.status, body: await r.json() };
    }

    async function getDb(host) {
      const r = await fetch(`${host.base}/api/db`);
      assert.equal(r.status, 200);
      return r.text();
    }

    async function quit(host) {
      const r = await fetch(`${host.base}/api/quit`, { method: 'POST' });
      assert.equal(await r.text(), 'bye');
      const code = await Promise.race([host.exited, sleep(20000).then(() => 'still running')]);
      assert.equal(code, 0, 'exit code');
    }

    // A stand-in's log line is whole once its newline is there: the file itself appears
    // as soon as the stand-in opens it, before anything is written.
    const waitForLine = (file) => until(`a whole line in ${file}`, () => {
      try { return fs.readFileSync(file, 'utf8').endsWith('\n'); } catch { return false; }
    }, 20);

    const today = () => {
      const d = new Date();
      const p = (n) => String(n).padStart(2, '0');
      return `${d.getFullYear()}-${p(d.getMonth() + 1)}-${p(d.getDate())}`;
    };

    before(() => {
      tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'invoicing-wine-'));
      fs.mkdirSync(path.join(tmp, 'home'));
      wineEnv = bootWine(tmp);
      user = wineSettled(['cmd', '/c', 'echo %USERPROFILE%']).trim();
      localAppData = wineSettled(['cmd', '/c', 'echo %LOCALAPPDATA%']).trim();
      assert.match(user, /^C:\\users\\/i);
    });

    after(() => {
      for (const h of started) if (h.child.exitCode === null) h.child.kill('SIGKILL');
      stopWine(wineEnv);
      if (tmp) fs.rmSync(tmp, { recursive: true, force: true });
    });

    const good1 = '{"settings":{"business":"Erste Fassung"},"version":2}';
    const good2 = '{"settings":{"business":"Zweite Fassung"},"version":2}';
    const good3 = '{"settings":{"business":"Müller & Söhne"},"version":2}';
    const good4 = '{"settings":{"business":"Geschäft Zwei"}}';
    let daily; // the daily backup's name, from the first write of the day

    it('keeps the data file and its daily backup in the Documents folder, and moves it to a non-ASCII folder', async () => {
      // Documents moved to a folder of its own, so the known-folder answer differs from the
      // <home>\Documents fallback.
      const documents = `${user}\\Eigene Dateien`;
      fs.mkdirSync(unixPath(documents), { recursive: true });
      wine(['reg', 'add', 'HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders',
        '/v', 'Personal', '/t', 'REG_EXPAND_SZ', '/d', documents, '/f']);
      // Cloud drives: OneDrive named twice, Dropbox through its info.json, Google Drive on G:.
      fs.mkdirSync(unixPath(`${user}\\OneDrive`));
      const dropbox = `${user}\\Dropbox Privat Ü`;
      fs.mkdirSync(unixPath(dropbox));
      fs.mkdirSync(path.join(unixPath(localAppData), 'Dropbox'), { recursive: true });
      fs.writeFileSync(path.join(unixPath(localAppData), 'Dropbox', 'info.json'),
        JSON.stringify({ Personal: { Path: dropbox } }));
      const gDrive = path.join(tmp, 'g-drive');
      fs.mkdirSync(path.join(gDrive, 'My Drive'), { recursive: true });
      fs.symlinkSync(gDrive, path.join(tmp, 'prefix', 'dosdevices', 'g:'));

      const host = await startHost({
        INVOICING_NO_WINDOW: '1',
        OneDriveConsumer: `${user}\\OneDrive`,
        OneDrive: `${user.toUpperCase()}\\ONEDRIVE`,
      });
      // The page's code is one bundle, and each module's path passes on its bindings.
      const bundle = await fetch(`${host.base}/app.js`);
      assert.equal(bundle.status, 200);
      assert.match(await bundle.text(), /"js\/foundation\/state\.js#state"/);
      assert.match(await (await fetch(`${host.base}/js/foundation/state.js`)).text(), /from '\/app\.js'/);

      const folder = `${documents}\\Invoicing`;
      const info = await call(host, 'syncInfo', {});
      assert.equal(info.status, 200);
      assert.equal(info.body.result.localFolder, folder);
      assert.equal(info.body.result.folder, folder);
      assert.ok(info.body.result.device.length > 0);
      assert.deepEqual(info.body.result.cloudFolders, [
        { name: 'OneDrive', path: `${user}\\OneDrive\\Invoicing`, root: `${user}\\OneDrive` },
        { name: 'Dropbox', path: `${dropbox}\\Invoicing`, root: dropbox },
        { name: 'Google Drive', path: 'G:\\My Drive\\Invoicing', root: 'G:\\My Drive' },
      ]);

      assert.equal(await getDb(host), '{"db":null}');
      assert.deepEqual(await putDb(host, '{"settings":null}'), { status: 400, body: { error: 'unexpected data shape' } });
      assert.ok(!fs.existsSync(unixPath(`${folder}\\db.json`)), 'a refused write left a file');
      assert.deepEqual(await putDb(host, good1), { status: 200, body: { ok: true } });
      assert.deepEqual(fs.readdirSync(unixPath(`${folder}\\backups`)), []);
      const dayBefore = today();
      assert.deepEqual(await putDb(host, good2), { status: 200, body: { ok: true } });
      const days = [dayBefore, today()].map((d) => `db-${d}.json`);
      assert.equal(readUnix(`${folder}\\db.json`), good2);
      const backups = fs.readdirSync(unixPath(`${folder}\\backups`));
      assert.equal(backups.length, 1);
      assert.ok(days.includes(backups[0]), `${backups[0]} is not named after today`);
      daily = backups[0];
      assert.equal(readUnix(`${folder}\\backups\\${daily}`), good1);
      assert.equal(await getDb(host), `{"db":${good2}}`);

      const mueller = `${user}\\Rechnungen Müller`;
      assert.deepEqual(await call(host, 'setFolder', { path: mueller, mode: 'move' }), { status: 200, body: { result: true } });
      const config = JSON.parse(readUnix(`${localAppData}\\Invoicing\\config.json`));
      assert.equal(config.dataDir, mueller);
      assert.equal(await getDb(host), `{"db":${good2}}`);
      assert.deepEqual(await putDb(host, good3), { status: 200, body: { ok: true } });
      assert.equal(readUnix(`${mueller}\\db.json`), good3);
      assert.equal(readUnix(`${mueller}\\backups\\${daily}`), good1);

      const second = `${mueller}\\Geschäft Zwei`;
      assert.deepEqual(await call(host, 'writeData', { folder: second, data: good4 }), { status: 200, body: { result: true } });
      assert.deepEqual(await call(host, 'readData', { folder: second }), { status: 200, body: { result: good4 } });
      assert.equal(readUnix(`${second}\\db.json`), good4);
      await quit(host);
    });

    it('starts on the non-ASCII folder, opens the window, shows the folder dialog, sees through links and keeps local time', async () => {
      const mueller = `${user}\\Rechnungen Müller`;
      // Edge and Chrome both "installed" under LOCALAPPDATA: Edge comes first.
      const edge = path.join(unixPath(localAppData), 'Microsoft', 'Edge', 'Application', 'msedge.exe');
      const chrome = path.join(unixPath(localAppData), 'Google', 'Chrome', 'Application', 'chrome.exe');
      for (const f of [edge, chrome]) {
        fs.mkdirSync(path.dirname(f), { recursive: true });
        fs.copyFileSync(standIn, f);
      }
      // PowerShell is looked up on PATH; WINEPATH puts the stand-in's folder in front.
      const tools = path.join(tmp, 'prefix', 'drive_c', 'tools');
      const powershell = path.join(tools, 'powershell.exe');
      fs.mkdirSync(tools);
      fs.copyFileSync(standIn, powershell);
      fs.writeFileSync(`${powershell}.answer`, `  ${mueller}\r\n`);

      // A zone with a half-hour offset and no summer time, in the form the C runtime reads.
      const host = await startHost({ WINEPATH: winPath(tools), TZ: 'IST-5:30' });
      assert.equal(await getDb(host), `{"db":${good3}}`);

      await waitForLine(`${edge}.log`);
      const window = JSON.parse(fs.readFileSync(`${edge}.log`, 'utf8'));
      assert.deepEqual(window.args, [
        `--app=http://127.0.0.1:${host.port}/`,
        `--user-data-dir=${localAppData}\\Invoicing\\WebView`,
        '--no-first-run', '--no-default-browser-check', '--window-size=1280,860',
      ]);
      assert.ok(!fs.existsSync(`${chrome}.log`), 'Chrome was started although Edge was there');
      // The window's browser ended at once, as one that hands over to a running copy does:
      // the host keeps serving.
      await sleep(2000);
      assert.equal(await (await fetch(`${host.base}/api/ping`)).text(), 'invoicing');

      const picked = await call(host, 'pickFolder', {});
      assert.deepEqual(picked, { status: 200, body: { result: mueller } });
      const dialog = JSON.parse(fs.readFileSync(`${powershell}.log`, 'utf8'));
      assert.deepEqual(dialog.args.slice(0, 5), ['-NoProfile', '-NonInteractive', '-ExecutionPolicy', 'Bypass', '-EncodedCommand']);
      assert.equal(dialog.args.length, 6);
      const prompt = 'Choose a folder for your Brisquel Invoicing data (ideally one your cloud drive syncs)';
      const description = dialog.script.match(/\$dialog\.Description = (.*)/)?.[1].trim();
      const shown = description?.startsWith('$env:') ? dialog.env[description.slice(5)] : description?.replace(/^'|'$/g, '');
      assert.equal(shown, prompt);
      for (const part of ['[Console]::OutputEncoding = [System.Text.Encoding]::UTF8', 'System.Windows.Forms',
        'FolderBrowserDialog', 'ShowNewFolderButton = $true', 'TopMost = $true', 'ShowDialog($owner)']) {
        assert.ok(dialog.script.includes(part), `the dialog script lacks ${part}`);
      }

      // The same folder through a link and in other letter case: nothing is copied, so no
      // replaced-file backup appears.
      fs.symlinkSync('Rechnungen Müller', path.join(unixPath(user), 'Verweis'));
      const linked = `${user.toLowerCase()}\\VERWEIS`;
      assert.deepEqual(await call(host, 'setFolder', { path: linked, mode: 'move' }), { status: 200, body: { result: true } });
      assert.deepEqual(fs.readdirSync(unixPath(`${mueller}\\backups`)), [daily]);
      assert.equal(JSON.parse(readUnix(`${localAppData}\\Invoicing\\config.json`)).dataDir, linked);

      // Local time with its offset: a snapshot's name and its listed time, against the file's
      // own modification time.
      const snap = await call(host, 'snapshot', { label: 'smoke' });
      assert.equal(snap.status, 200);
      const name = snap.body.result;
      const [, y, mo, d, h, mi, sec] = name.match(/^db-(\d{4})-(\d\d)-(\d\d)-smoke-(\d\d)(\d\d)(\d\d)\.json$/);
      const mtime = fs.statSync(unixPath(`${mueller}\\backups\\${name}`)).mtimeMs;
      const named = Date.parse(`${y}-${mo}-${d}T${h}:${mi}:${sec}+05:30`);
      assert.ok(Math.abs(named - mtime) < 2000, `${name} is not the file's time in UTC+05:30`);
      const listed = (await call(host, 'listBackups', {})).body.result.find((b) => b.name === name);
      assert.match(listed.modified, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\+05:30$/);
      assert.ok(Math.abs(Date.parse(listed.modified) - mtime) < 1000, `${listed.modified} is not the file's time`);
      await quit(host);
    });

    // Processes of the prefix whose command line names `exe` (Wine shows a program's Windows
    // command line in /proc), as pids. Another run of this test on the same machine has
    // programs of the same Windows paths in a prefix of its own: its processes are told apart
    // by the prefix in their environment.
    function processesOf(exe) {
      const want = exe.toLowerCase();
      const prefix = `WINEPREFIX=${wineEnv.WINEPREFIX}`;
      const pids = [];
      for (const pid of fs.readdirSync('/proc').filter((p) => /^\d+$/.test(p))) {
        let cmd = '';
        let environment = [];
        try {
          cmd = fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8').replace(/\0/g, ' ');
          if (!cmd.toLowerCase().replace(/"/g, '').includes(want)) continue;
          environment = fs.readFileSync(`/proc/${pid}/environ`, 'utf8').split('\0');
        } catch { continue; }
        if (environment.includes(prefix)) pids.push(Number(pid));
      }
      return pids;
    }

    function running(pid) {
      try {
        return !/^\d+ \(.*\) Z /s.test(fs.readFileSync(`/proc/${pid}/stat`, 'utf8'));
      } catch { return false; }
    }

    // Runs a copy to its end with scripted answers to its boxes; answers the boxes it showed.
    async function runToEnd(program, args, answers, extra) {
      const log = path.join(tmp, `boxes-${Math.random().toString(36).slice(2)}.jsonl`);
      // A copy of the same file may be serving already, and this run may end it: the run is
      // over when no process that was not there before it started is left, not when the count
      // is back where it was (the serving copy's end would make up for this one's).
      const already = new Set(processesOf(program));
      const child = spawn('wine', [program, ...args], {
        env: { ...wineEnv, INVOICING_ANSWERS: answers, INVOICING_ANSWER_LOG: winPath(path.dirname(log)) + '\\' + path.basename(log), ...extra },
        stdio: 'ignore',
      });
      const boxes = () => fs.existsSync(log) ? fs.readFileSync(log, 'utf8').trim().split('\n').map((l) => JSON.parse(l)) : [];
      const code = await Promise.race([new Promise((r) => child.once('exit', r)), sleep(90000).then(() => 'still running')]);
      assert.equal(code, 0, `${program} ${args.join(' ')}: exit code; boxes so far: ${JSON.stringify(boxes())}`);
      // Wine may hand back before the Windows process itself has ended: its last boxes are
      // only in the log once it has.
      await until(`${program} to end`, () => !processesOf(program).some((pid) => !already.has(pid) && running(pid)));
      return boxes();
    }

    it('installs itself on Yes, updates over the running copy and removes itself, leaving the data', async () => {
      // Local app data in a folder with a quote, a dollar sign and a non-ASCII letter: Wine
      // takes the variable from the registry, not from our environment.
      const appData = `${user}\\App'Data $Müller`;
      fs.mkdirSync(unixPath(appData), { recursive: true });
      const volatile = 'HKCU\\Volatile Environment';
      wine(['reg', 'add', volatile, '/v', 'LOCALAPPDATA', '/t', 'REG_SZ', '/d', appData, '/f']);
      try {
        // Wine may hand back before reg has written the value: a program started before that
        // installs into the old folder. Its text passes through the console's code page, so
        // the non-ASCII letter is not compared.
        await until('Wine to take the new LOCALAPPDATA',
          () => wine(['cmd', '/c', 'echo %LOCALAPPDATA%']).trim().startsWith(`${user}\\App'Data $M`));
        const tools = path.join(tmp, 'prefix', 'drive_c', 'tools');
        const powershell = path.join(tools, 'powershell.exe');
        fs.mkdirSync(tools, { recursive: true });
        fs.copyFileSync(standIn, powershell);
        fs.rmSync(`${powershell}.log`, { force: true });
        fs.rmSync(`${powershell}.answer`, { force: true });
        const scripts = () => fs.readFileSync(`${powershell}.log`, 'utf8').trim().split('\n').map((l) => JSON.parse(l));

        const downloaded = `${user}\\Downloads\\Invoicing.exe`;
        fs.mkdirSync(path.dirname(unixPath(downloaded)), { recursive: true });
        fs.copyFileSync(exe, unixPath(downloaded));
        const installDir = `${appData}\\Programs\\Invoicing`;
        const installed = `${installDir}\\Invoicing.exe`;
        const port = await freePort();
        const env = { WINEPATH: winPath(tools), INVOICING_PORT: String(port), INVOICING_NO_WINDOW: '1' };

        // A failing install script: its exit status is the message, the copied file stays, and
        // nothing is started.
        fs.writeFileSync(`${powershell}.status`, '3');
        const failed = await runToEnd(downloaded, [], 'yes', env);
        fs.rmSync(`${powershell}.status`);
        assert.deepEqual(failed, [{ style: 35, text: failed[0].text }, { style: 16, text: 'Installation failed: exit status 3' }]);
        assert.ok(fs.existsSync(unixPath(installed)), `the copy made before the script failed is gone: ${unixPath(installed)} in ${JSON.stringify(fs.readdirSync(path.dirname(unixPath(appData)), { recursive: true }).filter((f) => /invoicing/i.test(f)))}`);
        assert.deepEqual(processesOf(installed), []);
        assert.ok(!(await pingOn(port)), 'a copy was started after a failed install');
        fs.rmSync(unixPath(installDir), { recursive: true });
        fs.rmSync(`${powershell}.log`);

        // Install: the question, the copy, the script, the notice, and the installed copy started.
        const boxes = await runToEnd(downloaded, [], 'yes', env);
        assert.deepEqual(boxes.map((b) => b.style), [35, 64], JSON.stringify(boxes));
        assert.match(boxes[0].text, /^Install Brisquel Invoicing on this computer\?\n\nYes {2}— {2}install it/);
        const dataFolder = boxes[1].text.match(/Your data is saved in:\n(.*)\n\nYou can delete the installer file you downloaded\.$/)[1];
        assert.ok(fs.readFileSync(unixPath(installed)).equals(fs.readFileSync(exe)), 'the installed file differs');
        const [install] = scripts();
        assert.deepEqual(install.args.slice(0, 5), ['-NoProfile', '-NonInteractive', '-ExecutionPolicy', 'Bypass', '-EncodedCommand']);
        assert.match(install.script, /New-Object -ComObject WScript\.Shell/);
        assert.equal(install.env.INV_EXE, installed);
        assert.equal(install.env.INV_DIR, installDir);
        assert.equal(install.env.INV_VER, '1.0');
        assert.ok(!install.script.includes("App'Data"), 'a path inside the script text');
        await until('the installed copy serving', () => pingOn(port));
        const first = processesOf(installed);
        assert.equal(first.length, 1, 'the installed copy is not the one serving');

        // The installed copy, started again from its own folder in other letter case, asks
        // nothing and hands over to the one serving.
        assert.deepEqual(await runToEnd(installed.toUpperCase(), [], 'cancel', env), []);

        // Some data, so that there is something to keep.
        const db = '{"settings":{"business":"Müller & Söhne"},"version":2}';
        assert.equal((await fetch(`http://127.0.0.1:${port}/api/db`, { method: 'PUT', body: db })).status, 200);

        // Update while the installed copy is open: it is asked to close, then replaced.
        const update = await runToEnd(downloaded, [], 'yes,ok', env);
        assert.deepEqual(update.map((b) => b.style), [35, 65, 64], JSON.stringify(update));
        assert.match(update[0].text, /^Brisquel Invoicing is already installed\. Update it with this version\?/);
        assert.equal(update[1].text, 'Brisquel Invoicing is open right now. Click OK to close it and continue.');
        await until('the new installed copy serving', async () => {
          const now = processesOf(installed);
          return now.length === 1 && now[0] !== first[0] && (await pingOn(port));
        });
        // Closed, not left running: an ended process may stay listed a moment longer, and a
        // zombie (state Z) is an ended one its parent has not collected yet.
        await until('the old copy ending', () => !first.some(running));

        // Uninstall: the question, the running copy closed, the removal script, the notice,
        // and the delayed removal handed the two program folders.
        fs.rmSync(`${powershell}.log`);
        const removal = await runToEnd(installed, ['--uninstall'], 'yes', env);
        assert.deepEqual(removal.map((b) => b.style), [36, 64], JSON.stringify(removal));
        assert.equal(removal[0].text,
          `Remove Brisquel Invoicing from this computer?\n\nYour invoices and data will NOT be deleted. They stay in:\n${dataFolder}`);
        assert.equal(removal[1].text, `Brisquel Invoicing has been removed.\n\nYour data is still in:\n${dataFolder}`);
        await until('the running copy ending', async () => !(await pingOn(port)) && processesOf(installed).length <= 1);
        // The delayed removal is started without waiting: it may log after the process ended.
        const [removeNow, removeLater] = await until('the delayed removal', () => scripts().length === 2 && scripts());
        assert.match(removeNow.script, /Uninstall\\Invoicing' -Recurse/);
        assert.equal(removeNow.env.INV_DIR, undefined);
        assert.match(removeLater.script, /Start-Sleep -Seconds 2/);
        assert.equal(removeLater.env.INV_DIR, installDir);
        assert.equal(removeLater.env.INV_PROFILE, `${appData}\\Invoicing`);
        assert.equal(readUnix(`${dataFolder}\\db.json`), db);
      } finally {
        wine(['reg', 'add', volatile, '/v', 'LOCALAPPDATA', '/t', 'REG_SZ', '/d', localAppData, '/f']);
      }
    });
  });
});
