// How long the three-way merge of two computers' stores takes on a large business, and the merge
// of a conflicted copy that goes by the records' stamps, against one JSON.stringify of the same
// store measured in the same run, in turn with each path: the page serialises the whole
// store on every save anyway, so that is the cost a merge is held to: at most three times it.
// The stamping done before every write has no goal of its own; it is part of the save, whose
// goal bench/page.mjs judges. Both sides start from
// the same generated file and make 100 changes each (notes edited, payments recorded, invoices
// added and deleted, credit applied). Runs in Node, whose V8 is the page's engine.
//
//   node bench/merge.mjs [invoices]
import { fileURLToPath } from 'node:url';
import { generate } from './gen.mjs';
import { compare } from './node-timing.mjs';
import { rng } from '../web/tests/factories.mjs';
import { merge3, mergeStores, mergeWithoutBase } from '../web/js/sync/sync.js';
import { makeClock, referenceFrom, stampChanges } from '../web/js/sync/stamps.js';

const RUNS = 7;
const GOAL = 3;
const CHANGES = 100;

// One computer's session: CHANGES edits spread over the business, seeded per side so the two
// sides touch mostly different records and a few of the same.
function changed(base, seed, tag) {
  const s = structuredClone(base);
  const b = s.businesses[0];
  const r = rng(seed);
  const pick = (list) => list[Math.floor(r() * list.length)];
  for (let k = 0; k < CHANGES; k++) {
    const roll = r();
    if (roll < 0.4) {
      pick(b.invoices).notes = `edited on ${tag} ${k}`;
    } else if (roll < 0.7) {
      const inv = pick(b.invoices);
      inv.payments.push({ id: `${tag}p${k}`, date: '2025-06-01', amount: 10, method: 'Cash', note: '' });
      inv.sent = true;
    } else if (roll < 0.85) {
      const n = b.settings.nextInvoiceNumber++;
      const tpl = pick(b.invoices);
      b.invoices.push({ ...structuredClone(tpl), id: `${tag}i${k}`, number: 'INV-' + n, payments: [] });
    } else if (roll < 0.95) {
      b.invoices.splice(Math.floor(r() * b.invoices.length), 1);
    } else {
      const cn = pick(b.credits);
      const inv = pick(b.invoices);
      const p = { id: `${tag}a${k}`, date: '2025-06-01', amount: 5, method: 'Credit note', note: cn.number, creditId: cn.id };
      inv.payments.push(p);
    }
  }
  return s;
}

export function runMergeBench({ invoices = 10000 } = {}) {
  const base = generate({ invoices });
  const ours = changed(base, 11, 'here');
  const theirs = changed(base, 23, 'there');
  const text = JSON.stringify(ours);
  const mb = (text.length / 1e6).toFixed(1);
  console.log(`merge: ${invoices} invoices, store ${mb} MB, ${CHANGES} changes a side, median of ${RUNS}`);

  // Each path in turn with the baseline, so that a machine whose speed changes during the run
  // slows both alike (timed once at the start, the baseline fell in a fast moment of a busy
  // machine and a merge in a slow one: the ratio rose by half).
  const stringify = () => JSON.stringify(ours);
  const time = (fn) => compare(fn, stringify, { runs: RUNS });
  // The sides as the page writes them: every change stamped against the shared start.
  const clock = makeClock();
  const ref = referenceFrom([base], clock);
  const stampedOurs = structuredClone(ours);
  const stampedTheirs = structuredClone(theirs);
  stampChanges(stampedOurs, ref, { c: clock });
  stampChanges(stampedTheirs, ref, { c: clock });
  // One edit stamped before a write, as every save does: compared with the store as last written.
  const written = referenceFrom([stampedOurs], clock);
  const results = [
    // merge3 only reads its inputs, so the same three serve every run.
    { name: 'merge3', ...time(() => merge3(base, ours, theirs)), goal: GOAL },
    // The merge as a write does it: merged, brought to the current shape and repaired.
    { name: 'merge3 + shape + repair (a write\'s merge)', ...time(() => mergeStores(base, ours, theirs)), goal: GOAL },
    // A conflicted copy: no base, the stamps and deletion marks decide.
    {
      name: 'merge of a copy by stamps + shape + repair',
      ...time(() => mergeWithoutBase(stampedOurs, stampedTheirs, clock)),
      goal: GOAL,
    },
    {
      name: 'stamping one edit before a write',
      ...time(() => {
        stampedOurs.businesses[0].invoices[0].notes = String(Math.random());
        stampChanges(stampedOurs, written, { c: clock });
      }),
    },
  ];
  const width = Math.max(...results.map((r) => r.name.length));
  for (const r of results) {
    const ms = r.ms.toFixed(1).padStart(8);
    const base = r.base.toFixed(1).padStart(6);
    console.log(`  ${r.name.padEnd(width)}  ${ms} ms   JSON.stringify ${base} ms   ratio ${(r.ms / r.base).toFixed(2)}`);
  }
  return results.map(({ name, ...r }) => ({ path: 'Merge: ' + name, baseline: 'JSON.stringify', ...r }));
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const n = process.argv[2];
  runMergeBench(n ? { invoices: Number(n) } : {});
}
