// The payment QR code: IBAN and BIC checks, the transfer's payload, and when an invoice gets one.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { checkIban, checkBic, groupedIban } from '../js/model/iban.js';
import { epcPayload, invoicePayment, isRfReference, rfReference, MAX_BYTES } from '../js/model/epc.js';
import { qrSvg } from '../js/foundation/qr.js';
import { makeBusiness, invoiceOf, makePayment, estimateOf, creditOf } from './factories.mjs';

test('IBANs are checked for their country, length and check digits', () => {
  const rows = [
    ['DE89 3704 0044 0532 0130 00', 'DE89370400440532013000'],
    ['gb29nwbk60161331926819', 'GB29NWBK60161331926819'],
    ['FR14 2004 1010 0505 0001 3M02 606', 'FR1420041010050500013M02606'],
    ['NL91ABNA0417164300', 'NL91ABNA0417164300'],
    ['BE68 5390 0754 7034', 'BE68539007547034'],
    ['AT61 1904 3002 3457 3201', 'AT611904300234573201'],
    ['CH93 0076 2011 6238 5295 7', 'CH9300762011623852957'],
    ['FI21 1234 5600 0007 85', 'FI2112345600000785'],
    ['', ''],
    ['DE89 3704 0044 0532 0130 01', /check digits do not match/],
    ['DE89 3704 0044 0532 0130', /from DE has 22 characters; this one has 20/],
    ['XX89 3704 0044 0532 0130 00', /XX is not a country/],
    ['1234', /starts with the two letters/],
    ['DEAB370400440532013000', /check digits/],
    ['DE89-3704-0044-0532-0130-0€', /only letters and digits/],
  ];
  for (const [typed, want] of rows) {
    const r = checkIban(typed);
    if (typeof want === 'string') assert.deepEqual(r, { iban: want }, typed);
    else assert.match(r.error, want, typed);
  }
  assert.equal(groupedIban('DE89370400440532013000'), 'DE89 3704 0044 0532 0130 00');
  assert.deepEqual(checkBic('cobadeffxxx'), { bic: 'COBADEFFXXX' });
  assert.deepEqual(checkBic(''), { bic: '' });
  assert.match(checkBic('COBADE').error, /8 or 11 characters/);
});

test('creditor references carry check digits that a bank verifies', () => {
  assert.equal(rfReference('INV-0001'), 'RF40INV0001');
  assert.ok(isRfReference('RF18 5390 0754 7034'));
  assert.ok(!isRfReference('RF19539007547034'));
  for (const n of ['INV-0001', '2026/17', 'ÄÖÜ-9', 'x'.repeat(40)]) assert.ok(isRfReference(rfReference(n)), n);
  assert.equal(rfReference('---'), '');
});

const IBAN = 'DE89370400440532013000';
const lines = (p) => p.text.split('\n');
const bytes = (s) => new TextEncoder().encode(s).length;

test('the payload holds the transfer element by element, within its limits', () => {
  const rows = [
    // [what, input, check]
    ['an umlaut name and an invoice number', { name: 'Müller & Söhne GmbH', iban: IBAN, amount: 1234.5, text: 'INV-0042' },
      (p) => assert.deepEqual(lines(p), ['BCD', '002', '1', 'SCT', '', 'Müller & Söhne GmbH', IBAN, 'EUR1234.50', '', '', 'INV-0042'])],
    ['a BIC and a note', { name: 'Łódź Studio', iban: IBAN, bic: 'cobadeffxxx', amount: 0.01, text: 'A-1', note: 'Thanks' },
      (p) => assert.deepEqual(lines(p), ['BCD', '002', '1', 'SCT', 'COBADEFFXXX', 'Łódź Studio', IBAN, 'EUR0.01', '', '', 'A-1', 'Thanks'])],
    ['a name over 70 characters is cut at a character', { name: 'é'.repeat(75), iban: IBAN, amount: 5, text: 'x' },
      (p) => assert.equal(lines(p)[5], 'é'.repeat(70))],
    ['a 140-character remittance text stays whole', { name: 'Shop', iban: IBAN, amount: 5, text: 'R'.repeat(150) },
      (p) => assert.equal(lines(p)[10], 'R'.repeat(140))],
    ['a structured reference takes the place of the text', { name: 'Shop', iban: IBAN, amount: 5, reference: 'RF40INV0001', text: 'ignored' },
      (p) => assert.deepEqual(lines(p).slice(8), ['', 'RF40INV0001'])],
    ['the largest amount', { name: 'Shop', iban: IBAN, amount: 999999999.99, text: 'x' },
      (p) => assert.equal(lines(p)[7], 'EUR999999999.99')],
    ['a line break in a value does not shift the elements', { name: 'Two\nLines', iban: IBAN, amount: 5, text: 'a\r\nb' },
      (p) => assert.deepEqual([lines(p)[5], lines(p)[10], lines(p).length], ['Two Lines', 'a b', 11])],
    ['over the byte limit the note goes first, then the text shortens', {
      name: '中'.repeat(70), iban: IBAN, bic: 'COBADEFFXXX', amount: 5, text: '文'.repeat(140), note: 'n'.repeat(70) },
    (p) => {
      assert.ok(bytes(p.text) <= MAX_BYTES && bytes(p.text) > MAX_BYTES - 3, `${bytes(p.text)} bytes`);
      assert.equal(lines(p).length, 11, 'no note');
      assert.equal(lines(p)[5], '中'.repeat(70), 'the name stays whole');
    }],
  ];
  for (const [what, input, check] of rows) {
    const p = epcPayload(input);
    assert.ok(p.text, what + ': ' + p.error);
    assert.ok(bytes(p.text) <= MAX_BYTES, what);
    check(p);
  }
  for (const [what, input, want] of [
    ['nothing to pay', { name: 'S', iban: IBAN, amount: 0 }, /amount/],
    ['below a cent', { name: 'S', iban: IBAN, amount: 0.004 }, /amount/],
    ['above the most a code carries', { name: 'S', iban: IBAN, amount: 1e9 }, /amount/],
    ['a wrong IBAN', { name: 'S', iban: 'DE00370400440532013000', amount: 5 }, /check digits/],
    ['no name', { name: '  ', iban: IBAN, amount: 5 }, /name/],
    ['a wrong reference', { name: 'S', iban: IBAN, amount: 5, reference: 'RF00INV1' }, /reference/],
  ]) assert.match(epcPayload(input).error, want, what);
});

test('only an unpaid invoice in euros from a business with a valid IBAN gets a code', () => {
  const biz = (over = {}) => makeBusiness({ settings: { business: { name: 'Café Nord' }, currency: 'EUR', iban: IBAN, ...over } });
  const inv = invoiceOf('i1', 100, { number: 'INV-0007' });
  const made = invoicePayment(biz(), inv);
  assert.equal(made.amount, 100);
  assert.deepEqual(lines({ text: made.payload }).slice(5), ['Café Nord', IBAN, 'EUR100.00', '', '', 'INV-0007']);
  const part = invoicePayment(biz(), { ...inv, payments: [makePayment({ amount: 40 })] });
  assert.equal(lines({ text: part.payload })[7], 'EUR60.00', 'the balance due, not the total');
  assert.equal(lines({ text: invoicePayment(biz({ paymentReference: 'rf' }), inv).payload })[9], 'RF72INV0007');
  const none = [
    ['in dollars', biz({ currency: 'USD' }), inv],
    ['in francs', biz({ currency: 'CHF' }), inv],
    ['without an IBAN', biz({ iban: '' }), inv],
    ['with a wrong IBAN', biz({ iban: 'DE00370400440532013000' }), inv],
    ['switched off', biz({ paymentQr: false }), inv],
    ['paid', biz(), { ...inv, payments: [makePayment({ amount: 100 })] }],
    ['an estimate', biz(), estimateOf('e1', 100)],
    ['a credit note', biz(), creditOf('c1', 100)],
  ];
  for (const [what, b, d] of none) assert.equal(invoicePayment(b, d), null, what);
});

test('the code is drawn as SVG with its quiet zone and a name for screen readers', () => {
  const svg = qrSvg('BCD\n002', 'Scan to pay <€5>');
  assert.match(svg, /^<svg [^>]*viewBox="0 0 29 29"[^>]*aria-label="Scan to pay &lt;€5&gt;"/);
  assert.match(svg, /<path d="M4,4h7v1h-7z/, 'the finder pattern\'s top row, four modules in');
});
