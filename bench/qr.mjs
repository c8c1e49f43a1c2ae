// How long the payment QR code takes to draw, as SVG markup, in Node (V8, the page's engine):
// the drawing is a pure function of its text, and putting the markup in the page is the same
// innerHTML for any SVG, so the page would add the same cost to both sides.
//
// The paths:
//   payload → SVG       qrSvg (foundation/qr.js) of an invoice's payment code text
//   invoice → SVG       invoicePayment (model/epc.js: the balance, the IBAN and BIC checked, the
//                       reference, the payload within its byte limit) then qrSvg, as the print
//                       view does for every unpaid invoice it shows
// The baselines: the QR library's own encode of the same bytes at the same error correction
// level (the work no drawing can skip), and a plain SVG of the same modules, one square per
// dark module; for the invoice path, the payload built first as a plain join of the same
// fields. Both sides draw the same modules, which the benchmark checks.
//
// Goal: at most 1.5x the baseline.
import { fileURLToPath } from 'node:url';
import qrcodegen from 'nayuki-qr-code-generator';
import { generate } from './gen.mjs';
import { euBusiness } from './eu-business.mjs';
import { compare, report } from './node-timing.mjs';
import { qrSvg } from '../web/js/foundation/qr.js';
import { invoicePayment } from '../web/js/model/epc.js';
import { calc } from '../web/js/model/totals.js';

const { QrCode } = qrcodegen;
const GOAL = 1.5;

// The library's encode and one square per dark module, quiet zone of four.
function plainSvg(text) {
  const qr = QrCode.encodeBinary(Array.from(new TextEncoder().encode(text)), QrCode.Ecc.MEDIUM);
  const n = qr.size + 8;
  let d = '';
  for (let y = 0; y < qr.size; y++) for (let x = 0; x < qr.size; x++) if (qr.getModule(x, y)) d += `M${x + 4},${y + 4}h1v1h-1z`;
  return `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 ${n} ${n}"><rect width="${n}" height="${n}" fill="#fff"/><path d="${d}" fill="#000"/></svg>`;
}

// The dark modules of an SVG path of either side, as "x,y" squares.
function squares(svg) {
  const out = new Set();
  for (const [, x, y, w] of svg.matchAll(/M(\d+),(\d+)h(\d+)/g)) for (let i = 0; i < Number(w); i++) out.add(`${Number(x) + i},${y}`);
  return [...out].sort().join(' ');
}

export async function runQrBench() {
  const biz = euBusiness(generate({ invoices: 2000 })).businesses[0];
  const s = biz.settings;
  // The unpaid invoices: the ones the print view draws a code for.
  const unpaid = biz.invoices.filter((d) => calc(d).balance > 0).slice(0, 200);
  const payload = invoicePayment(biz, unpaid[0]).payload;
  // The same payload as a plain join of its fields (the business's IBAN and BIC are valid).
  const plainPayload = (d) =>
    ['BCD', '002', '1', 'SCT', s.bic, s.business.name, s.iban, 'EUR' + calc(d).balance.toFixed(2), '', '', d.number].join('\n');
  for (const d of unpaid) {
    if (plainPayload(d) !== invoicePayment(biz, d).payload) throw new Error(`${d.number}: the plain payload differs`);
  }
  if (squares(qrSvg(payload, 'Scan to pay')) !== squares(plainSvg(payload))) throw new Error('the baseline draws other modules');
  const REPS = 50;
  const rows = [
    {
      path: `QR code, payload → SVG ×${REPS} (${new TextEncoder().encode(payload).length}-byte payload)`,
      baseline: 'library encode + plain SVG',
      ...compare(() => qrSvg(payload, 'Scan to pay'), () => plainSvg(payload), { reps: REPS, runs: 15 }),
      goal: GOAL,
      note: `SVG ${qrSvg(payload, 'Scan to pay').length} bytes, plain ${plainSvg(payload).length} bytes`,
    },
  ];
  let sink = 0;
  rows.push({
    path: `QR code, ${unpaid.length} unpaid invoices → SVG`,
    baseline: 'plain payload + encode + SVG',
    ...compare(
      () => {
        for (const d of unpaid) sink += qrSvg(invoicePayment(biz, d).payload, 'Scan to pay').length;
      },
      () => {
        for (const d of unpaid) sink += plainSvg(plainPayload(d)).length;
      },
      { runs: 11 },
    ),
    goal: GOAL,
  });
  if (sink < 0) console.log(sink);
  console.log(`qr: payment codes of a business in euros, median of the samples, interleaved with the baseline`);
  report(rows);
  return rows.map(({ note, ...r }) => r);
}

// Run alone: node bench/qr.mjs
if (process.argv[1] === fileURLToPath(import.meta.url)) {
  await runQrBench();
}
