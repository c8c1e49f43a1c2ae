// The one table `make bench` ends with: every path as a ratio to the baseline measured beside
// it in the same run. A benchmark hands back rows of { path, baseline, ms, base, goal } with
// medians in ms and base, and optionally the fastest runs in msMin and baseMin; goal is the
// largest ratio that passes, judged on the medians.
const fixed = (n) => n.toFixed(n < 10 ? 2 : 1);

export function printTable(rows) {
  const cells = rows.map((r) => {
    const ratio = r.ms / r.base;
    const least = r.msMin !== undefined ? fixed(r.msMin / r.baseMin) + ' / ' : '';
    return [
      r.path,
      r.baseline || '',
      `${r.ms.toFixed(1)} / ${r.base.toFixed(1)} ms`,
      least + ratio.toFixed(2),
      r.goal !== undefined ? '≤ ' + r.goal : '',
      r.goal === undefined ? '' : ratio <= r.goal ? 'ok' : 'OVER',
    ];
  });
  const head = ['Path', 'Baseline', 'Median time / baseline', 'Ratio (fastest / median)', 'Goal', ''];
  const width = head.map((h, i) => Math.max(h.length, ...cells.map((c) => String(c[i]).length)));
  const line = (c) => c.map((x, i) => String(x).padEnd(width[i])).join('  ').trimEnd();
  console.log('\n' + line(head));
  console.log(width.map((w) => '-'.repeat(w)).join('  '));
  for (const c of cells) console.log(line(c));
}
