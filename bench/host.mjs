// The host's data route against physical baselines measured in the same run, on a generated
// business of 10,000 invoices (about 11 MB):
//   GET /api/db   against nginx serving the same bytes as a file (Debian's nginx, installed by
//                 `make bench`), both read by get_client (bench/get_client.c, built by CMake)
//   PUT /api/db   against put_baseline (bench/put_baseline.c, built by CMake): check, write,
//                 flush, rename of the same bytes, driven over a pipe the same way
//   memory        the host's resident memory after ten writes, against the host idle
// Runs are interleaved (host, baseline, host, ...) so both meet the same machine state; each
// ratio is minimum / minimum and median / median.
//
// The GETs are read by get_client, not by Node's http client. With the http client both
// servers came out about even (the host at 0.8-1.1x nginx at best) while a raw client saw the
// host at 2-4x nginx. The http client was the slowest stage of the transfer: for each 11 MB reply
// it spent 7-16 ms of CPU of its own (170 reads of 64 KB, each a new buffer through the HTTP
// parser and a stream event), more than either server spent (the host then about 5.5 ms, nginx
// 1.5-2). On loopback the server writes while the client reads, so a GET lasted as long as the
// client took, whichever server sent it; and on two cores the client also took CPU the server
// needed. get_client does next to nothing of its own: its 3-4 ms of CPU per reply are the kernel
// copying the bytes into its buffer, which any reader pays.
// On a busy two-core machine a kept-alive connection tends to stay for many requests in a row
// either fast (11 MB in about 1.5 ms) or slow (about 5.5 ms), whichever server it talks to, so
// the minimum of a kept-alive row can swing between runs; the medians and the CPU per GET printed
// below the table are the steadier figures.
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { spawn } from 'node:child_process';
import { fileURLToPath } from 'node:url';
import { freePort, startHost, tempDir } from '../e2e/harness.mjs';
import { generate } from './gen.mjs';

const RUNS = 15;
const GET_RUNS = 30;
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

// get_client driven over a pipe: one GET per line, its status, time and body size per answer.
export function startGetClient() {
  const child = spawn(path.join(buildDir, 'get_client'), [], { stdio: ['pipe', 'pipe', 'inherit'] });
  const waiting = [];
  let pending = '';
  child.stdout.on('data', (d) => {
    pending += d;
    for (let nl; (nl = pending.indexOf('\n')) >= 0; ) {
      const answer = pending.slice(0, nl);
      pending = pending.slice(nl + 1);
      const w = waiting.shift();
      const [status, us, bytes] = answer.split(' ');
      if (status === 'error') w.reject(new Error(`get_client: ${answer}`));
      else w.resolve({ status: Number(status), ms: Number(us) / 1000, bytes: Number(bytes) });
    }
  });
  child.on('exit', (code) => {
    for (const w of waiting.splice(0)) w.reject(new Error(`get_client ended (${code})`));
  });
  return {
    child,
    // `fresh`: on a new connection, whose time includes connecting; `save`: a file to write the
    // body to.
    get(port, target, { fresh = false, save } = {}) {
      return new Promise((resolve, reject) => {
        waiting.push({ resolve, reject });
        child.stdin.write(`${port} ${target} ${fresh ? 'new' : 'keep'}${save ? ` ${save}` : ''}\n`);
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
  // nginx serves the very bytes the host answers: the data file in its wrapping.
  const reply = Buffer.from(`{"db":${withRev}}`);
  fs.writeFileSync(path.join(work, 'www', 'db.json'), reply);
  fs.mkdirSync(path.join(work, 'baseline'));
  const mb = (withRev.length / 1e6).toFixed(1);

  const host = await startHost({ files: { 'db.json': withRev } });
  const nginx = await startNginx(path.join(work, 'www'));
  const baseline = startBaseline(source, path.join(work, 'baseline'));
  const getter = startGetClient();
  const rows = [];
  try {
    const idleKb = residentKb(host.child.pid);
    const body = Buffer.from(withRev);
    const keep = () => new http.Agent({ keepAlive: true, maxSockets: 1 });
    const hostAgent = keep();
    const put = (agent) => timed(host.port, { method: 'PUT', target: `/api/db?base=${rev}`, body, agent });

    // Warm-up: the day's backup copy, page caches, connections.
    for (let i = 0; i < 2; i++) {
      await put(hostAgent);
      await baseline.save();
      await getter.get(host.port, '/api/db');
      await getter.get(nginx.port, '/db.json');
    }
    // Both must answer the same bytes, or the comparison means nothing.
    for (const [name, port, target] of [['host', host.port, '/api/db'], ['nginx', nginx.port, '/db.json']]) {
      const save = path.join(work, `${name}.body`);
      const r = await getter.get(port, target, { save });
      if (r.status !== 200 || !fs.readFileSync(save).equals(reply))
        throw new Error(`GET from ${name}: ${r.status}, ${r.bytes} bytes, not the data file in its wrapping`);
    }

    const get = { host: [], nginx: [], hostNew: [], nginxNew: [] };
    const timedGet = async (port, target, options) => {
      const r = await getter.get(port, target, options);
      if (r.status !== 200 || r.bytes !== reply.length) throw new Error(`GET ${target}: ${r.status}, ${r.bytes} bytes`);
      return r.ms;
    };
    const cpu0 = { host: cpuMs(host.child.pid), nginx: cpuMs(nginx.child.pid) };
    for (let i = 0; i < GET_RUNS; i++) {
      get.host.push(await timedGet(host.port, '/api/db'));
      get.nginx.push(await timedGet(nginx.port, '/db.json'));
    }
    const cpu = { host: (cpuMs(host.child.pid) - cpu0.host) / GET_RUNS, nginx: (cpuMs(nginx.child.pid) - cpu0.nginx) / GET_RUNS };
    for (let i = 0; i < GET_RUNS; i++) {
      get.hostNew.push(await timedGet(host.port, '/api/db', { fresh: true }));
      get.nginxNew.push(await timedGet(nginx.port, '/db.json', { fresh: true }));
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

    console.log(`host benchmark: ${mb} MB data file, ${GET_RUNS} interleaved runs of each GET, ${RUNS} of each PUT`);
    console.table(rows);
    console.log(`host CPU per GET: ${cpu.host.toFixed(1)} ms, nginx ${cpu.nginx.toFixed(1)} ms` +
      ` (${(cpu.host / Math.max(cpu.nginx, 0.01)).toFixed(1)}x; clock ticks of 10 ms, so small figures are coarse)`);
    console.log(`host memory: idle ${(idleKb / 1024).toFixed(1)} MB, after ten writes ${(afterKb / 1024).toFixed(1)} MB` +
      ` (${(afterKb / idleKb).toFixed(2)}x idle; goal under 8 MB), peak ${(peakKb / 1024).toFixed(1)} MB` +
      ` (${((peakKb * 1024) / withRev.length).toFixed(1)}x the file; four GETs at once)`);
  } finally {
    baseline.child.stdin.end();
    getter.child.stdin.end();
    nginx.child.kill('SIGTERM');
    await host.stop();
    fs.rmSync(work, { recursive: true, force: true });
    fs.rmSync(host.home, { recursive: true, force: true });
  }
}

if (process.argv[1] === fileURLToPath(import.meta.url)) await runHostBench();
