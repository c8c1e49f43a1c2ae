// The one table `make bench` ends with: every path as a ratio to the baseline measured beside
// it in the same run. A benchmark hands back rows of { path, baseline, ms, base, goal } (goal,
// the largest ratio that passes, optional; `note` for a figure that is not a ratio).
export function printTable(rows) {
  const cells = rows.map((r) => [
    r.path,
    r.baseline || '',
    r.note !== undefined ? r.note : `${r.ms.toFixed(1)} / ${r.base.toFixed(1)} ms`,
    r.note !== undefined ? '' : (r.ms / r.base).toFixed(2),
    r.goal !== undefined ? '≤ ' + r.goal : '',
    r.goal === undefined || r.note !== undefined ? '' : r.ms / r.base <= r.goal ? 'ok' : 'OVER',
  ]);
  const head = ['Path', 'Baseline', 'Time / baseline', 'Ratio', 'Goal', ''];
  const width = head.map((h, i) => Math.max(h.length, ...cells.map((c) => String(c[i]).length)));
  const line = (c) => c.map((x, i) => String(x).padEnd(width[i])).join('  ').trimEnd();
  console.log('\n' + line(head));
  console.log(width.map((w) => '-'.repeat(w)).join('  '));
  for (const c of cells) console.log(line(c));
}
