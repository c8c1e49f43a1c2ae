// The host's data route against physical baselines measured in the same run, on a generated
// business of 10,000 invoices (about 11 MB):
//   GET /api/db   against nginx serving the same file (Debian's nginx, installed by `make bench`)
//   PUT /api/db   against put_baseline (bench/put_baseline.c, built by CMake): check, write,
//                 flush, rename of the same bytes, driven over a pipe the same way
//   memory        the host's resident memory after ten writes, against the host idle
// Runs are interleaved (host, baseline, host, ...) so both meet the same machine state; each
// ratio is minimum / minimum and median / median.
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { spawn } from 'node:child_process';
import { fileURLToPath } from 'node:url';
import { freePort, startHost, tempDir } from '../e2e/harness.mjs';
import { generate } from './gen.mjs';

const RUNS = 15;
const here = path.dirname(fileURLToPath(import.meta.url));
const buildDir = process.env.BUILD_DIR || path.join(here, '..', 'build');
const nginxBin = ['/usr/sbin/nginx', '/usr/bin/nginx'].find((p) => fs.existsSync(p));

const median = (xs) => xs.slice().sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const min = (xs) => Math.min(...xs);
const ms = (t) => Number(t) / 1e6;

// One request; resolves with the time until the whole reply is in, in ms. The reply's bytes are
// counted, not kept, so the client costs the same for both servers.
function timed(port, { method = 'GET', target, body, agent, host = `127.0.0.1:${port}` }) {
  return new Promise((resolve, reject) => {
    const t0 = process.hrtime.bigint();
    const req = http.request({ host: '127.0.0.1', port, method, path: target, agent, headers: { Host: host } }, (res) => {
      let bytes = 0;
      res.on('data', (d) => (bytes += d.length));
      res.on('end', () => {
        if (res.statusCode !== 200) reject(new Error(`${method} ${target}: ${res.statusCode}`));
        else resolve({ ms: ms(process.hrtime.bigint() - t0), bytes });
      });
    });
    req.on('error', reject);
    req.end(body);
  });
}

function cpuMs(pid) {
  const fields = fs.readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ');
  const ticks = Number(fields[11]) + Number(fields[12]); // utime + stime
  return (ticks * 1000) / 100; // USER_HZ is 100 on Linux
}

function residentKb(pid, field = 'VmRSS') {
  const m = fs.readFileSync(`/proc/${pid}/status`, 'utf8').match(new RegExp(`${field}:\\s+(\\d+)`));
  return Number(m[1]);
}

async function startNginx(root) {
  const port = await freePort();
  const prefix = tempDir('nginx');
  const conf = path.join(prefix, 'nginx.conf');
  const temp = (name) => `${name} ${path.join(prefix, name)};`;
  fs.writeFileSync(conf, `daemon off;
master_process off;
worker_processes 1;
pid ${path.join(prefix, 'nginx.pid')};
error_log ${path.join(prefix, 'error.log')};
events { worker_connections 256; }
http {
  access_log off;
  ${temp('client_body_temp_path')} ${temp('proxy_temp_path')} ${temp('fastcgi_temp_path')}
  ${temp('uwsgi_temp_path')} ${temp('scgi_temp_path')}
  sendfile on;
  keepalive_requests 100000;
  server { listen 127.0.0.1:${port}; root ${root}; location / { default_type application/json; } }
}
`);
  const child = spawn(nginxBin, ['-c', conf, '-p', prefix], { stdio: ['ignore', 'ignore', 'pipe'] });
  for (let i = 0; i < 100; i++) {
    try {
      await timed(port, { target: '/db.json' });
      return { port, child };
    } catch {
      await new Promise((r) => setTimeout(r, 50));
    }
  }
  child.kill('SIGKILL');
  throw new Error('nginx did not start');
}

// put_baseline driven over a pipe: one "go" line, one "ok" answer per save.
function startBaseline(source, folder) {
  const child = spawn(path.join(buildDir, 'put_baseline'), [source, folder], { stdio: ['pipe', 'pipe', 'inherit'] });
  let waiting = null;
  child.stdout.on('data', (d) => {
    const answer = String(d).trim();
    const w = waiting;
    waiting = null;
    if (w) answer === 'ok' ? w.resolve() : w.reject(new Error(`baseline: ${answer}`));
  });
  return {
    child,
    save() {
      return new Promise((resolve, reject) => {
        const t0 = process.hrtime.bigint();
        waiting = { resolve: () => resolve(ms(process.hrtime.bigint() - t0)), reject };
        child.stdin.write('go\n');
      });
    },
  };
}

function row(name, host, base, goal) {
  const r = (a, b) => (a / b).toFixed(2);
  return { path: name, host: `${min(host).toFixed(1)} / ${median(host).toFixed(1)} ms`,
    baseline: `${min(base).toFixed(1)} / ${median(base).toFixed(1)} ms`,
    'ratio min / median': `${r(min(host), min(base))} / ${r(median(host), median(base))}`, goal };
}

export async function runHostBench() {
  if (!nginxBin) throw new Error('nginx is missing: `make bench` installs it');
  const store = generate();
  const text = JSON.stringify(store);
  const rev = 'bench-rev';
  const withRev = text.replace(/}$/, `,"meta":{"rev":"${rev}","savedAt":"2025-01-01T00:00:00.000Z","savedBy":"bench"}}`);
  const work = tempDir('bench-host');
  const source = path.join(work, 'source.json');
  fs.writeFileSync(source, withRev);
  fs.mkdirSync(path.join(work, 'www'));
  fs.writeFileSync(path.join(work, 'www', 'db.json'), withRev);
  fs.mkdirSync(path.join(work, 'baseline'));
  const mb = (withRev.length / 1e6).toFixed(1);

  const host = await startHost({ files: { 'db.json': withRev } });
  const nginx = await startNginx(path.join(work, 'www'));
  const baseline = startBaseline(source, path.join(work, 'baseline'));
  const rows = [];
  try {
    const idleKb = residentKb(host.child.pid);
    const body = Buffer.from(withRev);
    const keep = () => new http.Agent({ keepAlive: true, maxSockets: 1 });
    const hostAgent = keep();
    const nginxAgent = keep();
    const put = (agent) => timed(host.port, { method: 'PUT', target: `/api/db?base=${rev}`, body, agent });

    // Warm-up: the day's backup copy, page caches, connections.
    for (let i = 0; i < 2; i++) {
      await put(hostAgent);
      await baseline.save();
      await timed(host.port, { target: '/api/db', agent: hostAgent });
      await timed(nginx.port, { target: '/db.json', agent: nginxAgent });
    }

    const get = { host: [], nginx: [], hostNew: [], nginxNew: [] };
    const cpu0 = { host: cpuMs(host.child.pid), nginx: cpuMs(nginx.child.pid) };
    for (let i = 0; i < RUNS; i++) {
      get.host.push((await timed(host.port, { target: '/api/db', agent: hostAgent })).ms);
      get.nginx.push((await timed(nginx.port, { target: '/db.json', agent: nginxAgent })).ms);
    }
    const cpu = { host: (cpuMs(host.child.pid) - cpu0.host) / RUNS, nginx: (cpuMs(nginx.child.pid) - cpu0.nginx) / RUNS };
    for (let i = 0; i < RUNS; i++) {
      get.hostNew.push((await timed(host.port, { target: '/api/db', agent: false })).ms);
      get.nginxNew.push((await timed(nginx.port, { target: '/db.json', agent: false })).ms);
    }
    rows.push(row(`GET ${mb} MB, kept alive`, get.host, get.nginx, '<= 1.5'));
    rows.push(row(`GET ${mb} MB, new connection`, get.hostNew, get.nginxNew, '<= 1.5'));

    const puts = { host: [], base: [], hostNew: [], baseNew: [] };
    for (let i = 0; i < RUNS; i++) {
      puts.host.push((await put(hostAgent)).ms);
      puts.base.push(await baseline.save());
    }
    for (let i = 0; i < RUNS; i++) {
      puts.hostNew.push((await put(false)).ms);
      puts.baseNew.push(await baseline.save());
    }
    rows.push(row(`PUT ${mb} MB, kept alive`, puts.host, puts.base, '<= 1.5'));
    rows.push(row(`PUT ${mb} MB, new connection`, puts.hostNew, puts.baseNew, '<= 1.5'));

    // Memory: ten more writes, then what the host keeps once it has settled; and the peak of
    // four GETs at once.
    for (let i = 0; i < 10; i++) await put(hostAgent);
    await new Promise((r) => setTimeout(r, 3000));
    const afterKb = residentKb(host.child.pid);
    await Promise.all([0, 1, 2, 3].map(() => timed(host.port, { target: '/api/db', agent: false })));
    const peakKb = residentKb(host.child.pid, 'VmHWM');

    console.log(`host benchmark: ${mb} MB data file, ${RUNS} interleaved runs each`);
    console.table(rows);
    console.log(`host CPU per GET: ${cpu.host.toFixed(1)} ms, nginx ${cpu.nginx.toFixed(1)} ms` +
      ` (${(cpu.host / Math.max(cpu.nginx, 0.01)).toFixed(1)}x; clock ticks of 10 ms, so small figures are coarse)`);
    console.log(`host memory: idle ${(idleKb / 1024).toFixed(1)} MB, after ten writes ${(afterKb / 1024).toFixed(1)} MB` +
      ` (${(afterKb / idleKb).toFixed(2)}x idle; goal under 8 MB), peak ${(peakKb / 1024).toFixed(1)} MB` +
      ` (${((peakKb * 1024) / withRev.length).toFixed(1)}x the file; four GETs at once)`);
  } finally {
    baseline.child.stdin.end();
    nginx.child.kill('SIGTERM');
    await host.stop();
    fs.rmSync(work, { recursive: true, force: true });
    fs.rmSync(host.home, { recursive: true, force: true });
  }
}

if (process.argv[1] === fileURLToPath(import.meta.url)) await runHostBench();
