// The shape of data files: a new business with every default setting (defaultDb), the repair
// of one business record to the current shape (normalize), and the numbered steps that bring
// a file of any earlier version to the current one (normalizeStore).
//
// Key order is part of the format: saves and the sync compare serialised JSON text, so the
// defaults come from the field tables (records.js) in their stored order and unknown keys are
// kept after them. Records inside the lists are carried as stored: a file opened and saved
// with no edit keeps its bytes, and keys a newer page wrote survive on this one.
import { isRecord } from './util.js';
import { newRecord, businessLists } from './records.js';

// The file version this page writes, and the newest it reads.
export const FORMAT = 2;

// A file saved by a newer page may hold what this one would drop or misread; it is refused
// whole and never written over.
export class NewerFileError extends Error {
  constructor(version) {
    super('It was saved by a newer version of Invoicing (file version ' + version + '); update Invoicing to open it.');
    this.name = 'NewerFileError';
    this.version = version;
  }
}

// The statement message shipped before the account status and outstanding documents were
// added to it. A user who never edited it gets the current one. This is a repair of one
// untouched value, not a step between versions: files of either version hold it, and moving
// the version on for it would make every page of the current version refuse those files.
const OLD_STATEMENT_BODY =
  'Hi {client},\n\nPlease find attached your statement for {period}. The balance due is {balance}.\n\nThank you,\n{business}';

// A new business, without the credit-note list (the repair adds it).
export function defaultDb() {
  return newRecord('business');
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
  if (!rec.id) rec.id = newRecord('business').id;
  // The version belongs to the file, not to a business (a version-1 file kept it at the top).
  delete rec.version;

  const settings = overlay(newRecord('settings'), rec.settings);
  settings.business = overlay(newRecord('details'), isRecord(rec.settings) ? rec.settings.business : undefined);
  if (settings.statementBody === OLD_STATEMENT_BODY) {
    settings.statementBody = newRecord('settings').statementBody;
  }
  rec.settings = settings;

  for (const k of businessLists()) if (!rec[k]) rec[k] = [];
  return rec;
}

// The version of a file's content. A numbered version above this page's counts whatever the
// shape; otherwise a file with a `businesses` list is a store (version 2), and anything else is
// the single business that version-1 files held at their top level.
export function fileVersion(raw) {
  if (isRecord(raw) && typeof raw.version === 'number' && raw.version > FORMAT) return raw.version;
  return isRecord(raw) && Array.isArray(raw.businesses) ? 2 : 1;
}

// MIGRATIONS[v] turns a file of version v into one of version v + 1, in place where it can.
// Each step is tested on a stored file of version v.
export const MIGRATIONS = {
  // One business at the top level becomes the one business of a store.
  1: (file) => ({ version: 2, settings: {}, businesses: [file] }),
};

// Throws NewerFileError for a file from a newer page, leaving it untouched.
export function migrate(raw) {
  const from = fileVersion(raw);
  if (from > FORMAT) throw new NewerFileError(from);
  let file = raw;
  for (let v = from; v < FORMAT; v++) file = MIGRATIONS[v](file);
  return file;
}

function hasLocations(settings) {
  return isRecord(settings.locations) && Object.keys(settings.locations).length > 0;
}

// Any file's content brought to the current version and shape, in place where it can be.
// Throws NewerFileError for a file from a newer page.
export function normalizeStore(raw) {
  const store = migrate(raw);
  store.version = FORMAT;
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
