// Runs every benchmark in turn; `make bench` calls this. Each prints its timings with a ratio
// against a baseline measured in the same run, so the figures compare across machines; the
// rows with a goal end up in one table at the end.
import { runHostBench } from './host.mjs';
import { runListsBench } from './lists.mjs';
import { runStatementsBench } from './statements.mjs';
import { runMergeBench } from './merge.mjs';
import { runDashboardBench } from './dashboard.mjs';
import { runPageBench } from './page.mjs';
import { runWineBench } from './wine.mjs';
import { runEinvoiceBench } from './einvoice.mjs';
import { runQrBench } from './qr.mjs';
import { runTaxesBench } from './taxes.mjs';
import { printTable } from './table.mjs';

// Each entry runs one benchmark; one that answers table rows ({ path, baseline, ms, base,
// goal }) adds them to the final table.
const benches = [
  ['host', () => runHostBench(), false],
  ['lists', () => runListsBench(), true],
  ['statements', () => runStatementsBench(), false],
  ['merge', () => runMergeBench(), true],
  ['dashboard', () => runDashboardBench(), false],
];

// ---- The page's save and start-up ----
benches.push(['page', () => runPageBench(), true]);
// ---- end of the page's save and start-up ----
// ---- The e-invoice export, the payment QR code and the tax by rate (in Node) ----
benches.push(['einvoice', () => runEinvoiceBench(), true]);
benches.push(['qr', () => runQrBench(), true]);
benches.push(['taxes', () => runTaxesBench(), true]);
// ---- end of the e-invoice export, the payment QR code and the tax by rate ----
// The save under Wine builds Invoicing.exe first when it is missing (`make windows`).
benches.push(['wine', () => runWineBench(), true]);

// `node bench/run.mjs page lists` runs only the benchmarks named.
const only = process.argv.slice(2);
const table = [];
let failed = false;
for (const [name, run, rows] of benches) {
  if (only.length && !only.includes(name)) continue;
  try {
    const out = await run();
    if (rows) table.push(...out);
  } catch (e) {
    failed = true;
    console.error(`${name}: ${e.stack || e}`);
  }
}
if (table.length) printTable(table);
process.exit(failed ? 1 : 0);
