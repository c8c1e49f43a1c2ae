// The shape of data files: a new business with every default setting (defaultDb), the repair
// of one business record to the current shape (normalize) and of any file's content, old or
// new, to a version-2 store (normalizeStore).
//
// Key order is part of the format: saves and the sync compare serialised JSON text, so the
// defaults below are listed in their stored order and unknown keys are kept after them.
import { uid, isRecord } from './util.js';

const BUSINESS_DETAILS = ['name', 'email', 'phone', 'address', 'website', 'taxId'];

const LISTS = ['clients', 'items', 'invoices', 'estimates', 'credits'];

// The statement message shipped before the account status and outstanding documents were
// added to it. A user who never edited it gets the current one.
const OLD_STATEMENT_BODY =
  'Hi {client},\n\nPlease find attached your statement for {period}. The balance due is {balance}.\n\nThank you,\n{business}';

function defaultSettings() {
  const business = {};
  for (const k of BUSINESS_DETAILS) business[k] = '';
  return {
    business,
    logo: '',
    signature: '',
    accentColor: '#2f6fed',
    currency: 'USD',
    locale: 'en-US',
    taxLabel: 'Tax',
    taxRate: 0,
    paymentTerms: 14,
    invoicePrefix: 'INV-',
    nextInvoiceNumber: 1,
    estimatePrefix: 'EST-',
    nextEstimateNumber: 1,
    estimateLabel: 'Estimate',
    estimateValidDays: 30,
    creditPrefix: 'CN-',
    nextCreditNumber: 1,
    numberDigits: 4,
    defaultNotes: 'Thank you for your business!',
    defaultTerms: '',
    paymentInstructions: '',
    emailSubject: '{doctype} {number} from {business}',
    emailBody:
      'Hi {client},\n\nPlease find attached {doctype} {number} for {total}, due {due}.\n\nThank you,\n{business}',
    reminderSubject: 'Reminder: {doctype} {number} is overdue',
    statementSubject: 'Statement of account from {business}',
    statementBody:
      'Hi {client},\n\nPlease find attached your statement for {period}.\n\nAccount status: {status}\nBalance due: {balance}\n{outstanding}\nThank you,\n{business}',
    reminderBody:
      'Hi {client},\n\nThis is a friendly reminder that {doctype} {number} for {balance} was due on {due}. Please let me know if you have any questions.\n\nThank you,\n{business}',
  };
}

export function defaultDb() {
  return { id: uid(), settings: defaultSettings(), clients: [], items: [], invoices: [], estimates: [] };
}

// Sets a key as an own data property. A parsed file may hold a key named "__proto__", which
// plain assignment would turn into a prototype change instead of a carried-along key.
function put(obj, key, value) {
  Object.defineProperty(obj, key, { value, writable: true, enumerable: true, configurable: true });
}

// Defaults first in their order, then the stored keys: a stored key wins whatever its value
// ("", 0, false and null alike), and keys the defaults do not know follow in stored order.
function overlay(defaults, stored) {
  const out = defaults;
  if (isRecord(stored)) for (const k of Object.keys(stored)) put(out, k, stored[k]);
  return out;
}

export function normalize(raw) {
  // Anything but a record (nothing, null, a stray number) cannot hold a business.
  const rec = isRecord(raw) ? raw : defaultDb();
  const fresh = defaultDb();
  if (!rec.id) rec.id = fresh.id;
  delete rec.version;

  const settings = overlay(fresh.settings, rec.settings);
  const details = {};
  for (const k of BUSINESS_DETAILS) details[k] = '';
  settings.business = overlay(details, isRecord(rec.settings) ? rec.settings.business : undefined);
  if (settings.statementBody === OLD_STATEMENT_BODY) {
    settings.statementBody = defaultSettings().statementBody;
  }
  rec.settings = settings;

  for (const k of LISTS) if (!rec[k]) rec[k] = [];
  return rec;
}

function hasLocations(settings) {
  return isRecord(settings.locations) && Object.keys(settings.locations).length > 0;
}

export function normalizeStore(raw) {
  const store =
    isRecord(raw) && Array.isArray(raw.businesses) ? raw : { version: 2, settings: {}, businesses: [raw] };
  store.version = 2;
  // A settings value that is no object could not take the active business below.
  if (!isRecord(store.settings)) store.settings = {};
  const { settings, businesses } = store;

  for (let i = 0; i < businesses.length; i++) businesses[i] = normalize(businesses[i]);

  // With no locations an empty file would leave nothing to work on; with locations every
  // business lives in a folder of its own and is added after those folders are read.
  if (businesses.length === 0 && !hasLocations(settings)) businesses.push(normalize(null));

  if (businesses.length > 0 && !businesses.some((b) => b.id === settings.activeBusiness)) {
    settings.activeBusiness = businesses[0].id;
  }
  return store;
}
