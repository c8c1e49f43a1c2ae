// The host's save under Wine: Invoicing.exe (cross-built by `make windows`) in a private Wine
// prefix takes PUT /api/db of a generated business of 10,000 invoices (about 11 MB). Wine has no
// physical baseline of its own here, so the row holds the time against its limit; the same PUT
// to the Linux host, interleaved in the same run, shows what Wine adds. The GET of the same file
// is measured the same way, read whole by the raw client of the host benchmark on a connection
// kept alive: there the Windows build sends the file from memory (it cannot keep the file open
// while a save replaces it), the Linux host straight from the disk.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { startHost } from '../e2e/harness.mjs';
import { bootWine, startUnderWine, stopWine, windowsExecutable } from '../host/tests/windows/wine.mjs';
import { generate } from './gen.mjs';
import { startGetClient } from './host.mjs';

const RUNS = 7;
const LIMIT_MS = 500;
const median = (xs) => xs.slice().sort((a, b) => a - b)[Math.floor(xs.length / 2)];

async function put(base, body) {
  const t0 = performance.now();
  const r = await fetch(`${base}/api/db`, { method: 'PUT', headers: { 'Content-Type': 'application/json' }, body });
  await r.arrayBuffer();
  if (r.status !== 200) throw new Error(`PUT ${base}: ${r.status}`);
  return performance.now() - t0;
}

export async function runWineBench({ invoices = 10000 } = {}) {
  const { exe } = windowsExecutable();
  const body = Buffer.from(JSON.stringify(generate({ invoices })));
  const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'invoicing-wine-bench-'));
  fs.mkdirSync(path.join(tmp, 'home'));
  let env;
  let wine;
  const linux = await startHost({});
  const linuxBase = linux.url.replace(/\/$/, '');
  try {
    env = bootWine(tmp);
    wine = await startUnderWine(exe, env);
    await put(wine.base, body);
    await put(linuxBase, body);
    const underWine = [];
    const onLinux = [];
    for (let i = 0; i < RUNS; i++) {
      underWine.push(await put(wine.base, body));
      onLinux.push(await put(linuxBase, body));
    }
    console.log(`wine: PUT of ${(body.length / 1e6).toFixed(1)} MB, median of ${RUNS}: under Wine ${median(underWine).toFixed(0)} ms, Linux host ${median(onLinux).toFixed(0)} ms`);
    const getter = startGetClient();
    const gets = { wine: [], linux: [] };
    try {
      const portOf = (base) => Number(new URL(base).port);
      const get = async (side, base) => {
        const r = await getter.get(portOf(base), '/api/db');
        if (r.status !== 200 || r.bytes < body.length) throw new Error(`GET ${base}: ${r.status}, ${r.bytes} bytes`);
        return r.ms;
      };
      await get('wine', wine.base);
      await get('linux', linuxBase);
      for (let i = 0; i < RUNS * 3; i++) {
        gets.wine.push(await get('wine', wine.base));
        gets.linux.push(await get('linux', linuxBase));
      }
    } finally {
      getter.child.stdin.end();
    }
    console.log(`wine: GET, median of ${RUNS * 3}: under Wine ${median(gets.wine).toFixed(1)} ms, Linux host ${median(gets.linux).toFixed(1)} ms`);
    return [
      { path: 'PUT /api/db under Wine', baseline: `limit ${LIMIT_MS} ms`, ms: median(underWine), base: LIMIT_MS, msMin: Math.min(...underWine), baseMin: LIMIT_MS, goal: 1 },
      { path: '  the same PUT to the Linux host', baseline: `limit ${LIMIT_MS} ms`, ms: median(onLinux), base: LIMIT_MS, msMin: Math.min(...onLinux), baseMin: LIMIT_MS },
      { path: 'GET /api/db under Wine, kept alive', baseline: 'the same GET, Linux host', ms: median(gets.wine), base: median(gets.linux), msMin: Math.min(...gets.wine), baseMin: Math.min(...gets.linux) },
    ];
  } finally {
    if (wine && wine.child.exitCode === null) wine.child.kill('SIGKILL');
    stopWine(env);
    await linux.stop();
    fs.rmSync(tmp, { recursive: true, force: true });
  }
}
