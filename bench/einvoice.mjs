// How long the e-invoice export takes, in each format: one invoice, and every invoice and
// credit note of one year of the generated business (10,000 invoices; lines at 19 % and 7 %,
// zero-rated and exempt, so each file has several tax groups), made ready for e-invoices by
// eu-business.mjs. Runs in Node: the export is pure model code, and V8 is the page's engine.
//
// The path: einvoiceXml, as the export dialog calls it (the check of what the format still
// lacks, the content gathered, the XML written).
// The baseline: the same document's content gathered once (einvoiceContent: the parties, the
// figures in cents, the tax groups), then written by a plain template-string writer
// (einvoice-plain.mjs) that emits the same elements with the same values in the same order.
// This is the fairest same-work baseline: it writes the very same bytes, which the benchmark
// checks for every document before timing, so both sides end in the same file; it starts from
// the same stored document, so working out the figures is on both sides too. What the ratio
// shows is what the app's check and its general writer (elements left out when empty,
// indenting, escaping) cost over writing the known elements in one pass. JSON.stringify of the
// content would be cheaper still but is no e-invoice: its bytes are printed for scale only.
//
// Goal: at most 2x the baseline for every row (the path also runs the export check, which the
// baseline has no part of).
import { fileURLToPath } from 'node:url';
import { generate } from './gen.mjs';
import { euBusiness } from './eu-business.mjs';
import { compare, report } from './node-timing.mjs';
import { ublPlain, ciiPlain } from './einvoice-plain.mjs';
import { FORMATS, einvoiceXml } from '../web/js/model/einvoice/index.js';
import { einvoiceContent } from '../web/js/model/einvoice/content.js';

const YEAR = '2024';
const GOAL = 2;

export async function runEinvoiceBench({ invoices = 10000 } = {}) {
  const biz = euBusiness(generate({ invoices, rates: [19, 7] })).businesses[0];
  const clients = new Map(biz.clients.map((c) => [c.id, c]));
  const clientOf = (d) => clients.get(d.clientId);
  const year = [...biz.invoices, ...biz.credits].filter((d) => d.date.startsWith(YEAR));
  // One invoice with five lines in three groups or more, a discount and a payment: the fullest
  // kind of invoice the business holds.
  const one = biz.invoices.find((d) => d.items.length === 5 && d.discountValue > 0 && d.payments.length > 0 && einvoiceXml(biz, clientOf(d), d, 'peppol').xml?.split('<cac:TaxSubtotal>').length > 3);
  const nYear = year.filter((d) => d.type === 'invoice').length;
  console.log(
    `einvoice: ${biz.invoices.length} invoices; one invoice (${one.number}, ${one.items.length} lines), ` +
      `and ${YEAR}: ${nYear} invoices and ${year.length - nYear} credit notes; median of 11, interleaved with the baseline`,
  );

  const rows = [];
  for (const fmt of FORMATS) {
    const writer = fmt.syntax === 'cii' ? ciiPlain : ublPlain;
    const real = (d) => einvoiceXml(biz, clientOf(d), d, fmt.id);
    const plain = (d) => writer(einvoiceContent(biz, clientOf(d), d, fmt));
    // Both sides must write the same file for every document timed.
    let bytes = 0;
    let json = 0;
    for (const d of year) {
      const r = real(d);
      if (!r.xml) throw new Error(`${d.number} in ${fmt.id}: ${r.problems.map((p) => p.message).join(' ')}`);
      if (plain(d) !== r.xml) throw new Error(`${d.number} in ${fmt.id}: the baseline writes other bytes than the app`);
      bytes += Buffer.byteLength(r.xml);
      json += Buffer.byteLength(JSON.stringify(einvoiceContent(biz, clientOf(d), d, fmt)));
    }
    const REPS = 1000;
    rows.push({
      path: `e-invoice, one invoice ×${REPS}, ${fmt.label}`,
      baseline: 'plain writer, same bytes',
      ...compare(() => real(one), () => plain(one), { reps: REPS }),
      goal: GOAL,
      note: `${Buffer.byteLength(real(one).xml)} bytes each side`,
    });
    let sink = 0;
    rows.push({
      path: `e-invoices of ${YEAR} (${year.length} files), ${fmt.label}`,
      baseline: 'plain writer, same bytes',
      ...compare(
        () => {
          for (const d of year) sink += real(d).xml.length;
        },
        () => {
          for (const d of year) sink += plain(d).length;
        },
      ),
      goal: GOAL,
      note: `${(bytes / 1e6).toFixed(2)} MB each side (content as JSON ${(json / 1e6).toFixed(2)} MB)`,
    });
    if (sink < 0) console.log(sink);
  }
  report(rows);
  return rows.map(({ note, ...r }) => r);
}

// Run alone: node bench/einvoice.mjs
if (process.argv[1] === fileURLToPath(import.meta.url)) {
  await runEinvoiceBench();
}
