// Electronic invoices: unit codes, file names, the export check, the figures a file states, and
// the files themselves run through the official rules (the validation kit beside the
// repository, ../shared/einvoice, or EINVOICE_KIT): fixtures of every kind of document and
// seeded random documents, each in every format, in one kit call per rule profile.
//
// EINVOICE_DOCS=n runs n random documents (default 200), EINVOICE_SEED=n starts them at seed n
// (a failure names the seed of its document, so EINVOICE_SEED=<seed> EINVOICE_DOCS=1 replays
// it), EINVOICE_KEEP=1 keeps the written files.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {
  makeBusiness,
  makeClient,
  makeInvoice,
  makeCredit,
  makeEstimate,
  makeLine,
  makePayment,
  makeCreditPayment,
  rng,
} from './factories.mjs';
import { calc, taxedPerLine } from '../js/model/totals.js';
import { num, round2 } from '../js/foundation/util.js';
import { FORMATS, exportCheck, einvoiceXml, einvoiceFileName, unitCode, einvoiceAmounts } from '../js/model/einvoice/index.js';
import { einvoiceContent, formatOf } from '../js/model/einvoice/content.js';
import { ublXml } from '../js/model/einvoice/ubl.js';
import { ciiXml } from '../js/model/einvoice/cii.js';
import { validate, failures, firedIds, readFigures, peppolFailures, requireKit, kitDir } from './einvoice-kit.mjs';

const FORMAT_IDS = FORMATS.map((f) => f.id);

// ---- a complete business and client, which every format accepts ----

const SELLER = {
  name: 'Studio Nordlicht GmbH',
  email: 'rechnung@nordlicht.example',
  phone: '+49 30 1234567',
  address: 'Hauptstraße 1, 10115 Berlin',
  website: '',
  taxId: '30/123/45678',
  street: 'Hauptstraße 1',
  postcode: '10115',
  city: 'Berlin',
  country: 'DE',
  vatId: 'DE123456789',
  contactName: 'Erika Muster',
  endpointId: '4012345000009',
  endpointScheme: '0088',
};

function business(over = {}, details = {}) {
  return makeBusiness({
    settings: {
      business: { ...SELLER, ...details },
      currency: 'EUR',
      taxRate: 19,
      untaxedCategory: 'zero',
      exemptReason: 'Exempt from VAT under § 4 Nr. 21 UStG',
      iban: 'DE02120300000000202051',
      bic: 'BYLADEM1001',
      paymentReference: 'text',
      ...over,
    },
  });
}

function client(over = {}) {
  return makeClient({
    name: 'Stadtwerke Köln',
    email: 'ap@stadtwerke.example',
    taxId: 'DE987654321',
    street: 'Marktplatz 5',
    postcode: '50667',
    city: 'Köln',
    country: 'DE',
    endpointId: '991-12345-67',
    endpointScheme: '0204',
    buyerReference: '05315000-12345-67',
    ...over,
  });
}

const taxed = (qty, rate, over = {}) => makeLine({ id: 'l' + qty + '-' + rate, qty, rate, taxable: true, ...over });
const untaxed = (qty, rate, taxCategory = '', over = {}) => taxed(qty, rate, { taxable: false, taxCategory, ...over });

// The fixtures: { name, biz, client, doc }, each complete for every format.
function fixtures() {
  const out = [];
  const add = (name, doc, { biz = business(), cl = client() } = {}) => {
    if (cl) biz.clients.push(cl);
    out.push({ name, biz, client: cl, doc });
  };
  add('one rate', makeInvoice({ taxRate: 19, items: [taxed(2, 50, { unit: 'hours' }), taxed(1, 120, { name: 'Licence' })] }));
  add('7 and 19 % with a percentage discount', makeInvoice({
    items: [taxed(3, 12.5, { taxRate: 7, name: 'Books' }), taxed(1, 300, { taxRate: 19 })], taxRate: 19, discountType: '%', discountValue: 10,
  }));
  add('a fixed discount shared over three rates', makeInvoice({
    items: [taxed(1, 10, { taxRate: 7 }), taxed(1, 10, { taxRate: 19 }), taxed(1, 10, { taxRate: 0 })], taxRate: 19, discountType: 'amt', discountValue: 10,
  }));
  add('an exempt line beside a taxed one', makeInvoice({ items: [taxed(1, 200), untaxed(1, 80, 'exempt', { name: 'Medical report' })], taxRate: 19 }));
  add('a business whose untaxed lines are exempt', makeInvoice({ items: [untaxed(4, 75, '', { unit: 'Std.' }), untaxed(1, 30)] }), {
    biz: business({ untaxedCategory: 'exempt' }),
  });
  add('reverse charge with taxed shipping', makeInvoice({
    items: [taxed(5, 80, { taxRate: 19 }), taxed(1, 40)], taxRate: 19, reverseCharge: true, shipping: 15, taxShipping: true,
  }), { cl: client({ name: 'Atelier Lumière SARL', country: 'FR', city: 'Lyon', postcode: '69001', taxId: 'FR40303265045', reverseCharge: true, endpointId: '0123456749', endpointScheme: '0208' }) });
  add('shipping taxed at the document rate beside 7 % lines', makeInvoice({ items: [taxed(2, 19.99, { taxRate: 7 })], taxRate: 19, shipping: 4.9, taxShipping: true }));
  add('shipping untaxed on a single-rate document', makeInvoice({ items: [taxed(1, 99)], taxRate: 19, shipping: 6.5 }));
  add('a partly paid invoice', makeInvoice({ items: [taxed(10, 45)], taxRate: 19, payments: [makePayment({ amount: 200 }), makePayment({ id: 'p2', amount: 35.5 })] }));
  add('credit applied as payment', makeInvoice({ items: [taxed(1, 500)], taxRate: 19, payments: [makeCreditPayment({ id: 'cnx', number: 'CN-0007' }, 100)] }));
  {
    const biz = business();
    const inv = makeInvoice({ id: 'inv-credited', number: 'INV-0041', date: '2024-02-20', items: [taxed(2, 60)], taxRate: 19 });
    biz.invoices.push(inv);
    add('a credit note naming its invoice', makeCredit({ invoiceId: inv.id, items: [taxed(1, 60)], taxRate: 19, notes: 'Credit for invoice INV-0041' }), { biz });
  }
  add('a credit note of no particular invoice', makeCredit({ items: [taxed(1, 25, { taxRate: 7 })], taxRate: 19 }));
  add('names beyond ASCII and markup', makeInvoice({
    items: [taxed(1, 42, { name: 'Grüße „Spezial“ – 東京 <b>&amp;</b> 🎉', description: "Zeile 1\nZeile 2 'quoted' \"double\"" })],
    taxRate: 19, notes: 'Vielen Dank für Ihren Auftrag!\n# not a discount line',
  }), {
    biz: business({}, { name: 'Ørsted & Ærø Design — Łódź', contactName: 'Zoë Ñúñez', street: 'Straße des 17. Juni 1' }),
    cl: client({ name: 'Škoda Česká s.r.o. <Ltd>', city: 'Düsseldorf' }),
  });
  add('a 35-character document number', makeInvoice({ number: 'INV-2024/ÄBCDEFGHIJ-000000000001234', items: [taxed(1, 10)], taxRate: 19 }));
  add('an older single-rate document whose total is a cent off its rounded parts', makeInvoice({
    items: [taxed(1, 1.25), taxed(1, 9.99, { id: 'l2' })], taxRate: 19, discountType: '%', discountValue: 7.5,
  }));
  add('outside the scope of tax, shipping too', makeInvoice({ items: [untaxed(1, 500), untaxed(2, 20)], shipping: 12 }), {
    biz: business({ untaxedCategory: 'outside' }),
  });
  add('a negative line', makeInvoice({ items: [taxed(3, 100), taxed(1, -45.5, { name: 'Returned goods' })], taxRate: 19 }));
  add('a zero-rated line and a line taxed at 0 % together', makeInvoice({ items: [taxed(1, 50, { taxRate: 0 }), untaxed(1, 30, 'zero'), taxed(1, 100, { taxRate: 19 })], taxRate: 19 }));
  add('a document at 0 %', makeInvoice({ items: [taxed(2, 80)], taxRate: 0, shipping: 5 }));
  add('payment to a structured creditor reference', makeInvoice({ items: [taxed(1, 75)], taxRate: 19 }), { biz: business({ paymentReference: 'rf' }) });
  add('payment instructions with a cash discount line', makeInvoice({ items: [taxed(1, 250)], taxRate: 19 }), {
    biz: business({ paymentInstructions: 'Bank transfer only.\n# quote the invoice number\n#SKONTO#TAGE=10#PROZENT=2.00#' }),
  });
  add('buyer reference on the document only', makeInvoice({ items: [taxed(1, 75)], taxRate: 19, buyerReference: 'PO 4711' }), { cl: client({ buyerReference: '' }) });
  return out;
}

// ---- seeded random documents ----

const NAMES = ['Consulting', 'Design', 'Übersetzung', 'Café-Lieferung', 'Support & Wartung', 'Licence <Pro>', 'Réparation', 'Schulung „Basis“', 'Hosting', 'Fahrtkosten'];
const UNITS_TYPED = ['hour', 'Std.', 'day', 'Stück', 'pcs', 'month', 'km', 'kg', 'm²', 'pauschal', '', 'widgets', 'Tag'];
const QTYS = [1, 1, 1, 2, 3, 0.5, 1.5, 0.25, 10, 7.5, 0.333, 12, 2.75];
const SELLERS = {
  DE: { country: 'DE', vatId: 'DE123456789', city: 'Berlin', postcode: '10115', iban: 'DE02120300000000202051' },
  AT: { country: 'AT', vatId: 'ATU12345678', city: 'Wien', postcode: '1010', iban: 'AT611904300234573201' },
  FR: { country: 'FR', vatId: 'FR40303265045', city: 'Paris', postcode: '75001', iban: 'FR1420041010050500013M02606' },
};
const BUYERS = [
  { country: 'DE', taxId: 'DE987654321', city: 'Köln', postcode: '50667' },
  { country: 'AT', taxId: 'ATU87654321', city: 'Graz', postcode: '8010' },
  { country: 'BE', taxId: 'BE0123456749', city: 'Gent', postcode: '9000' },
  { country: 'NL', taxId: 'NL123456789B01', city: 'Utrecht', postcode: '3511 AA' },
  { country: 'IT', taxId: 'IT12345678901', city: 'Milano', postcode: '20121' },
];
const ENDPOINTS = [['0088', '4012345000009'], ['0088', '5790000435951'], ['0208', '0123456749'], ['0204', '991-12345-67'], ['9930', 'DE987654321']];

function randomCase(seed) {
  const r = rng(seed);
  const pick = (list) => list[Math.floor(r() * list.length)];
  const chance = (p) => r() < p;
  const money = () => (chance(0.12) ? Math.round(r() * 100000) / 1000 : Math.round(r() * 150000) / 100 + 0.01);

  const mode = pick(['single', 'single', 'single', 'perLine', 'perLine', 'perLine', 'reverse', 'outside']);
  const seller = SELLERS[pick(['DE', 'DE', 'AT', 'FR'])];
  const hasTaxNumber = mode === 'outside' || chance(0.5);
  const hasVat = mode === 'reverse' || !hasTaxNumber || chance(0.8);
  const [sellerScheme, sellerId] = pick(ENDPOINTS);
  const biz = business(
    {
      currency: pick(['EUR', 'EUR', 'EUR', 'CHF', 'USD', 'GBP']),
      taxRate: 19,
      iban: seller.iban,
      bic: chance(0.5) ? 'BYLADEM1001' : '',
      paymentReference: chance(0.3) ? 'rf' : 'text',
      untaxedCategory: mode === 'outside' ? pick(['outside', 'zero']) : pick(['zero', 'zero', 'exempt']),
      paymentInstructions: pick(['', '', 'Please transfer within 14 days.', '#SKONTO#TAGE=7#PROZENT=3.00#\nNet 30 days.', '# see the back']),
    },
    {
      ...seller,
      vatId: hasVat ? seller.vatId : '',
      taxId: hasTaxNumber ? '143/456/78901' : '',
      contactName: chance(0.5) ? 'Kim Šimůnek' : '',
      endpointScheme: sellerScheme,
      endpointId: sellerId,
    },
  );
  const buyer = pick(BUYERS);
  const [buyerScheme, buyerId] = pick(ENDPOINTS);
  const refOnDoc = chance(0.5);
  const cl = client({
    name: pick(['Stadtwerke Köln', 'Zoë & Søn ApS', 'Muñoz Ibérica S.L.', 'Gebr. Weiß KG', 'Acme <Europe> B.V.']),
    ...buyer,
    taxId: mode === 'reverse' || chance(0.7) ? buyer.taxId : '',
    reverseCharge: mode === 'reverse',
    endpointScheme: buyerScheme,
    endpointId: buyerId,
    buyerReference: refOnDoc ? '' : '04011000-' + seed,
  });
  biz.clients.push(cl);

  const taxRate = pick([19, 19, 7, 20, 21, 0, 5.5, 16]);
  const items = [];
  const count = 1 + Math.floor(r() * 6);
  for (let i = 0; i < count; i++) {
    const line = makeLine({
      id: 'l' + i,
      name: chance(0.9) ? pick(NAMES) : '',
      description: chance(0.3) ? 'Leistungszeitraum März\nzweite Zeile' : '',
      qty: pick(QTYS),
      rate: chance(0.08) ? -money() / 10 : money(),
      unit: pick(UNITS_TYPED),
      unitCode: chance(0.1) ? pick(['HUR', 'DAY', 'C62', 'H87', 'MON']) : '',
      taxable: true,
    });
    if (!line.name && !line.description) line.name = 'Item ' + i;
    if (mode === 'single') {
      line.taxable = biz.settings.untaxedCategory === 'outside' ? true : chance(0.8);
    } else if (mode === 'perLine' || mode === 'reverse') {
      if (chance(0.25)) {
        line.taxable = false;
        line.taxCategory = pick(['zero', 'exempt', biz.settings.untaxedCategory === 'outside' ? 'zero' : '']);
      } else if (chance(0.6)) {
        line.taxRate = pick([7, 19, 0, 5.5, 20, 10]);
      }
    } else {
      line.taxable = false;
      line.taxCategory = biz.settings.untaxedCategory === 'outside' ? pick(['', 'outside']) : 'outside';
    }
    items.push(line);
  }
  const discount = pick(['none', 'none', '%', 'amt']);
  const common = {
    number: (chance(0.2) ? 'RE/2024/' : '') + 'N-' + seed,
    date: `2024-${String(1 + Math.floor(r() * 12)).padStart(2, '0')}-${String(1 + Math.floor(r() * 28)).padStart(2, '0')}`,
    items,
    taxRate,
    discountType: discount === '%' ? '%' : 'amt',
    discountValue: discount === 'none' ? 0 : discount === '%' ? pick([5, 10, 12.5, 3.333, 50]) : Math.round(money() * 10) / 100,
    shipping: chance(0.4) ? pick([4.9, 5, 12.34, 0.99, 149.5]) : 0,
    taxShipping: mode === 'perLine' && chance(0.5),
    reverseCharge: mode === 'reverse',
    buyerReference: refOnDoc ? 'PO-' + seed : '',
    notes: chance(0.4) ? pick(['Thank you!', 'Danke für Ihren Auftrag.\nZahlbar ohne Abzug.', '#1 priority & <fast>']) : '',
  };
  let doc;
  if (chance(0.2)) {
    const credited = makeInvoice({ id: 'credited-' + seed, number: 'INV-' + seed, date: '2024-01-15', items: [makeLine()] });
    if (chance(0.6)) biz.invoices.push(credited);
    doc = makeCredit({ id: 'cn-' + seed, ...common, invoiceId: chance(0.8) ? credited.id : '' });
  } else {
    doc = makeInvoice({ id: 'i-' + seed, ...common, dueDate: '2024-12-31' });
    const total = calc(doc).total;
    const how = pick(['none', 'none', 'part', 'full', 'credit']);
    if (how === 'part') doc.payments = [makePayment({ amount: round2(total * r() * 0.9) })];
    if (how === 'full') doc.payments = [makePayment({ amount: total })];
    if (how === 'credit') doc.payments = [makeCreditPayment({ id: 'c-' + seed, number: 'CN-' + seed }, round2(total / 3))];
  }
  return { name: `random document of seed ${seed}`, seed, biz, client: cl, doc };
}

const RANDOM_DOCS = Number(process.env.EINVOICE_DOCS ?? 200);
const FIRST_SEED = Number(process.env.EINVOICE_SEED ?? 1);
const CASES = [...fixtures(), ...Array.from({ length: RANDOM_DOCS }, (_, i) => randomCase(FIRST_SEED + i))];
const label = (c) => (c.seed === undefined ? `"${c.name}"` : `${c.name} (EINVOICE_SEED=${c.seed} EINVOICE_DOCS=1)`);

// ---- the files, written once for every test below ----

const DIR = fs.mkdtempSync(path.join(os.tmpdir(), 'einvoice-test-'));
after(() => {
  if (process.env.EINVOICE_KEEP !== '1') fs.rmSync(DIR, { recursive: true, force: true });
});

// [{ c, format, xml, file }] for every case the check passes in every format; the cases it does
// not pass are listed in `incomplete` for the test that says so.
const files = [];
const incomplete = [];
CASES.forEach((c, i) => {
  for (const format of FORMAT_IDS) {
    const out = einvoiceXml(c.biz, c.client, c.doc, format);
    if (out.problems) {
      incomplete.push(`${label(c)} in ${format}: ${out.problems.map((p) => p.field).join(', ')}`);
      continue;
    }
    const file = path.join(DIR, `${String(i).padStart(4, '0')}-${out.fileName}`);
    fs.writeFileSync(file, out.xml);
    files.push({ c, format, xml: out.xml, file });
  }
});
const filesOf = (format) => files.filter((f) => f.format === format);
const caseFile = (name, format) => files.find((f) => f.c.name === name && f.format === format);

// A broken file of the kind a faulty writer would make, written beside the others.
function extraFile(name, xml) {
  const file = path.join(DIR, name);
  fs.writeFileSync(file, xml);
  return file;
}

// The writers with a fault put in: the amount due a cent higher than the figures give.
const payableUpOneCent = (xml) =>
  xml.replace(/(<(cbc:PayableAmount|ram:DuePayableAmount)[^>]*>)(-?\d+\.\d\d)</, (m, open, tag, v) => open + (Math.round(Number(v) * 100) + 1) / 100 + '<');

// ---- units, names, the check ----

test('a unit code is the one stated, else read from a plain unit text, else C62', () => {
  const rows = [
    [{ unit: 'hours' }, 'HUR'], [{ unit: 'Std.' }, 'HUR'], [{ unit: ' H ' }, 'HUR'], [{ unit: 'Stunde' }, 'HUR'],
    [{ unit: 'days' }, 'DAY'], [{ unit: 'Tag' }, 'DAY'], [{ unit: 'Stück' }, 'C62'], [{ unit: 'pcs' }, 'C62'], [{ unit: 'each' }, 'C62'],
    [{ unit: 'month' }, 'MON'], [{ unit: 'week' }, 'WEE'], [{ unit: 'min' }, 'MIN'], [{ unit: 'kg' }, 'KGM'], [{ unit: 'km' }, 'KMT'],
    [{ unit: 'm' }, 'MTR'], [{ unit: 'l' }, 'LTR'], [{ unit: 'm²' }, 'MTK'], [{ unit: 'Lump sum' }, 'LS'], [{ unit: 'pauschal' }, 'LS'],
    [{ unit: 'flat' }, 'LS'],
    // Unclear or absent text counts pieces.
    [{ unit: 'widgets' }, 'C62'], [{ unit: '' }, 'C62'], [{}, 'C62'], [null, 'C62'],
    // A stated code wins over the text, in capitals.
    [{ unit: 'hours', unitCode: 'day' }, 'DAY'], [{ unit: 'kg', unitCode: ' H87 ' }, 'H87'],
  ];
  for (const [rec, want] of rows) assert.equal(unitCode(rec), want, JSON.stringify(rec));
});

test('the file name carries the document number made safe, and the format', () => {
  const rows = [
    [{ number: 'INV-0001' }, 'xrechnung-ubl', 'INV-0001-xrechnung.xml'],
    [{ number: 'INV-0001' }, 'xrechnung-cii', 'INV-0001-xrechnung-cii.xml'],
    [{ number: 'INV-0001' }, 'peppol', 'INV-0001-peppol.xml'],
    [{ number: 'INV-0001' }, 'en16931-cii', 'INV-0001-en16931.xml'],
    [{ number: 'RE/2024:17 *neu*' }, 'peppol', 'RE-2024-17-neu-peppol.xml'],
    [{ number: 'Rechnung Nr. 5' }, 'peppol', 'Rechnung-Nr.-5-peppol.xml'],
    [{ number: '..\\..\\etc' }, 'peppol', 'etc-peppol.xml'],
    [{ number: 'Früh-Ä1' }, 'peppol', 'Früh-Ä1-peppol.xml'],
    [{ number: '' }, 'peppol', 'invoice-peppol.xml'],
    [{ number: '///', type: 'credit' }, 'peppol', 'credit-note-peppol.xml'],
    [{ number: 'x'.repeat(200) }, 'peppol', 'x'.repeat(80) + '-peppol.xml'],
  ];
  for (const [doc, format, want] of rows) assert.equal(einvoiceFileName(doc, format), want, doc.number);
});

test('the export check says what each format still lacks, and where to fix it', () => {
  const ALL = FORMAT_IDS;
  const XR = ['xrechnung-ubl', 'xrechnung-cii'];
  const XR_PEPPOL = [...XR, 'peppol'];
  const inv = (over = {}) => makeInvoice({ items: [taxed(1, 100)], taxRate: 19, ...over });
  const rows = [
    // [what, build → { biz, cl, doc }, field, formats that report it, message it gives (optional)]
    ['nothing missing', () => ({}), null, []],
    ['the business has no country', () => ({ biz: business({}, { country: '' }) }), 'settings.business.country', ALL, /^Your business has no country\.$/],
    ['the business country is a name', () => ({ biz: business({}, { country: 'Germany' }) }), 'settings.business.country', ALL],
    ['the client has no country', () => ({ cl: client({ country: '' }) }), 'client.country', ALL, /^The client has no country\.$/],
    ['no client', () => ({ cl: null }), 'doc.clientId', ALL],
    ['the client has no name', () => ({ cl: client({ name: ' ' }) }), 'client.name', ALL],
    ['no buyer reference anywhere', () => ({ cl: client({ buyerReference: '' }) }), 'doc.buyerReference', XR_PEPPOL, /XRechnung needs a buyer reference: the client's Leitweg-ID or your order reference\.|Peppol needs a buyer reference/],
    ['no VAT number and no tax number', () => ({ biz: business({}, { vatId: '', taxId: '' }) }), 'settings.business.vatId', ALL, /^Your business has no VAT number or tax number\.$/],
    ['a tax number without a VAT number is enough', () => ({ biz: business({}, { vatId: '' }) }), null, []],
    ['a VAT number without its country code', () => ({ biz: business({}, { vatId: '123456789' }) }), 'settings.business.vatId', ALL],
    ['no electronic address of the business', () => ({ biz: business({}, { endpointId: '' }) }), 'settings.business.endpointId', ['peppol'], /^Peppol needs an electronic address for your business; an e-mail address is not accepted\.$/],
    ['an e-mail address as the business\'s electronic address', () => ({ biz: business({}, { endpointId: 'a@b.example', endpointScheme: 'EM' }) }), 'settings.business.endpointScheme', ['peppol']],
    ['an electronic address without its scheme', () => ({ biz: business({}, { endpointScheme: '' }) }), 'settings.business.endpointScheme', ALL],
    ['an electronic address of an unknown scheme', () => ({ cl: client({ endpointScheme: '1234' }) }), 'client.endpointScheme', ALL],
    ['a GLN with a wrong check digit', () => ({ cl: client({ endpointScheme: '0088', endpointId: '4012345000008' }) }), 'client.endpointId', ['peppol']],
    ['a Belgian enterprise number that does not check', () => ({ cl: client({ endpointScheme: '0208', endpointId: '0123456748' }) }), 'client.endpointId', ['peppol']],
    ['the client has neither electronic nor e-mail address', () => ({ cl: client({ endpointId: '', email: '' }) }), 'client.endpointId', XR_PEPPOL],
    ['the client has only an e-mail address', () => ({ cl: client({ endpointId: '' }) }), 'client.endpointId', ['peppol']],
    ['no phone number', () => ({ biz: business({}, { phone: '' }) }), 'settings.business.phone', XR_PEPPOL],
    ['no phone number, business in Austria', () => ({ biz: business({}, { phone: '', country: 'AT', vatId: 'ATU12345678' }) }), 'settings.business.phone', XR],
    ['a phone number without three digits', () => ({ biz: business({}, { phone: 'call us' }) }), 'settings.business.phone', XR_PEPPOL],
    ['no e-mail address', () => ({ biz: business({}, { email: '' }) }), 'settings.business.email', XR_PEPPOL],
    ['an incomplete e-mail address', () => ({ biz: business({}, { email: 'rechnung@nordlicht' }) }), 'settings.business.email', XR_PEPPOL],
    ['no city of the business', () => ({ biz: business({}, { city: '' }) }), 'settings.business.city', XR_PEPPOL],
    ['no postcode of the client', () => ({ cl: client({ postcode: '' }) }), 'client.postcode', XR_PEPPOL],
    ['no IBAN', () => ({ biz: business({ iban: '' }) }), 'settings.iban', XR_PEPPOL],
    ['no IBAN on a credit note', () => ({ biz: business({ iban: '' }), doc: makeCredit({ items: [taxed(1, 10)], taxRate: 19 }) }), null, []],
    ['an IBAN that does not check', () => ({ biz: business({ iban: 'DE02120300000000202052' }) }), 'settings.iban', ALL, /^Your IBAN is not valid: /],
    ['a BIC of the wrong shape', () => ({ biz: business({ bic: 'BYLA' }) }), 'settings.bic', ALL],
    ['exempt lines without a reason', () => ({ biz: business({ exemptReason: '' }), doc: inv({ items: [untaxed(1, 50, 'exempt')] }) }), 'settings.exemptReason', ALL],
    ['reverse charge to a client without a VAT number', () => ({ cl: client({ taxId: '' }), doc: inv({ reverseCharge: true }) }), 'client.taxId', ALL],
    ['reverse charge to a client with a local tax number', () => ({ cl: client({ taxId: '215/5678/1234' }), doc: inv({ reverseCharge: true }) }), 'client.taxId', ALL],
    ['reverse charge from a business without a VAT number', () => ({ biz: business({}, { vatId: '' }), doc: inv({ reverseCharge: true }) }), 'settings.business.vatId', ALL],
    ['lines outside the scope of tax beside taxed ones', () => ({ doc: inv({ items: [taxed(1, 10), untaxed(1, 10, 'outside')] }) }), 'doc.items', ALL],
    ['outside the scope of tax without a tax number', () => ({ biz: business({}, { taxId: '' }), doc: inv({ items: [untaxed(1, 10, 'outside')] }) }), 'settings.business.taxId', ALL],
    ['an estimate', () => ({ doc: makeEstimate({ items: [taxed(1, 10)] }) }), 'doc.type', ALL],
    ['a line without a name', () => ({ doc: inv({ items: [taxed(1, 10, { name: '', description: '' })] }) }), 'doc.items.0.name', ALL],
    ['an unknown unit code', () => ({ doc: inv({ items: [makeLine({ id: 'e', rate: 0, name: '' }), taxed(1, 10, { unitCode: 'HOURS' })] }) }), 'doc.items.1.unitCode', ALL],
    ['a negative tax rate', () => ({ doc: inv({ items: [taxed(1, 10, { taxRate: -5 })] }) }), 'doc.items.0.taxRate', ALL],
    ['no lines worth printing', () => ({ doc: inv({ items: [makeLine({ name: '', rate: 0 })] }) }), 'doc.items', ALL],
    ['no due date', () => ({ doc: inv({ dueDate: '' }) }), 'doc.dueDate', ALL],
    ['a date that is no day', () => ({ doc: inv({ date: '2024-02-30' }) }), 'doc.date', ALL],
    ['no number', () => ({ doc: inv({ number: '  ' }) }), 'doc.number', ALL],
    ['a currency that is no code', () => ({ biz: business({ currency: 'Euro' }) }), 'settings.currency', ALL],
  ];
  for (const [what, build, field, reporting, message] of rows) {
    const b = build();
    const biz = b.biz || business();
    const cl = b.cl === undefined ? client() : b.cl;
    const doc = b.doc || inv();
    for (const format of ALL) {
      const problems = exportCheck(biz, cl, doc, format);
      const hit = problems.filter((p) => p.field === field);
      if (reporting.includes(format)) {
        assert.equal(hit.length, 1, `${what}, ${format}: want one problem on ${field}, got ${JSON.stringify(problems)}`);
        if (message) assert.match(hit[0].message, message, `${what}, ${format}`);
      } else {
        assert.deepEqual(hit, [], `${what}, ${format}: no problem on ${field} expected`);
      }
      if (field === null || reporting.length === 0) assert.deepEqual(problems, [], `${what}, ${format}`);
      for (const p of problems) assert.ok(p.message && p.field, `${what}, ${format}: ${JSON.stringify(p)}`);
      // No file for a document the check finds incomplete.
      const out = einvoiceXml(biz, cl, doc, format);
      if (problems.length) assert.deepEqual(out, { problems }, `${what}, ${format}`);
      else assert.ok(out.xml.startsWith('<?xml'), `${what}, ${format}`);
    }
  }
  assert.deepEqual(exportCheck(business(), client(), inv(), 'pdf'), [{ message: 'Choose a format for the electronic invoice.', field: 'format' }]);
});

test('every fixture and random document is complete for every format', () => {
  assert.deepEqual(incomplete, []);
  assert.equal(files.length, CASES.length * FORMAT_IDS.length);
});

// ---- the figures ----

// The sums receivers recompute, on the figures of a file: line nets, allowances and charges,
// totals without and with tax, the amount due, and each group's taxable amount against the
// lines, allowances and charges of its category.
function sumRuleFailures(a) {
  const out = [];
  const sum = (xs) => xs.reduce((s, x) => s + x, 0);
  if (a.lineTotal !== sum(a.lines.map((l) => l.net))) out.push('BR-CO-10');
  if (a.taxExclusive !== a.lineTotal - a.allowanceTotal + a.chargeTotal) out.push('BR-CO-13');
  if (a.tax !== sum(a.groups.map((g) => g.tax))) out.push('BR-CO-14');
  if (a.taxInclusive !== a.taxExclusive + a.tax) out.push('BR-CO-15');
  if (a.payable !== a.taxInclusive - a.prepaid + a.rounding) out.push('BR-CO-16');
  for (const g of a.groups) {
    const expected = Math.round((g.taxable * g.rate) / 100);
    if (Math.abs(g.tax - expected) > 1) out.push(`BR-CO-17 ${g.code} ${g.rate}`);
  }
  return out;
}

test('the figures of a file are the document\'s own, and add up the way receivers check', () => {
  const bad = [];
  for (const { c, format, xml } of files) {
    const t = calc(c.doc);
    const f = readFigures(xml);
    const cents = (x) => Math.round(round2(x) * 100);
    const want = {
      tax: cents(t.tax),
      allowanceTotal: cents(t.disc),
      chargeTotal: cents(t.shipping),
      totalWithRounding: cents(t.total),
      prepaid: cents(c.doc.type === 'invoice' ? t.paid : 0),
      payable: cents(t.balance),
      // Each line quantity × price in cents. Line by line that is the document's subtotal too;
      // the single-rate arithmetic rounds its subtotal from the unrounded lines instead.
      lineTotal: c.doc.items.reduce((s, l) => s + cents(num(l.qty) * num(l.rate)), 0),
    };
    if (taxedPerLine(c.doc) && want.lineTotal !== cents(t.sub)) bad.push(`${label(c)}: subtotal ${t.sub}`);
    const got = { ...f, totalWithRounding: f.taxInclusive + f.rounding };
    for (const k of Object.keys(want)) if (got[k] !== want[k]) bad.push(`${label(c)} ${format}: ${k} ${got[k]} != ${want[k]}`);
    if (taxedPerLine(c.doc) && f.rounding !== 0) bad.push(`${label(c)} ${format}: rounding ${f.rounding} on a document worked out line by line`);
    for (const l of f.lines) if (l.price < 0 || Math.abs(l.qty * l.price * 100 - l.net) > 1) bad.push(`${label(c)} ${format}: line ${JSON.stringify(l)}`);
    for (const rule of sumRuleFailures(f)) bad.push(`${label(c)} ${format}: ${rule}`);
  }
  assert.deepEqual(bad.slice(0, 20), []);
});

test('a document a cent off its rounded parts states the difference as rounding, so the amount due is its balance', () => {
  const c = CASES.find((x) => x.name.startsWith('an older single-rate document'));
  const t = calc(c.doc);
  assert.ok(!taxedPerLine(c.doc));
  // The premise: the printed parts add up to a cent more than the printed total.
  assert.equal(round2(t.sub - t.disc + t.tax + t.shipping), round2(t.total + 0.01));
  for (const format of FORMAT_IDS) {
    const f = readFigures(caseFile(c.name, format).xml);
    assert.equal(f.rounding, -1, format);
    assert.equal(f.payable, Math.round(t.balance * 100), format);
  }
});

test('a large run of random documents keeps every sum exact', () => {
  const n = Number(process.env.EINVOICE_FIGURES ?? 3000);
  for (let seed = 100000; seed < 100000 + n; seed++) {
    const c = randomCase(seed);
    const a = einvoiceAmounts(c.biz, c.doc);
    const t = calc(c.doc);
    const lines = a.lines.map((l) => ({ net: l.net }));
    const fails = sumRuleFailures({ ...a, lines });
    // Each category's taxable amount is its lines less its allowances plus its charges.
    for (const g of a.groups) {
      const same = (x) => x.cat.code === g.code && x.cat.rate === g.rate;
      const total = (xs, of) => xs.filter(same).reduce((s, x) => s + of(x), 0);
      const base = total(a.lines, (l) => l.net) - total(a.allowances, (x) => x.amount) + total(a.charges, (x) => x.amount);
      if (base !== g.taxable) fails.push(`taxable ${g.code} ${g.rate}`);
    }
    if (a.payable !== Math.round(t.balance * 100)) fails.push('payable');
    if (a.tax !== Math.round(t.tax * 100)) fails.push('tax');
    assert.deepEqual(fails, [], label(c));
  }
});

test('names beyond ASCII, markup and line breaks come back from the file as typed', () => {
  const c = CASES.find((x) => x.name === 'names beyond ASCII and markup');
  for (const format of FORMAT_IDS) {
    const f = readFigures(caseFile(c.name, format).xml);
    assert.equal(f.seller, 'Ørsted & Ærø Design — Łódź', format);
    assert.equal(f.buyer, 'Škoda Česká s.r.o. <Ltd>', format);
    assert.equal(f.lines[0].name, 'Grüße „Spezial“ – 東京 <b>&amp;</b> 🎉', format);
    assert.equal(f.note, 'Vielen Dank für Ihren Auftrag!\n# not a discount line', format);
  }
  // Characters XML cannot carry are dropped rather than breaking the file.
  const doc = makeInvoice({ items: [taxed(1, 10, { name: 'Tab\there\u0007bell\u0000' })], taxRate: 19 });
  const out = einvoiceXml(business(), client(), doc, 'en16931-cii');
  assert.equal(readFigures(out.xml).lines[0].name, 'Tab\therebell');
});

test('a credit note names the invoice it credits', () => {
  const c = CASES.find((x) => x.name === 'a credit note naming its invoice');
  const ubl = /<cac:BillingReference>\s*<cac:InvoiceDocumentReference>\s*<cbc:ID>INV-0041<\/cbc:ID>\s*<cbc:IssueDate>2024-02-20</;
  const cii = /<ram:InvoiceReferencedDocument>\s*<ram:IssuerAssignedID>INV-0041<\/ram:IssuerAssignedID>\s*<ram:FormattedIssueDateTime>\s*<qdt:DateTimeString format="102">20240220</;
  assert.match(caseFile(c.name, 'peppol').xml, ubl);
  assert.match(caseFile(c.name, 'en16931-cii').xml, cii);
  assert.match(caseFile(c.name, 'xrechnung-ubl').xml, /^<CreditNote /m);
  assert.match(caseFile(c.name, 'xrechnung-cii').xml, /<ram:TypeCode>381<\/ram:TypeCode>/);
});

test('payment instructions join the due date in the payment terms, in the notation XRechnung reads', () => {
  const c = CASES.find((x) => x.name === 'payment instructions with a cash discount line');
  const terms = (format) => caseFile(c.name, format).xml.match(/<(?:cbc:Note|ram:Description)>(Payment due[^<]*)</)[1];
  for (const format of ['xrechnung-ubl', 'xrechnung-cii']) {
    // A discount line stays and ends with its line break; another line loses its # mark.
    assert.equal(terms(format), 'Payment due by 2099-01-01.&#10;Bank transfer only.&#10;quote the invoice number&#10;#SKONTO#TAGE=10#PROZENT=2.00#&#10;', format);
  }
  for (const format of ['peppol', 'en16931-cii']) {
    assert.equal(terms(format), 'Payment due by 2099-01-01.&#10;Bank transfer only.&#10;# quote the invoice number&#10;#SKONTO#TAGE=10#PROZENT=2.00#', format);
  }
});

// ---- the Peppol rules the kit cannot run ----

test('Peppol files meet the network\'s own rules', () => {
  const bad = [];
  for (const { c, xml } of filesOf('peppol')) {
    const fails = peppolFailures(xml);
    if (fails.length) bad.push(`${label(c)}: ${fails.join(', ')}`);
  }
  assert.deepEqual(bad.slice(0, 20), []);
  // The same rules catch a file with an e-mail endpoint and no buyer reference, so they can fail.
  const c = CASES[0];
  const content = einvoiceContent(c.biz, client({ endpointId: '' }), c.doc, formatOf('peppol'));
  content.seller.endpoint = { id: 'a@b.example', scheme: 'EM' };
  content.buyerReference = '';
  assert.deepEqual(peppolFailures(ublXml(content)), ['PEPPOL-EN16931-CL008', 'PEPPOL-EN16931-R003', 'PEPPOL-EN16931-R010']);
});

// ---- the official rules ----


function assertAllValid(results, format) {
  const bad = [];
  for (const { c, file } of filesOf(format)) {
    const fails = failures(results.get(file));
    if (fails.length) bad.push(`${label(c)} (${path.basename(file)}): ${fails.join('; ')}`);
  }
  assert.deepEqual(bad.slice(0, 20), [], `${bad.length} of ${filesOf(format).length} files fail; files in ${DIR} (EINVOICE_KEEP=1 keeps them)`);
}

// The broken files: the amount due a cent off, and XRechnung without a buyer reference (made by
// the writer directly, past the check that would refuse it).
const mixed = '7 and 19 % with a percentage discount';
const brokenUbl = extraFile('broken-payable-peppol.xml', payableUpOneCent(caseFile(mixed, 'peppol').xml));
const brokenCii = extraFile('broken-payable-en16931.xml', payableUpOneCent(caseFile(mixed, 'en16931-cii').xml));
const noReference = (format, write) => {
  const c = CASES.find((x) => x.name === mixed);
  const content = einvoiceContent(c.biz, c.client, c.doc, formatOf(format));
  content.buyerReference = '';
  return extraFile(`no-buyer-reference-${format}.xml`, write(content));
};
const noRefUbl = noReference('xrechnung-ubl', ublXml);
const noRefCii = noReference('xrechnung-cii', ciiXml);

// One kit call per profile, with the files of its format and its broken ones, shared by the
// tests of that profile.
const PROFILES = {
  'en16931-ubl': { format: 'peppol', broken: [brokenUbl] },
  'xrechnung-ubl': { format: 'xrechnung-ubl', broken: [noRefUbl] },
  'xrechnung-cii': { format: 'xrechnung-cii', broken: [noRefCii] },
  'en16931-cii': { format: 'en16931-cii', broken: [brokenCii] },
};
const runs = new Map();
function kitRun(profile) {
  const { format, broken } = PROFILES[profile];
  if (!runs.has(profile)) runs.set(profile, validate(profile, [...filesOf(format).map((f) => f.file), ...broken]));
  return runs.get(profile);
}

test('the kit is where the tests look for it', () => {
  assert.doesNotThrow(() => requireKit(), `set EINVOICE_KIT, or put the kit in ${kitDir()}`);
  assert.throws(() => requireKit(path.join(DIR, 'no-kit-here')), /validation kit is not at .*no-kit-here.*EINVOICE_KIT/);
});

test('Peppol files pass the XML Schema and the EN 16931 rules', async () => {
  assertAllValid(await kitRun('en16931-ubl'), 'peppol');
});

test('XRechnung UBL files pass the XML Schema and the XRechnung rules', async () => {
  assertAllValid(await kitRun('xrechnung-ubl'), 'xrechnung-ubl');
});

test('XRechnung CII files pass the XML Schema and the XRechnung rules', async () => {
  assertAllValid(await kitRun('xrechnung-cii'), 'xrechnung-cii');
});

test('EN 16931 CII files pass the XML Schema and the EN 16931 rules', async () => {
  assertAllValid(await kitRun('en16931-cii'), 'en16931-cii');
});

test('the rules catch an amount due a cent off and XRechnung without a buyer reference', async () => {
  const ubl = (await kitRun('en16931-ubl')).get(brokenUbl);
  const cii = (await kitRun('en16931-cii')).get(brokenCii);
  assert.ok(firedIds(ubl).includes('BR-CO-16'), JSON.stringify(firedIds(ubl)));
  assert.ok(firedIds(cii).includes('BR-CO-16'), JSON.stringify(firedIds(cii)));
  assert.deepEqual(firedIds((await kitRun('xrechnung-ubl')).get(noRefUbl)), ['BR-DE-15']);
  assert.deepEqual(firedIds((await kitRun('xrechnung-cii')).get(noRefCii)), ['BR-DE-15']);
});

test('an element of text only spaces is left out; other text is kept as it is, escaped', async () => {
  const { leaf } = await import('../js/model/einvoice/xml.js');
  const cases = [
    ['', ''],
    [null, ''],
    ['   ', ''],
    ['\t\n ', ''],
    ['\u00a0\u3000', ''], // spaces beyond ASCII
    [' a ', '<x> a </x>'],
    ['\u00a0b', '<x>\u00a0b</x>'],
    ['ü', '<x>ü</x>'],
    [0, '<x>0</x>'],
    ['A&B', '<x>A&amp;B</x>'],
  ];
  for (const [value, want] of cases) assert.equal(leaf('x', value), want, JSON.stringify(value));
  assert.equal(leaf('x', 'EUR', { currencyID: 'EUR', empty: '' }), '<x currencyID="EUR">EUR</x>');
});
