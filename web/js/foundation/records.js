// The fields of every record the data file holds, one table per kind: the business and its
// settings, clients, saved items, the three kinds of document, their lines and payments. New
// records, the repair of a business (schema.js), the editor's save, the conversion of an
// estimate and the test factories all read their fields from here, so a field added to a table
// reaches each of them.
//
// A field is { name, kind, def, edited, carry, later }:
//   name    its key in the file
//   kind    what it holds: id, ref (another record's id), text, number, money, date, time (an
//           ISO timestamp), flag, choice, list, record
//   def     the value of a new record, or a function (record so far, business settings) giving
//           it; a function sees the fields before it, so a due date can follow the date
//   edited  the document editor writes it: an existing document takes it from the working copy
//   carry   how a converted estimate hands it to its invoice: 'copy' (whatever it holds), 'list'
//           (a copy of a list, else an empty one) or 'ifSet' (only when it holds something)
//   later   not part of a new record: an action or the repair adds it afterwards, or a key
//           added to the format after files were written, which a record holds only once it is
//           set (absent reads as `def`), so files written before keep their bytes
//
// Order is part of the file format: saves and the sync compare serialised JSON text, so a
// table lists its fields in the order a new record stores them, and a record built here has
// exactly those keys in that order. Fields marked `later` follow in the order they get set.
import { uid, num, today, addDays, addPeriod } from './util.js';

function field(name, kind, def, flags = {}) {
  return Object.freeze({ name, kind, def, ...flags });
}

const now = () => new Date().toISOString();

// ---- the business ----

const DETAILS = [
  field('name', 'text', ''),
  field('email', 'text', ''),
  field('phone', 'text', ''),
  field('address', 'text', ''),
  field('website', 'text', ''),
  field('taxId', 'text', ''),
  // For electronic invoices, which need the parts of an address, not one text: the free-text
  // address above stays what documents print. `country` is a two-letter ISO code.
  field('street', 'text', '', { later: true }),
  field('postcode', 'text', '', { later: true }),
  field('city', 'text', '', { later: true }),
  field('country', 'text', '', { later: true }),
  field('vatId', 'text', '', { later: true }),
  field('contactName', 'text', '', { later: true }),
  // Where electronic invoices reach the business: an id and the code of its scheme (0204 a
  // routing id of a German public body, 9930 a German VAT number, 0208 a Belgian enterprise
  // number, 0088 a GLN, EM an e-mail address).
  field('endpointId', 'text', '', { later: true }),
  field('endpointScheme', 'text', '', { later: true }),
];

const SETTINGS = [
  field('business', 'record', () => newRecord('details')),
  field('logo', 'text', ''),
  field('signature', 'text', ''),
  field('accentColor', 'text', '#2f6fed'),
  field('currency', 'text', 'USD'),
  field('locale', 'text', 'en-US'),
  field('taxLabel', 'text', 'Tax'),
  field('taxRate', 'number', 0),
  // The rates the business uses, offered for each line; any rate can still be typed.
  field('taxRates', 'list', () => [], { later: true }),
  // What an untaxed line is, unless it says otherwise: 'zero' (zero-rated), 'exempt' (with
  // `exemptReason` printed) or 'outside' (outside the scope of tax).
  field('untaxedCategory', 'choice', 'zero', { later: true }),
  field('exemptReason', 'text', '', { later: true }),
  // Shipping taxed at the document's rate; untaxed unless the business says so.
  field('taxShipping', 'flag', false, { later: true }),
  field('paymentTerms', 'number', 14),
  field('invoicePrefix', 'text', 'INV-'),
  field('nextInvoiceNumber', 'number', 1),
  field('estimatePrefix', 'text', 'EST-'),
  field('nextEstimateNumber', 'number', 1),
  field('estimateLabel', 'text', 'Estimate'),
  field('estimateValidDays', 'number', 30),
  field('creditPrefix', 'text', 'CN-'),
  field('nextCreditNumber', 'number', 1),
  field('numberDigits', 'number', 4),
  field('defaultNotes', 'text', 'Thank you for your business!'),
  field('defaultTerms', 'text', ''),
  field('paymentInstructions', 'text', ''),
  // The account customers pay into, for the payment QR code and electronic invoices.
  field('iban', 'text', '', { later: true }),
  field('bic', 'text', '', { later: true }),
  // The payment QR code on invoices: on unless switched off once an IBAN is set; its reference
  // the invoice number as text ('text') or a structured creditor reference ('rf'); on
  // statements only when asked for.
  field('paymentQr', 'flag', true, { later: true }),
  field('paymentReference', 'choice', 'text', { later: true }),
  field('statementQr', 'flag', false, { later: true }),
  // The format electronic invoices were last downloaded in (an id of the e-invoice FORMATS),
  // offered first the next time.
  field('einvoiceFormat', 'choice', '', { later: true }),
  field('emailSubject', 'text', '{doctype} {number} from {business}'),
  field(
    'emailBody',
    'text',
    'Hi {client},\n\nPlease find attached {doctype} {number} for {total}, due {due}.\n\nThank you,\n{business}',
  ),
  field('reminderSubject', 'text', 'Reminder: {doctype} {number} is overdue'),
  field('statementSubject', 'text', 'Statement of account from {business}'),
  field(
    'statementBody',
    'text',
    'Hi {client},\n\nPlease find attached your statement for {period}.\n\nAccount status: {status}\nBalance due: {balance}\n{outstanding}\nThank you,\n{business}',
  ),
  field(
    'reminderBody',
    'text',
    'Hi {client},\n\nThis is a friendly reminder that {doctype} {number} for {balance} was due on {due}. Please let me know if you have any questions.\n\nThank you,\n{business}',
  ),
];

// Credit notes came after the other lists: a new business has none until the repair of a
// business adds the list, and files written since hold it last.
const BUSINESS = [
  field('id', 'id', uid),
  field('settings', 'record', () => newRecord('settings')),
  field('clients', 'list', () => []),
  field('items', 'list', () => []),
  field('invoices', 'list', () => []),
  field('estimates', 'list', () => []),
  field('credits', 'list', () => [], { later: true }),
];

// ---- what a business lists ----

// The order the client form writes them in, the tax id before the address.
const CLIENT = [
  field('id', 'id', uid),
  field('name', 'text', ''),
  field('contact', 'text', ''),
  field('email', 'text', ''),
  field('phone', 'text', ''),
  field('taxId', 'text', ''),
  field('address', 'text', ''),
  field('notes', 'text', ''),
  field('createdAt', 'time', now),
  // A business customer in another EU country: its documents carry no tax, the customer
  // accounts for it (reverse charge), and its VAT number (taxId) is printed.
  field('reverseCharge', 'flag', false, { later: true }),
  // For electronic invoices: the address in parts (the text above stays what is printed), the
  // client's electronic address and its scheme, and the reference its documents carry unless
  // they give their own (the routing id of a German public buyer).
  field('street', 'text', '', { later: true }),
  field('postcode', 'text', '', { later: true }),
  field('city', 'text', '', { later: true }),
  field('country', 'text', '', { later: true }),
  field('endpointId', 'text', '', { later: true }),
  field('endpointScheme', 'text', '', { later: true }),
  field('buyerReference', 'text', '', { later: true }),
];

// Only false means not taxable: an item stored without the flag is taxable.
const ITEM = [
  field('id', 'id', uid),
  field('name', 'text', ''),
  field('description', 'text', ''),
  field('rate', 'money', 0),
  field('unit', 'text', ''),
  field('taxable', 'flag', true),
  // Passed to the line the item fills: a rate of its own (null takes the document's) and, when
  // not taxable, the category ('' takes the business's).
  field('taxRate', 'number', null, { later: true }),
  field('taxCategory', 'choice', '', { later: true }),
  // The unit as electronic invoices name it (UN/ECE Recommendation 20: HUR an hour, DAY a day,
  // C62 a piece); absent, it is read from `unit` where that is clear.
  field('unitCode', 'text', '', { later: true }),
];

const LINE = [
  field('id', 'id', uid),
  field('name', 'text', ''),
  field('description', 'text', ''),
  field('qty', 'number', 1),
  field('rate', 'money', 0),
  field('taxable', 'flag', true),
  // The line's own tax rate, or null for the document's; the category of an untaxed line
  // ('zero', 'exempt', 'outside'), or '' for the business's.
  field('taxRate', 'number', null, { later: true }),
  field('taxCategory', 'choice', '', { later: true }),
  // The unit of the quantity, from the item that filled the line: its text and its code.
  field('unit', 'text', '', { later: true }),
  field('unitCode', 'text', '', { later: true }),
];

// A payment received, or, with `creditId`, credit applied from a credit note.
const PAYMENT = [
  field('id', 'id', uid),
  field('date', 'date', () => today()),
  field('amount', 'money', 0),
  field('method', 'text', 'Bank transfer'),
  field('note', 'text', ''),
  field('creditId', 'ref', '', { later: true }),
];

// ---- documents ----

const keptText = (key) => (d, s) => (d.type === 'credit' ? '' : String((s && s[key]) || ''));

// What every kind of document carries, before its own fields.
const COMMON = [
  field('id', 'id', uid),
  field('type', 'choice', ''),
  field('number', 'text', '', { edited: true }),
  field('clientId', 'ref', '', { edited: true, carry: 'copy' }),
  field('date', 'date', () => today(), { edited: true }),
  field('items', 'list', () => [newRecord('line')], { edited: true, carry: 'list' }),
  field('discountType', 'choice', '%', { edited: true, carry: 'copy' }),
  field('discountValue', 'number', 0, { edited: true, carry: 'copy' }),
  field('taxRate', 'number', (d, s) => num(s && s.taxRate), { edited: true, carry: 'copy' }),
  field('shipping', 'money', 0, { edited: true, carry: 'copy' }),
  field('notes', 'text', keptText('defaultNotes'), { edited: true, carry: 'copy' }),
  field('terms', 'text', keptText('defaultTerms'), { edited: true, carry: 'copy' }),
  // The customer's own reference for the purchase (an order number, a routing id of a public
  // body), which electronic invoices must carry. Documents written before it hold none.
  field('buyerReference', 'text', '', { edited: true, carry: 'ifSet' }),
  // For a reverse-charge client: no line is taxed and the document says why.
  field('reverseCharge', 'flag', false, { edited: true, carry: 'copy', later: true }),
  field('taxShipping', 'flag', false, { edited: true, carry: 'copy', later: true }),
  field('createdAt', 'time', now),
];

// Set when the document is stored: the client's details as they were, kept for when the
// client is deleted, and the time of the last save.
const STORED = [
  field('client', 'record', null, { later: true, carry: 'ifSet' }),
  field('updatedAt', 'time', null, { later: true }),
];

const INVOICE = [
  ...COMMON,
  field('termsDays', 'number', (d, s) => num(s && s.paymentTerms), { edited: true }),
  field('dueDate', 'date', (d) => addDays(d.date, d.termsDays), { edited: true }),
  field('sent', 'flag', false),
  field('payments', 'list', () => []),
  field('recurring', 'record', (d) => repeatFrom(d.date), { edited: true }),
  ...STORED,
  field('sentAt', 'date', null, { later: true }),
  field('fromEstimate', 'ref', null, { later: true }),
  field('recurringFrom', 'ref', null, { later: true }),
];

const CREDIT = [...COMMON, field('invoiceId', 'ref', '', { edited: true }), ...STORED];

const ESTIMATE = [
  ...COMMON,
  field('validUntil', 'date', (d, s) => validFrom(d.date, s), { edited: true }),
  field('status', 'choice', 'draft'),
  ...STORED,
  // The invoice the estimate was converted to.
  field('invoiceId', 'ref', null, { later: true }),
];

// The repeat block of an invoice that does not repeat (yet): monthly from its date.
export function repeatFrom(date) {
  return { enabled: false, freq: 'monthly', nextDate: addPeriod(date, 'monthly'), endDate: '' };
}

// An estimate dated `date` is valid this long; a business that never set it gets 30 days.
export function validFrom(date, settings) {
  return addDays(date, num(settings && settings.estimateValidDays) || 30);
}

export const TABLES = Object.freeze({
  business: BUSINESS,
  settings: SETTINGS,
  details: DETAILS,
  client: CLIENT,
  item: ITEM,
  invoice: INVOICE,
  estimate: ESTIMATE,
  credit: CREDIT,
  line: LINE,
  payment: PAYMENT,
});

export const DOC_KINDS = Object.freeze(['invoice', 'estimate', 'credit']);

function tableOf(kind) {
  if (!Object.hasOwn(TABLES, kind)) throw new Error('No record kind ' + kind);
  return TABLES[kind];
}

// The fields of a kind, `later` ones included, in key order.
export function fieldsOf(kind) {
  return tableOf(kind);
}

// Sets a key as an own data property, so a value keyed "__proto__" stays data.
function put(obj, key, value) {
  Object.defineProperty(obj, key, { value, writable: true, enumerable: true, configurable: true });
}

// A new record of `kind`: every field that is not `later`, in key order, at its default, then
// `values` over them. A value for a known field takes that field's place; other values follow
// in their own order. `settings` are the business's, which some document defaults follow.
export function newRecord(kind, values = {}, settings = {}) {
  const rec = {};
  // A given value is set in the field's turn, so defaults worked out from it (a due date from
  // the date) see it.
  for (const f of tableOf(kind)) {
    if (f.later) continue;
    if (Object.hasOwn(values, f.name)) put(rec, f.name, values[f.name]);
    else if (f.name === 'type' && DOC_KINDS.includes(kind)) put(rec, 'type', kind);
    else put(rec, f.name, typeof f.def === 'function' ? f.def(rec, settings) : f.def);
  }
  for (const k of Object.keys(values)) if (!Object.hasOwn(rec, k)) put(rec, k, values[k]);
  return rec;
}

// The fields the editor writes on a document of the kind, in key order. Everything else on a
// stored document belongs to other screens (payments, the sent mark) and stays as stored.
export function editorKeeps(docKind) {
  return tableOf(docKind)
    .filter((f) => f.edited)
    .map((f) => f.name);
}

// Gives the invoice made from an estimate what the estimate carries over. Values are copied,
// so the two records share nothing. A `later` field the estimate does not hold is not held by
// the invoice either (not even one a new invoice would get), so the invoice is figured as the
// estimate was.
export function carryOver(est, inv) {
  for (const f of ESTIMATE) {
    const v = est[f.name];
    if (f.carry === 'copy' && f.later && !Object.hasOwn(est, f.name)) delete inv[f.name];
    else if (f.carry === 'copy') inv[f.name] = copyOf(v);
    else if (f.carry === 'list') inv[f.name] = Array.isArray(v) ? copyOf(v) : [];
    else if (f.carry === 'ifSet' && v) inv[f.name] = copyOf(v);
  }
  return inv;
}

function copyOf(v) {
  return v !== null && typeof v === 'object' ? JSON.parse(JSON.stringify(v)) : v;
}

// The names of the business's record lists; the repair gives a business any it lacks.
export function businessLists() {
  return BUSINESS.filter((f) => f.kind === 'list').map((f) => f.name);
}
