// The screens' side of electronic invoices: where each thing the export check finds missing is
// filled in, the format offered first, the choices of country, electronic address and unit, and
// what the client and item forms store.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { makeBusiness, makeClient, makeInvoice, makeCredit, makeLine, makeItem } from './factories.mjs';
import { normalize } from '../js/foundation/schema.js';
import { FORMATS, exportCheck, unitCode } from '../js/model/einvoice/index.js';
import { COUNTRIES, ADDRESS_SCHEMES } from '../js/model/einvoice/codes.js';
import { fixTarget, preferredFormat } from '../js/screens/documents/einvoice.js';
import { settingsCardsHTML } from '../js/screens/settings/cards.js';
import { clientFormHTML, clientValues } from '../js/screens/accounts/clients.js';
import { shownUnitCode, unitCodeValue } from '../js/screens/accounts/items.js';
import { countryChoices, schemeChoices, countryOptions, schemeOptions, UNIT_CHOICES } from '../js/screens/einvoiceChoices.js';

const inv = makeInvoice({ id: 'i1' });
const cn = makeCredit({ id: 'k1' });
const live = makeClient({ id: 'c1' });

test('each thing the check names leads to the screen and control where it is filled in', () => {
  const rows = [
    // [field, document, live client, { place, hash, focus, form } or null]
    ['settings.business.country', inv, live, { place: 'settings', hash: '#/settings', focus: '#set-business-country', form: '' }],
    ['settings.iban', cn, live, { place: 'settings', hash: '#/settings', focus: '#set-iban', form: '' }],
    ['client.postcode', inv, live, { place: 'client', hash: '#/clients/c1', focus: '#modalCard [name="postcode"]', form: 'client' }],
    // A deleted client cannot be edited: another one is chosen in the editor.
    ['client.country', inv, undefined, { place: 'doc', hash: '#/invoices/i1/edit', focus: '#edClient', form: '' }],
    ['doc.buyerReference', cn, live, { place: 'doc', hash: '#/credits/k1/edit', focus: '#edBuyerRef', form: '' }],
    ['doc.dueDate', inv, live, { place: 'doc', hash: '#/invoices/i1/edit', focus: '#edDue', form: '' }],
    ['doc.items', inv, live, { place: 'doc', hash: '#/invoices/i1/edit', focus: '#ln0-name', form: '' }],
    ['doc.items.2.taxRate', inv, live, { place: 'doc', hash: '#/invoices/i1/edit', focus: '#ln2-trate', form: '' }],
    // Lines show no unit code; the line itself is where its item is chosen again.
    ['doc.items.3.unitCode', inv, live, { place: 'doc', hash: '#/invoices/i1/edit', focus: '#ln3-name', form: '' }],
    ['doc.type', inv, live, null],
    ['format', inv, live, null],
    ['doc.nothingLikeThis', inv, live, null],
  ];
  for (const [field, d, c, want] of rows) assert.deepEqual(fixTarget(field, d, c), want, field);
});

// Businesses, clients and documents that between them lack or get wrong everything the check
// looks at, so it names every field it can.
function everyField() {
  const fields = new Set();
  const bare = normalize(makeBusiness({ settings: { business: { name: '' } } }));
  const bad = normalize(
    makeBusiness({
      settings: {
        business: { name: 'X', country: 'Germany', vatId: '123', phone: '1', email: 'nope', endpointId: 'abc', endpointScheme: 'ZZ' },
        currency: 'EURO',
        iban: 'DE00 1234',
        bic: 'B',
        untaxedCategory: 'exempt',
      },
    }),
  );
  const gln = normalize(makeBusiness({ settings: { business: { name: 'X', country: 'DE', endpointId: '4012345000008', endpointScheme: '0088' }, iban: 'DE02120300000000202051', bic: 'B' } }));
  const clients = [
    undefined,
    makeClient({ name: '' }),
    makeClient({ country: 'France', reverseCharge: true, taxId: '', endpointId: 'x', endpointScheme: '' }),
    makeClient({ country: 'DE', endpointId: 'not-mail', endpointScheme: 'EM' }),
    makeClient({ country: 'DE', endpointId: '123', endpointScheme: '0208' }),
    makeClient({ email: 'broken@', endpointId: '' }),
  ];
  const docs = [
    makeInvoice({ number: '', date: 'x', dueDate: '', items: [] }),
    makeInvoice({ items: [makeLine({ name: '', description: '', unitCode: 'QQQ', taxRate: -5 }), makeLine(), makeLine({ taxable: false })], taxRate: -1 }),
    makeInvoice({ items: [makeLine({ taxable: false, taxCategory: 'outside' }), makeLine()], reverseCharge: true }),
    makeInvoice({ items: [makeLine({ taxable: false, taxCategory: 'outside' })], clientId: '' }),
    makeCredit(),
    { ...makeInvoice(), type: 'estimate' },
  ];
  for (const biz of [bare, bad, gln]) {
    for (const c of clients) {
      for (const d of docs) {
        for (const f of [...FORMATS.map((x) => x.id), 'nonsense']) for (const p of exportCheck(biz, c, d, f)) fields.add(p.field);
      }
    }
  }
  return fields;
}

test('every field the check can name exists where it leads', () => {
  const fields = everyField();
  // The cases above still reach each part of the check.
  for (const f of ['settings.business.endpointScheme', 'settings.bic', 'settings.exemptReason', 'settings.currency', 'client.taxId', 'client.email', 'client.endpointId', 'doc.items.0.unitCode', 'doc.taxRate', 'doc.type', 'format']) {
    assert.ok(fields.has(f), f);
  }
  const settings = String(settingsCardsHTML(normalize(makeBusiness()).settings));
  const form = String(clientFormHTML(makeClient()));
  const editor = fs.readFileSync(new URL('../js/screens/documents/editor.js', import.meta.url), 'utf8');
  const missing = [];
  for (const field of fields) {
    const t = fixTarget(field, inv, live);
    if (!t) {
      if (field !== 'doc.type' && field !== 'format') missing.push(`${field}: leads nowhere`);
      continue;
    }
    let found;
    if (t.place === 'settings') found = settings.includes(`id="${t.focus.slice(1)}"`);
    else if (t.place === 'client') found = form.includes(`name="${/name="(\w+)"/.exec(t.focus)[1]}"`);
    // Line controls are named by their row (ln0-name is written ${n}-name).
    else found = editor.includes(`id="${t.focus.slice(1)}"`) || editor.includes(`id="\${n}-${t.focus.split('-')[1]}"`);
    if (!found) missing.push(`${field}: no ${t.focus} on ${t.hash}`);
  }
  assert.deepEqual(missing, []);
});

test('the format offered first is the one last used, else the first', () => {
  const rows = [
    [{}, FORMATS[0].id],
    [{ einvoiceFormat: 'peppol' }, 'peppol'],
    [{ einvoiceFormat: 'en16931-cii' }, 'en16931-cii'],
    [{ einvoiceFormat: 'gone-format' }, FORMATS[0].id],
    [undefined, FORMATS[0].id],
  ];
  for (const [settings, want] of rows) assert.equal(preferredFormat(settings), want, JSON.stringify(settings));
});

test('the choices offer every country and scheme the export accepts, once and by name', () => {
  const countries = countryChoices();
  assert.deepEqual(countries.map(([c]) => c).sort(), [...COUNTRIES].sort());
  for (const [code, name] of countries) assert.ok(name && name !== code, `${code} has a name`);
  assert.deepEqual(
    countries.filter(([c]) => ['DE', 'XI', '1A'].includes(c)),
    [['DE', 'Germany'], ['1A', 'Kosovo'], ['XI', 'Northern Ireland']],
  );

  const { common, others } = schemeChoices();
  const all = [...common, ...others].map(([c]) => c);
  assert.deepEqual(all.slice().sort(), [...ADDRESS_SCHEMES].sort());
  assert.equal(new Set(all).size, all.length);
  assert.deepEqual(common.map(([c]) => c), ['0204', '9930', '0208', '0088', '0192', '0007', '0184', '0151', 'EM']);
  assert.match(common.find(([c]) => c === 'EM')[1], /not accepted by Peppol/);
});

test('a select shows the stored value, marks one it does not know, and offers none when nothing is stored', () => {
  const chosen = (markup) => [...String(markup).matchAll(/<option value="([^"]*)" selected>([^<]*)</g)].map((m) => [m[1], m[2]]);
  const rows = [
    [countryOptions('DE'), [['DE', 'Germany (DE)']]],
    [countryOptions(''), [['', '— Choose a country —']]],
    [countryOptions(undefined), [['', '— Choose a country —']]],
    [countryOptions('Deutschland'), [['Deutschland', 'Deutschland (not a known code)']]],
    [schemeOptions('0204'), [['0204', '0204 Leitweg-ID (German public buyers)']]],
    [schemeOptions('9944'), [['9944', '9944 Dutch VAT number']]],
    [schemeOptions('0097'), [['0097', '0097']]],
    [schemeOptions('X1'), [['X1', 'X1 (not a known code)']]],
  ];
  for (const [markup, want] of rows) assert.deepEqual(chosen(markup), want);
});

test('the client form stores an e-invoice field only once it holds something, country in capitals', () => {
  const form = (values) => (k) => values[k] ?? null;
  const keys = (v) => Object.fromEntries(['street', 'postcode', 'city', 'country', 'endpointId', 'endpointScheme', 'buyerReference'].filter((k) => k in v).map((k) => [k, v[k]]));
  const rows = [
    // [client before (null: new), what the form holds, the e-invoice keys stored]
    [null, { name: 'A' }, {}],
    [null, { name: 'A', street: ' Hauptstr. 1 ', country: 'de', endpointScheme: '0204', buyerReference: '991-1-23 ' }, { street: 'Hauptstr. 1', country: 'DE', endpointScheme: '0204', buyerReference: '991-1-23' }],
    // An older client without the keys keeps its bytes when saved unchanged.
    [makeClient(), { name: 'Acme', street: '', city: '  ' }, {}],
    // A key once held is written even when emptied, so the emptying is stored.
    [makeClient({ city: 'Köln', endpointId: 'x' }), { name: 'Acme', city: '', endpointId: 'y' }, { city: '', endpointId: 'y' }],
  ];
  for (const [c, values, want] of rows) {
    const v = clientValues(c, form(values));
    assert.deepEqual(keys(v), want, JSON.stringify(values));
    assert.equal(v.name, values.name.trim());
  }
});

test('the client form shows the stored e-invoice details', () => {
  const out = String(clientFormHTML(makeClient({ street: 'Marktplatz 5', country: 'FR', endpointScheme: '0208', endpointId: '0123456749', buyerReference: '04011000-1234512345-06' })));
  assert.match(out, /name="street" value="Marktplatz 5"/);
  assert.match(out, /name="endpointId" value="0123456749"/);
  assert.match(out, /name="buyerReference" aria-describedby="clientBuyerRefHint" value="04011000-1234512345-06"/);
  assert.match(out, /<option value="FR" selected>France \(FR\)<\/option>/);
  assert.match(out, /<option value="0208" selected>0208 Belgian enterprise number<\/option>/);
});

test('the item form offers the code its unit is read as, and stores one only when it says more', () => {
  const offered = new Set(UNIT_CHOICES.map(([c]) => c));
  const shown = [
    // [item, code shown]
    [makeItem({ unit: 'hours' }), 'HUR'],
    [makeItem({ unit: 'Tage' }), 'DAY'],
    [makeItem({ unit: 'm²' }), 'MTK'],
    [makeItem({ unit: 'pauschal' }), 'LS'],
    [makeItem({ unit: '' }), 'C62'],
    [makeItem({ unit: 'hours', unitCode: 'day' }), 'DAY'],
    [null, 'C62'],
  ];
  for (const [it, want] of shown) {
    assert.equal(shownUnitCode(it), want, JSON.stringify(it));
    assert.ok(offered.has(want), want);
  }
  // Every unit a line's text is read as can be shown by the select.
  for (const word of ['min', 'sec', 'week', 'month', 'year', 'set', 'pair', 'kg', 'g', 't', 'km', 'm', 'cm', 'mm', 'm3', 'l', 'ml', 'kwh', 'pcs']) {
    assert.ok(offered.has(unitCode({ unit: word })), word);
  }

  const stored = [
    // [item before (null: new), unit typed, code chosen, what is stored]
    [null, 'hour', 'HUR', {}],
    [null, 'hour', 'DAY', { unitCode: 'DAY' }],
    [null, '', 'LS', { unitCode: 'LS' }],
    [makeItem({ unit: 'hour' }), 'day', 'DAY', {}],
    [makeItem({ unit: 'hour', unitCode: 'HUR' }), 'hour', 'HUR', { unitCode: 'HUR' }],
  ];
  for (const [it, unit, chosen, want] of stored) assert.deepEqual(unitCodeValue(it, unit, chosen), want, `${unit} ${chosen}`);
});
