// Runs every benchmark in turn; `make bench` calls this. Each prints its timings with a ratio
// against a baseline measured in the same run, so the figures compare across machines.
import { runHostBench } from './host.mjs';
import { runListsBench } from './lists.mjs';

const benches = [['host', () => runHostBench()], ['lists', () => runListsBench()]];

let failed = false;
for (const [name, run] of benches) {
  try {
    await run();
  } catch (e) {
    failed = true;
    console.error(`${name}: ${e.stack || e}`);
  }
}
process.exit(failed ? 1 : 0);
