// Timing for the benchmarks that run in Node (V8, the page's engine): a path and its baseline
// in turn, each sample a batch of calls, after a warm-up of both (WARM_MS), so that a busy
// machine or a garbage collection slows both alike. Answers the medians and the fastest
// samples in ms, as the final table takes them.
import { performance } from 'node:perf_hooks';

const median = (xs) => xs.slice().sort((a, b) => a - b)[Math.floor(xs.length / 2)];

function sample(fn, reps) {
  const t0 = performance.now();
  for (let i = 0; i < reps; i++) fn();
  return performance.now() - t0;
}

// How long each side runs before the samples count. Two samples were too few: the first path
// measured in a run was still being optimised by V8 (both sides twice as slow as later), so
// its ratio depended on its place in the run, not on its code.
const WARM_MS = 300;

// `fn` and `base` run `reps` times per sample, `runs` samples each.
export function compare(fn, base, { runs = 11, reps = 1 } = {}) {
  let warmFn = 0;
  let warmBase = 0;
  for (let i = 0; i < 3 || warmFn < WARM_MS || warmBase < WARM_MS; i++) {
    warmFn += sample(fn, reps);
    warmBase += sample(base, reps);
  }
  const a = [];
  const b = [];
  for (let i = 0; i < runs; i++) {
    a.push(sample(fn, reps));
    b.push(sample(base, reps));
  }
  return { ms: median(a), base: median(b), msMin: Math.min(...a), baseMin: Math.min(...b) };
}

// One line of a benchmark's own printout.
export function report(rows) {
  const width = Math.max(...rows.map((r) => r.path.length));
  for (const r of rows) {
    console.log(
      `  ${r.path.padEnd(width)}  ${r.ms.toFixed(2).padStart(8)} ms   baseline ${r.base.toFixed(2).padStart(8)} ms   ratio ${(r.ms / r.base).toFixed(2)}` +
        (r.note ? `   ${r.note}` : ''),
    );
  }
}
