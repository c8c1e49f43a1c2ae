// Data file shapes: the defaults of a new business, and the repair of old, partial and odd
// files. Saves compare serialised text, so key order is checked wherever it is fixed.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { defaultDb, normalize, normalizeStore } from '../js/foundation/schema.js';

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
