// The settings screen's pure parts: dotted paths, the settings cards and the preview line, the
// businesses card, the sync card, and the data-folder helpers (store summary, the data a
// folder check found, combining two stores).
import { test, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { state } from '../js/foundation/state.js';
import { normalize, normalizeStore } from '../js/foundation/schema.js';
import { storeSummary, folderData, isBlank } from '../js/foundation/folders.js';
import { combineStores } from '../js/sync/sync.js';
import { getPath, setPath, settingsCardsHTML, previewLine } from '../js/screens/settings/cards.js';
import { businessesCardHTML } from '../js/screens/settings/businesses.js';
import { syncCardHTML } from '../js/screens/settings/datafolder.js';
import { makeBusiness, makeClient, makeItem, makeInvoice, makeCredit, makeDataFile } from './factories.mjs';

// A business named `name` with settings in the current shape, as the screens get it.
const business = (id, name, lists = {}, settings = {}) =>
  normalize(makeBusiness({ id, settings: { business: { name }, ...settings }, ...lists }));

// A store of the businesses, stamped only when given `meta`.
const storeOf = (businesses, settings = {}, meta = null) => makeDataFile(businesses, { settings, meta });

function use(s) {
  state.store = s;
  state.db = s.businesses.find((b) => b.id === s.settings.activeBusiness) || s.businesses[0];
}

// The text a reader sees: tags become spaces, the escapes the markup needs are read back.
const strip = (markup) =>
  String(markup)
    .replace(/<[^>]+>/g, ' ')
    .replace(/&lt;/g, '<')
    .replace(/&gt;/g, '>')
    .replace(/&amp;/g, '&')
    .replace(/\s+/g, ' ')
    .replace(/ ([.,])/g, '$1')
    .trim();

beforeEach(() => {
  state.syncInfo = null;
  state.missingIds = new Set();
  state.units = {};
  use(storeOf([business('b1', 'Acme')]));
});

test('getPath and setPath follow dotted keys', () => {
  const s = { business: { name: 'Acme' }, taxRate: 0 };
  const rows = [
    ['business.name', 'Acme'],
    ['taxRate', 0],
    ['business.nope', undefined],
    ['nope.name', undefined],
    ['taxRate.x', undefined],
    ['business.toString', undefined],
  ];
  for (const [path, want] of rows) assert.equal(getPath(s, path), want, path);
  setPath(s, 'business.name', 'Beta');
  setPath(s, 'taxRate', 7.5);
  assert.deepEqual(s, { business: { name: 'Beta' }, taxRate: 7.5 });
});

test('the settings cards hold the current values, the digits hint names the invoice prefix', () => {
  const s = business('b1', 'Acme & Co', {}, { invoicePrefix: 'F<', currency: 'XYZ', locale: 'de-DE', nextInvoiceNumber: 0 }).settings;
  const out = String(settingsCardsHTML(s));
  for (const title of ['Business', 'Branding', 'Invoice defaults', 'Credit note defaults', 'Estimate defaults', 'Email templates']) {
    assert.match(out, new RegExp(`<h2>${title}</h2>`), title);
  }
  assert.match(out, /data-path="business.name" value="Acme &amp; Co"/);
  assert.match(out, /inputmode="decimal" autocomplete="off" value="0" data-path="nextInvoiceNumber" data-num="1"/);
  assert.match(out, /e\.g\. 4 gives F&lt;0001, 5 gives F&lt;00001/);
  // A currency the list does not offer stays stored; no option claims it.
  assert.doesNotMatch(out.match(/<select id="set-currency".*?<\/select>/s)[0], /selected/);
  assert.match(out, /<option value="de-DE" selected>Deutsch<\/option>/);
  // Every control has a label naming it.
  const ids = [...out.matchAll(/<(?:input|select|textarea) id="([^"]+)"/g)].map((m) => m[1]);
  assert.ok(ids.length >= 30);
  for (const id of ids) assert.match(out, new RegExp(`<label class="cap" for="${id}">`), id);
});

test('the tax card shows what the business set, and the defaults for what it never set', () => {
  // The value a control shows, whether a check box is ticked, and the option chosen.
  const control = (out, id) => {
    const select = out.match(new RegExp(`<select id="set-${id}".*?</select>`, 's'));
    if (select) return select[0].match(/<option value="([^"]*)" selected>/)?.[1];
    const input = out.match(new RegExp(`<input[^>]*id="set-${id}"[^>]*>`));
    assert.ok(input, id);
    if (/type="checkbox"/.test(input[0])) return /\bchecked\b/.test(input[0]);
    return input[0].match(/value="([^"]*)"/)[1];
  };
  const ids = ['taxRate', 'taxRates', 'untaxedCategory', 'exemptReason', 'taxShipping'];
  const cases = [
    // [settings, what the five controls show]
    [{}, ['0', '', 'zero', '', false]],
    [
      { taxRate: 19, taxRates: [19, 7], untaxedCategory: 'exempt', exemptReason: 'Art. 132', taxShipping: true },
      ['19', '19, 7', 'exempt', 'Art. 132', true],
    ],
    [{ locale: 'de-DE', taxRate: 7.5, taxRates: [19, 7.5], untaxedCategory: 'outside' }, ['7,5', '19; 7,5', 'outside', '', false]],
  ];
  for (const [settings, want] of cases) {
    const s = business('b1', 'Acme', {}, settings).settings;
    for (const key of ['taxRates', 'untaxedCategory', 'exemptReason', 'taxShipping']) {
      if (!(key in settings)) assert.equal(Object.hasOwn(s, key), false, 'a business that never set ' + key + ' holds no key');
    }
    const out = String(settingsCardsHTML(s));
    assert.match(out, /<h2>Tax<\/h2>/);
    assert.deepEqual(ids.map((id) => control(out, id)), want, JSON.stringify(settings));
  }
  // The example of a list is written the way the locale's list is read.
  const de = String(settingsCardsHTML(business('b1', 'Acme', {}, { locale: 'de-DE' }).settings));
  assert.match(strip(de), /separate them like this: 19; 7/);
});

test('the preview line follows the business currency and locale', () => {
  const rows = [
    [{ currency: 'USD', locale: 'en-US' }, /^Preview: \$1,234\.50 · [A-Z][a-z]{2} \d{1,2}, \d{4}$/],
    [{ currency: 'EUR', locale: 'de-DE' }, /^Preview: 1\.234,50\s€ · \d{2}\.\d{2}\.\d{4}$/],
  ];
  for (const [settings, want] of rows) {
    use(storeOf([business('b1', 'Acme', {}, settings)]));
    assert.match(previewLine(), want, JSON.stringify(settings));
  }
});

test('the businesses card: counts, where each is kept, and the delete button only beside another business', () => {
  assert.doesNotMatch(String(businessesCardHTML()), /Delete/);
  const acme = business('b1', 'Acme', {
    invoices: [makeInvoice({ id: 'i' })],
    clients: [makeClient({ id: 'c' }), makeClient({ id: 'd' })],
  });
  const away = business('b2', '', {});
  const lost = business('b3', 'Lost', {});
  use(storeOf([acme, away, lost], {
    locations: {
      b2: { name: '', paths: { PC: '/x' }, kind: 'Dropbox', rel: 'Shops/Two' },
      b3: { name: 'Lost', paths: { PC: '/gone' } },
    },
  }));
  state.missingIds = new Set(['b3']);
  const text = strip(businessesCardHTML());
  assert.match(text, /The settings below are for Acme\./);
  assert.match(text, /Acme 1 invoice · 2 clients Main data folder Change where it's stored… Current/);
  assert.match(text, /Untitled business 0 invoices · 0 clients Dropbox › Shops\/Two Change where it's stored… Switch to/);
  assert.match(text, /Lost Folder not found on this computer \/gone Change where it's stored… Switch to/);
  assert.match(text, /Delete Acme…/);
  assert.match(String(businessesCardHTML()), /<span class="badge missing">\/gone<\/span>/);
});

test('the sync card tells a cloud-drive folder from a local one', () => {
  const rows = [
    [{ device: 'PC', folder: 'C:\\Users\\ann\\OneDrive\\Invoicing' }, 'Syncing with OneDrive', 'Change data folder…', false],
    [{ device: 'PC', folder: 'C:\\Users\\ann\\Documents\\Invoicing' }, 'Stored on this computer only', 'Set up cloud sync…', true],
    [{ device: 'This computer' }, 'Stored on this computer only', null, true],
  ];
  for (const [info, head, button, local] of rows) {
    state.syncInfo = info;
    const out = String(syncCardHTML());
    assert.ok(strip(out).includes(head), head);
    assert.equal(/class="sync-status local"/.test(out), local, info.folder);
    if (button) {
      assert.ok(out.includes(button), button);
      assert.ok(strip(out).includes('Data folder: ' + info.folder));
    } else {
      assert.doesNotMatch(out, /data-act="chooseFolder"|Data folder:/);
    }
  }
  use(storeOf([business('b1', 'Acme')], {}, { rev: 'r', savedAt: '2025-03-04T14:25:00.000Z', savedBy: 'OFFICE <PC>' }));
  state.syncInfo = { device: 'Laptop', folder: '/d' };
  const out = String(syncCardHTML());
  assert.match(strip(out), /This computer: Laptop · Last saved Mar 4, 2025, \d{1,2}:25 [AP]M on OFFICE <PC>/);
  assert.match(out, /on OFFICE &lt;PC&gt;/);
});

test('storeSummary', () => {
  const meta = { rev: 'r', savedAt: '2025-03-04T14:25:00.000Z', savedBy: 'OFFICE-PC' };
  const rows = [
    [storeOf([business('a', 'Acme', { invoices: [1, 2].map((i) => makeInvoice({ id: 'i' + i })), clients: [makeClient()] })], {}, meta),
      /^1 business \(Acme\) · 2 invoices · 1 client, last saved Mar 4, 2025, \d{1,2}:25 [AP]M on OFFICE-PC$/],
    [storeOf([business('a', ''), business('b', 'Beta', { invoices: [makeInvoice()] })]),
      /^2 businesses \(Untitled business, Beta\) · 1 invoice · 0 clients$/],
    // Memory holds a business kept in its own folder too: it stays there, so it counts there.
    [storeOf([business('a', 'Acme', { invoices: [makeInvoice()] }), business('b', 'Beta')], { locations: { g: { name: 'Gamma' }, b: { name: 'Beta' } } }),
      /^3 businesses \(Acme, Gamma, Beta\), 2 kept in their own folders$/],
    [storeOf([], { locations: { g: { name: '' }, h: { name: 'H' } } }),
      /^2 businesses \(Untitled business, H\), 2 kept in their own folders$/],
  ];
  for (const [s, want] of rows) assert.match(strip(storeSummary(s)), want);
  assert.match(String(storeSummary(storeOf([business('a', '<b>x</b>')]))), /\(&lt;b&gt;x&lt;\/b&gt;\)/);
});

test('folderData: only a readable data file counts as data', () => {
  // A file of the barest shape the host may hand back: reading it repairs the rest.
  const good = { version: 2, settings: { activeBusiness: 'a' }, businesses: [{ id: 'a' }] };
  const rows = [
    [{ exists: false }, null],
    [{ exists: true, data: '{not json' }, null],
    [{ exists: true }, null],
    [null, null],
  ];
  for (const [answer, want] of rows) assert.equal(folderData(answer), want, JSON.stringify(answer));
  const s = folderData({ exists: true, data: JSON.stringify(good) });
  assert.equal(s.businesses[0].id, 'a');
  assert.equal(s.businesses[0].settings.currency, 'USD', 'brought to the current shape');
});

test('combining a fresh install with a folder of two businesses keeps those two', () => {
  const fresh = storeOf([business('new', '')]);
  const there = storeOf([business('a', 'Acme'), business('b', 'Beta')], { activeBusiness: 'b' });
  const out = combineStores(fresh, there);
  assert.deepEqual(out.businesses.map((b) => b.id), ['a', 'b']);
  assert.equal(out.settings.activeBusiness, 'a', 'the fresh business is gone: the first of the result is worked on');
  assert.deepEqual(out.settings.order, ['a', 'b']);
});

test('combining keeps every record of both sides and this computer wins a field both hold', () => {
  const mine = storeOf([
    business('a', 'Acme (mine)', { clients: [makeClient()], invoices: [makeInvoice({ number: 'M-1' })] }, { currency: 'EUR' }),
    business('m', 'Mine only'),
  ], { activeBusiness: 'm' });
  const theirs = storeOf([
    business('a', 'Acme', {
      clients: [makeClient({ id: 'c2', name: 'Initech' })],
      invoices: [makeInvoice({ number: 'T-1' }), makeInvoice({ id: 'i2', number: 'T-2' })],
    }),
    business('t', 'Theirs only'),
  ]);
  const before = JSON.stringify(theirs);
  const out = combineStores(mine, theirs);
  assert.equal(JSON.stringify(theirs), before, 'inputs are left alone');
  assert.deepEqual(out.businesses.map((b) => b.id), ['a', 'm', 't']);
  const a = out.businesses[0];
  assert.equal(a.settings.business.name, 'Acme (mine)');
  assert.equal(a.settings.currency, 'EUR');
  assert.deepEqual(a.clients.map((c) => c.id), ['c1', 'c2']);
  assert.deepEqual(a.invoices.map((d) => [d.id, d.number]), [['i1', 'M-1'], ['i2', 'T-2']]);
  assert.equal(out.settings.activeBusiness, 'm');
});

test('combining drops blank businesses only when something else is left, never one kept in a folder', () => {
  const rows = [
    // [mine, theirs, ids kept]
    [[business('x', '')], [business('y', '')], ['x', 'y']],
    [[business('x', '', { items: [makeItem()] })], [business('y', '')], ['x']],
    [[business('x', '', { credits: [makeCredit()] })], [business('y', 'Named')], ['x', 'y']],
  ];
  for (const [m, t, want] of rows) {
    assert.deepEqual(combineStores(storeOf(m), storeOf(t)).businesses.map((b) => b.id), want);
  }
  const away = business('f', '');
  const out = combineStores(storeOf([business('x', 'X'), away], { locations: { f: { name: '', paths: { PC: '/f' } } } }), storeOf([business('y', '')]));
  assert.deepEqual(out.businesses.map((b) => b.id), ['x', 'f']);
  assert.ok(isBlank(away));
  assert.deepEqual(Object.keys(normalizeStore(out).settings.locations), ['f']);
});
