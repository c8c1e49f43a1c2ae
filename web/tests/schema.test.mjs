// Data file shapes: the defaults of a new business, and the repair of old, partial and odd
// files. Saves compare serialised text, so key order is checked wherever it is fixed.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import {
  defaultDb, normalize, normalizeStore, fileVersion, migrate, MIGRATIONS, FORMAT, NewerFileError,
} from '../js/foundation/schema.js';
import { splitStore, withMeta } from '../js/foundation/store.js';

// Written out from the data file's settings table, not from the code.
const DEFAULT_SETTINGS_JSON =
  '{"business":{"name":"","email":"","phone":"","address":"","website":"","taxId":""},' +
  '"logo":"","signature":"","accentColor":"#2f6fed","currency":"USD","locale":"en-US",' +
  '"taxLabel":"Tax","taxRate":0,"paymentTerms":14,"invoicePrefix":"INV-","nextInvoiceNumber":1,' +
  '"estimatePrefix":"EST-","nextEstimateNumber":1,"estimateLabel":"Estimate","estimateValidDays":30,' +
  '"creditPrefix":"CN-","nextCreditNumber":1,"numberDigits":4,' +
  '"defaultNotes":"Thank you for your business!","defaultTerms":"","paymentInstructions":"",' +
  '"emailSubject":"{doctype} {number} from {business}",' +
  '"emailBody":"Hi {client},\\n\\nPlease find attached {doctype} {number} for {total}, due {due}.\\n\\nThank you,\\n{business}",' +
  '"reminderSubject":"Reminder: {doctype} {number} is overdue",' +
  '"statementSubject":"Statement of account from {business}",' +
  '"statementBody":"Hi {client},\\n\\nPlease find attached your statement for {period}.\\n\\nAccount status: {status}\\nBalance due: {balance}\\n{outstanding}\\nThank you,\\n{business}",' +
  '"reminderBody":"Hi {client},\\n\\nThis is a friendly reminder that {doctype} {number} for {balance} was due on {due}. Please let me know if you have any questions.\\n\\nThank you,\\n{business}"}';

const DEFAULT_SETTINGS_KEYS = Object.keys(JSON.parse(DEFAULT_SETTINGS_JSON));

const OLD_STATEMENT_BODY =
  'Hi {client},\n\nPlease find attached your statement for {period}. The balance due is {balance}.\n\nThank you,\n{business}';

// A record's serialised text with its id replaced in place, so order is still compared.
function withId(rec, id) {
  const copy = JSON.parse(JSON.stringify(rec));
  copy.id = id;
  return JSON.stringify(copy);
}

test('defaultDb holds every default setting in the stored key order, and no credits', () => {
  const db = defaultDb();
  assert.match(db.id, /^[0-9a-z]+$/);
  assert.equal(
    withId(db, 'ID'),
    `{"id":"ID","settings":${DEFAULT_SETTINGS_JSON},"clients":[],"items":[],"invoices":[],"estimates":[]}`,
  );
  assert.notEqual(defaultDb().id, db.id);
  assert.notEqual(defaultDb().settings, db.settings, 'each business gets its own settings object');
});

test('normalize of nothing gives a new business with credits', () => {
  for (const raw of [undefined, null, 5, 'text', []]) {
    const db = normalize(raw);
    assert.equal(
      withId(db, 'ID'),
      `{"id":"ID","settings":${DEFAULT_SETTINGS_JSON},"clients":[],"items":[],"invoices":[],"estimates":[],"credits":[]}`,
      `normalize(${JSON.stringify(raw)})`,
    );
  }
});

test('normalize keeps stored values, falsy ones included, and fills only absent keys', () => {
  const raw = {
    id: 'b1',
    settings: {
      taxRate: 0, currency: '', logo: '', paymentTerms: null, accentColor: false,
      business: { name: 'Acme', address: '' },
    },
    clients: [{ id: 'c1' }],
  };
  const db = normalize(raw);
  assert.equal(db, raw, 'the same record comes back');
  const s = db.settings;
  assert.deepEqual(
    [s.taxRate, s.currency, s.logo, s.paymentTerms, s.accentColor],
    [0, '', '', null, false],
  );
  assert.equal(s.locale, 'en-US');
  assert.equal(s.nextInvoiceNumber, 1);
  assert.deepEqual(Object.keys(s), DEFAULT_SETTINGS_KEYS);
  assert.equal(
    JSON.stringify(s.business),
    '{"name":"Acme","email":"","phone":"","address":"","website":"","taxId":""}',
  );
  assert.deepEqual(db.clients, [{ id: 'c1' }]);
  assert.deepEqual(Object.keys(db), ['id', 'settings', 'clients', 'items', 'invoices', 'estimates', 'credits']);
});

test('normalize carries unknown keys along after the known ones', () => {
  const db = normalize({
    id: 'b1',
    extra: { keep: true },
    settings: { zeta: 1, currency: 'EUR', alpha: 'two', business: { fax: '123', name: 'A' } },
    invoices: [],
  });
  assert.deepEqual(Object.keys(db.settings), [...DEFAULT_SETTINGS_KEYS, 'zeta', 'alpha']);
  assert.equal(db.settings.zeta, 1);
  assert.equal(db.settings.currency, 'EUR');
  assert.deepEqual(Object.keys(db.settings.business), ['name', 'email', 'phone', 'address', 'website', 'taxId', 'fax']);
  assert.deepEqual(Object.keys(db), ['id', 'extra', 'settings', 'invoices', 'clients', 'items', 'estimates', 'credits']);
  assert.deepEqual(db.extra, { keep: true });
});

test('a stored key named __proto__ is carried as data, not made the prototype', () => {
  const db = normalize(JSON.parse('{"id":"b1","settings":{"__proto__":{"polluted":1}}}'));
  assert.equal(Object.getPrototypeOf(db.settings), Object.prototype);
  assert.equal(db.settings.polluted, undefined);
  assert.match(JSON.stringify(db.settings), /,"__proto__":\{"polluted":1\}\}$/);
});

test('normalize fills false lists but does not repair lists of the wrong type', () => {
  const db = normalize({ id: 'b1', settings: {}, clients: null, items: 0, invoices: { a: 1 }, estimates: '' });
  assert.deepEqual([db.clients, db.items, db.estimates, db.credits], [[], [], [], []]);
  assert.deepEqual(db.invoices, { a: 1 });
});

test('normalize gives a record without an id a new one and drops its version', () => {
  for (const id of [undefined, '']) {
    const db = normalize({ id, version: 1, settings: {} });
    assert.match(db.id, /^[0-9a-z]{8,}$/);
    assert.equal('version' in db, false);
  }
});

test('normalize repairs business details that are missing or not an object', () => {
  for (const settings of [undefined, null, 'oops', { business: null }, { business: 'Acme' }]) {
    const db = normalize({ id: 'b1', settings });
    assert.equal(db.settings.business.name, '', JSON.stringify(settings));
    assert.deepEqual(Object.keys(db.settings).slice(0, 2), ['business', 'logo']);
  }
});

test('only the untouched earlier statement message is upgraded', () => {
  const current = JSON.parse(DEFAULT_SETTINGS_JSON).statementBody;
  const cases = [
    [OLD_STATEMENT_BODY, current],
    [OLD_STATEMENT_BODY.replace('due is', 'due is:'), OLD_STATEMENT_BODY.replace('due is', 'due is:')],
    [OLD_STATEMENT_BODY + ' ', OLD_STATEMENT_BODY + ' '],
    ['', ''],
  ];
  for (const [stored, want] of cases) {
    assert.equal(normalize({ id: 'b', settings: { statementBody: stored } }).settings.statementBody, want);
  }
});

test('a version-1 file becomes a store holding its one business', () => {
  const inv = (n) => ({ id: 'i' + n, type: 'invoice', number: 'INV-000' + n, items: [] });
  for (const id of ['old1', undefined]) {
    const file = {
      version: 1,
      settings: { business: { name: 'Old Shop' }, currency: 'GBP' },
      clients: [],
      items: [],
      invoices: [inv(1), inv(2)],
      estimates: [],
    };
    if (id) file.id = id;
    const store = normalizeStore(file);
    assert.deepEqual(Object.keys(store), ['version', 'settings', 'businesses']);
    assert.equal(store.version, 2);
    assert.equal(store.businesses.length, 1);
    const db = store.businesses[0];
    assert.equal(db, file, 'the business is the old top-level record itself');
    if (id) assert.equal(db.id, id);
    else assert.match(db.id, /^[0-9a-z]+$/);
    assert.equal('version' in db, false);
    assert.equal(db.settings.business.name, 'Old Shop');
    assert.equal(db.settings.currency, 'GBP');
    assert.equal(db.settings.paymentTerms, 14);
    assert.deepEqual(db.invoices.map((d) => d.id), ['i1', 'i2']);
    assert.deepEqual(db.credits, []);
    assert.deepEqual(store.settings, { activeBusiness: db.id });
  }
});

test('no file gives a store with one new business', () => {
  const store = normalizeStore(null);
  assert.equal(store.version, 2);
  assert.equal(store.businesses.length, 1);
  const db = store.businesses[0];
  assert.equal(
    withId(db, 'ID'),
    `{"id":"ID","settings":${DEFAULT_SETTINGS_JSON},"clients":[],"items":[],"invoices":[],"estimates":[],"credits":[]}`,
  );
  assert.deepEqual(store.settings, { activeBusiness: db.id });
});

test('an empty store gains a business only when no business lives in a folder', () => {
  const plain = normalizeStore({ version: 2, settings: {}, businesses: [] });
  assert.equal(plain.businesses.length, 1);
  assert.equal(plain.settings.activeBusiness, plain.businesses[0].id);

  const emptyLocations = normalizeStore({ version: 2, settings: { locations: {} }, businesses: [] });
  assert.equal(emptyLocations.businesses.length, 1);

  const located = {
    version: 2,
    settings: { activeBusiness: 'far', locations: { far: { name: 'Far', paths: { pc: '/x' } } } },
    businesses: [],
  };
  const store = normalizeStore(located);
  assert.equal(store, located);
  assert.deepEqual(store.businesses, []);
  assert.equal(store.settings.activeBusiness, 'far');
});

test('normalizeStore repairs the active business only when it names no business', () => {
  const store = (active) =>
    normalizeStore({ version: 2, settings: { activeBusiness: active }, businesses: [{ id: 'a' }, { id: 'b' }] });
  assert.equal(store('b').settings.activeBusiness, 'b');
  assert.equal(store('gone').settings.activeBusiness, 'a');
  assert.equal(store(undefined).settings.activeBusiness, 'a');
});

test('normalizeStore works on a version-2 content in place and keeps its other keys', () => {
  const raw = {
    version: 2,
    settings: { activeBusiness: 'b', order: ['b', 'a'], custom: 'kept' },
    businesses: [{ id: 'a' }, null, { id: 'b', settings: { currency: 'EUR' } }],
    meta: { rev: 'r1', savedAt: '2024-01-01T00:00:00.000Z', savedBy: 'PC' },
  };
  const store = normalizeStore(raw);
  assert.equal(store, raw);
  assert.equal(store.version, 2);
  assert.deepEqual(store.settings, { activeBusiness: 'b', order: ['b', 'a'], custom: 'kept' });
  assert.deepEqual(store.meta, { rev: 'r1', savedAt: '2024-01-01T00:00:00.000Z', savedBy: 'PC' });
  assert.equal(store.businesses.length, 3);
  assert.equal(store.businesses[0].id, 'a');
  assert.match(store.businesses[1].id, /^[0-9a-z]+$/, 'a null element becomes a new business');
  assert.equal(store.businesses[2].settings.currency, 'EUR');
  for (const b of store.businesses) assert.deepEqual(b.credits, []);
});

test('normalizeStore gives settings that are missing or no object an empty object', () => {
  for (const settings of [undefined, null, 'x', 7]) {
    const raw = { businesses: [{ id: 'a' }] };
    if (settings !== undefined) raw.settings = settings;
    const store = normalizeStore(raw);
    assert.deepEqual(store.settings, { activeBusiness: 'a' });
  }
});

// ---- versions ----

// Data files as pages of each version stored them, one per version (v1-db.json, ...).
const stored = (version) => fs.readFileSync(new URL(`./fixtures/v${version}-db.json`, import.meta.url), 'utf8');

// The text the page writes for the main data file of a store, with the given meta.
const savedText = (store, meta) => withMeta(JSON.stringify(splitStore(store)[0].content), meta);

const LIST_KEYS = ['clients', 'items', 'invoices', 'estimates', 'credits'];

// The businesses of a file of any version, by id.
function businessesOf(file) {
  const list = Array.isArray(file.businesses) ? file.businesses : [file];
  return new Map(list.map((b) => [b.id, b]));
}

test('a stored file of each earlier version migrates step by step, saves, and opens again unchanged', () => {
  for (let v = 1; v < FORMAT; v++) {
    const text = stored(v);
    let file = JSON.parse(text);
    assert.equal(fileVersion(file), v, `v${v} fixture`);
    for (let step = v; step < FORMAT; step++) {
      file = MIGRATIONS[step](file);
      assert.equal(fileVersion(file), step + 1, `v${v} after step ${step}`);
    }

    const store = normalizeStore(JSON.parse(text));
    const meta = { rev: 'r1', savedAt: '2024-06-01T00:00:00.000Z', savedBy: 'PC' };
    const saved = savedText(store, meta);
    const again = JSON.parse(saved);
    assert.equal(fileVersion(again), FORMAT);
    assert.equal(savedText(normalizeStore(again), meta), saved, `v${v}: a saved file needs no more repair`);

    // The records themselves travel as stored, byte for byte.
    const before = businessesOf(JSON.parse(text));
    for (const [id, b] of businessesOf(again)) {
      for (const k of LIST_KEYS) {
        if (before.get(id)[k] !== undefined) assert.equal(JSON.stringify(b[k]), JSON.stringify(before.get(id)[k]), `v${v} ${k}`);
      }
    }
  }
});

test('the version-1 step keeps the business and its id; the repair fills what that version lacked', () => {
  const store = normalizeStore(JSON.parse(stored(1)));
  assert.deepEqual(Object.keys(store), ['version', 'settings', 'businesses']);
  assert.deepEqual(store.settings, { activeBusiness: 'lx3k9a0bq7' });
  const [b] = store.businesses;
  assert.deepEqual(Object.keys(b), ['id', 'settings', 'clients', 'items', 'invoices', 'estimates', 'credits']);
  assert.deepEqual(b.credits, []);
  assert.deepEqual(Object.keys(b.settings), DEFAULT_SETTINGS_KEYS);
  assert.deepEqual(
    [b.settings.currency, b.settings.taxLabel, b.settings.creditPrefix, b.settings.business.website],
    ['GBP', 'VAT', 'CN-', ''],
  );
  assert.equal(b.settings.statementBody, JSON.parse(DEFAULT_SETTINGS_JSON).statementBody);
});

test('a current file opened and saved with no edit keeps its bytes, keys no page knows included', () => {
  const text = stored(FORMAT);
  const file = JSON.parse(text);
  assert.match(text, /"taxCode":"S"/);
  assert.match(text, /"eInvoice":\{/);
  assert.equal(savedText(normalizeStore(file), file.meta), text);
});

test('the version of a file: a newer number whatever the shape, else store or single business', () => {
  const cases = [
    [null, 1],
    [{}, 1],
    [{ version: 1, settings: {} }, 1],
    [{ version: 2, settings: {} }, 1],
    [{ businesses: [] }, 2],
    [{ version: 2, businesses: [] }, 2],
    [{ version: '3', businesses: [] }, 2],
    [{ version: 3, businesses: [] }, 3],
    [{ version: 3, settings: {} }, 3],
    [{ version: 2.5, businesses: [] }, 2.5],
  ];
  for (const [raw, want] of cases) assert.equal(fileVersion(raw), want, JSON.stringify(raw));
});

test('a file from a newer version is refused and left as it was', () => {
  const folderFile = { version: 3, settings: { activeBusiness: 'n7b1', businessFolder: true }, businesses: [{ id: 'n7b1' }] };
  const oneBusiness = { version: 4, id: 'n7b1', settings: {}, invoices: [] };
  for (const text of [stored(3), JSON.stringify(folderFile), JSON.stringify(oneBusiness)]) {
    const raw = JSON.parse(text);
    assert.throws(() => normalizeStore(raw), (err) => err instanceof NewerFileError && /newer version/.test(err.message));
    assert.throws(() => migrate(raw), NewerFileError);
    assert.equal(JSON.stringify(raw), text, 'nothing was changed in it');
  }
});

test('a folder whose data file is from a newer version is not taken for an empty folder', async () => {
  const { folderData } = await import('../js/foundation/folders.js');
  const { folderVerdict } = await import('../js/foundation/bizfolders.js');
  const there = folderData({ exists: true, data: stored(3) });
  assert.equal(JSON.stringify(there), stored(3), 'read, not repaired');
  assert.equal(folderVerdict(there, 'mine'), 'newer', 'refused whatever it holds');
  assert.equal(folderData({ exists: true, data: '{not json' }), null);
});
