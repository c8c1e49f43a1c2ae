// How long the statement screens take to draw on a large business, against a plain table of
// the same rows drawn in the same page in the same run: the statements list (every client's
// statement figures worked out, the table drawn) against a plain table of all clients, and the
// busiest client's statement against a plain table of that client's documents and payments.
// A time covers building the markup, putting it in the page and laying it out (a forced
// layout), not painting; the median of several draws counts.
import fs from 'node:fs';
import path from 'node:path';
import { withLoadedPage } from './loaded.mjs';
import { generate } from './gen.mjs';

// More draws than the list bench: a single statement draws in milliseconds, where one slow draw
// on a busy machine would otherwise move the median.
const RUNS = 11;

// Runs in the page.
async function measure(runs) {
  const { state } = await import('/js/foundation/state.js');
  const { h } = await import('/js/foundation/util.js');
  const stmts = await import('/js/screens/accounts/statements.js');
  const view = document.getElementById('view');
  const layout = () => view.getBoundingClientRect().height;

  const median = (xs) => xs.slice().sort((a, b) => a - b)[Math.floor(xs.length / 2)];
  const time = (fn) => {
    fn();
    layout();
    const out = [];
    for (let i = 0; i < runs; i++) {
      const t0 = performance.now();
      fn();
      layout();
      out.push(performance.now() - t0);
    }
    return median(out);
  };

  // The baseline: the rows as a plain table of stored fields, escaped, with no figures worked
  // out, as cheap as a table of these rows can be drawn.
  const plain = (rows, fields) => () => plainTable(view, rows, fields, h);

  stmts.statementState.range = 'all';
  const results = [];
  const clients = state.db.clients;
  const clientBase = time(plain(clients, ['name', 'email', 'id', 'phone', 'taxId', 'contact', 'createdAt']));
  for (const filter of ['all', 'owing']) {
    stmts.statementsList.filter = filter;
    results.push({
      name: `statements list, ${filter} (${clients.length} clients)`,
      ms: time(() => stmts.viewStatements()),
      base: clientBase,
    });
  }

  // The client with the most invoices: its statement lists every invoice, credit note and
  // payment it ever had.
  const counts = new Map();
  for (const d of state.db.invoices) counts.set(d.clientId, (counts.get(d.clientId) || 0) + 1);
  const [busiest, n] = [...counts].sort((a, b) => b[1] - a[1])[0];
  const own = [];
  for (const key of ['invoices', 'credits']) {
    for (const d of state.db[key]) {
      if (d.clientId !== busiest) continue;
      own.push(d);
      for (const p of d.payments || []) own.push({ number: '', date: p.date, id: p.id, type: p.method, clientId: p.note });
    }
  }
  const one = time(() => stmts.viewStatement(busiest));
  results.push({
    name: `one statement (${n} invoices, ${own.length} rows)`,
    ms: one,
    base: time(plain(own, ['date', 'number', 'type', 'clientId', 'id'])),
  });
  // The same statement in a business that holds only this client's documents: what the
  // other 10,000 invoices add to it. A plain table has no page frame around it, so this is the
  // comparison that shows the cost of the business's size alone.
  const whole = state.db;
  const mine = (key) => whole[key].filter((d) => d.clientId === busiest);
  state.db = { ...whole, invoices: mine('invoices'), estimates: [], credits: mine('credits') };
  let small;
  try {
    small = time(() => stmts.viewStatement(busiest));
  } finally {
    state.db = whole;
  }
  results.push({ name: 'one statement, against its client alone', ms: one, base: small, label: 'client alone' });
  return results;
}

export async function runStatementsBench({ invoices = 10000 } = {}) {
  const data = generate({ invoices });
  return withLoadedPage(data, async ({ page, host, size }) => {
    console.log(`statements: ${invoices} invoices, data file ${(size / 1e6).toFixed(1)} MB, median of ${RUNS} draws`);
    const results = await page.evaluate(measure, RUNS);
    const width = Math.max(...results.map((r) => r.name.length));
    for (const r of results) {
      console.log(
        `  ${r.name.padEnd(width)}  ${r.ms.toFixed(1).padStart(7)} ms   ${(r.label || 'plain table').padEnd(12)} ${r.base
          .toFixed(1)
          .padStart(7)} ms   ratio ${(r.ms / r.base).toFixed(2)}`,
      );
    }
    return results;
  });
}
