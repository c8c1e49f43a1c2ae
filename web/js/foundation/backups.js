// Rules of data behind backups, export and import, kept apart from the screen so they can be
// tested in Node: what a backup's file name says, the order and sizes of the list, which file
// an import holds and what it replaces, the business a restore keeps, and the shapes of the
// full export and the clients spreadsheet. Nothing here touches the DOM or the host.
import { isRecord, text } from './util.js';
import { FORMAT, NewerFileError, fileVersion, normalize, normalizeStore } from './schema.js';
import { bizName } from './store.js';

// What the labels the system itself writes mean to a reader; any other label is its words.
const LABELS = {
  'before-restore': 'before a restore',
  replaced: "replaced by another computer's data",
  moved: 'before moving',
  'before-delete': 'before deleting a business',
};

// db-<date>[-<label>][-<HHMMSS>].json, the label as short as possible so the time is not
// taken for part of it.
const NAME = /^db-(\d{4}-\d{2}-\d{2})(?:-(.+?))?(?:-(\d{2})(\d{2})(\d{2}))?\.json$/;

// The parts of a backup's name: { date, time ("HH:MM", "HH:MM:SS" with `seconds`, or ""),
// label (text or "") }, or null when the name is not one the host writes.
export function backupParts(name, { seconds = false } = {}) {
  const m = NAME.exec(String(name));
  if (!m) return null;
  const [, date, raw, hh, mm, ss] = m;
  let label = '';
  if (raw) label = Object.hasOwn(LABELS, raw) ? LABELS[raw] : raw.replace(/-/g, ' ');
  return { date, time: hh ? hh + ':' + mm + (seconds ? ':' + ss : '') : '', label };
}

// The parts of each name as a list of backups shows them (null where backupParts gives none).
// Hours and minutes are enough to tell nearly every backup apart; two taken in one minute (two
// imports in a row) would read as the same row, so those show their seconds too.
export function shownParts(names) {
  const parts = names.map((n) => backupParts(n));
  const key = (p) => p.date + '|' + p.time + '|' + p.label;
  const seen = new Map();
  for (const p of parts) if (p) seen.set(key(p), (seen.get(key(p)) || 0) + 1);
  return parts.map((p, i) => (p && p.time && seen.get(key(p)) > 1 ? backupParts(names[i], { seconds: true }) : p));
}

// Whole kilobytes, rounded to nearest, never less than one: an empty file still shows "1 KB".
export function sizeText(size) {
  const kb = Math.round((Number(size) || 0) / 1024);
  return Math.max(1, kb) + ' KB';
}

const cmp = (a, b) => text(a).localeCompare(text(b));

// Newest first by time of last change, ties by name, newest name first.
export function sortBackups(list) {
  const rows = Array.isArray(list) ? list.filter(isRecord) : [];
  return rows.sort((a, b) => cmp(b.modified, a.modified) || cmp(b.name, a.name));
}

// The full export: the store as held, with every business whose folder is here (placeholders
// of folders not found left out; businesses kept in folders of their own in full).
export function exportStore(store, missingIds) {
  const out = {};
  for (const k of Object.keys(store)) out[k] = store[k];
  out.businesses = store.businesses.filter((b) => !missingIds.has(b.id));
  return out;
}

const CLIENT_FIELDS = ['name', 'contact', 'email', 'phone', 'taxId', 'address', 'notes'];

// The clients of every business, each row led by its business's name, under the header row.
// Businesses whose folder is not found hold no clients here, so they add no rows.
export function clientRows(store) {
  const rows = [['Business', 'Name', 'Contact', 'Email', 'Phone', 'Tax ID', 'Address', 'Notes']];
  for (const b of store.businesses) {
    const clients = Array.isArray(b.clients) ? b.clients : [];
    for (const c of clients) rows.push([bizName(b), ...CLIENT_FIELDS.map((k) => (isRecord(c) ? text(c[k]) : ''))]);
  }
  return rows;
}

// A file that reads as a backup but cannot be right: refused before anything is replaced. Its
// message says why, as a sentence for the user.
export class RefusedFileError extends Error {
  constructor(message) {
    super(message);
    this.name = 'RefusedFileError';
  }
}

// Whether `err` is a refusal whose message the user should read (rather than "not a backup").
export const isRefusal = (err) => err instanceof RefusedFileError || err instanceof NewerFileError;

// Throws when a parsed file cannot be taken whole: a newer version's file (this page would drop
// what it does not know), a data set with no business (it would replace everything with one
// empty business), or one whose businesses are not records with ids (nothing could find them).
function refuseBad(parsed) {
  const version = fileVersion(parsed);
  if (version > FORMAT) {
    throw new RefusedFileError(`This file was made by a newer version of Invoicing (file version ${version}); update Invoicing to open it.`);
  }
  if (!Array.isArray(parsed.businesses)) return;
  if (parsed.businesses.length === 0) throw new RefusedFileError('The file holds no business.');
  parsed.businesses.forEach((b, i) => {
    if (!isRecord(b)) throw new RefusedFileError(`Business ${i + 1} in the file is not a business record.`);
    if (typeof b.id !== 'string' || b.id === '') throw new RefusedFileError(`Business ${i + 1} in the file has no id.`);
  });
}

const holdsOneBusiness = (parsed) =>
  parsed.settings !== undefined && parsed.settings !== null && Array.isArray(parsed.invoices);

// A backup to restore, brought to the current shape: a data set, or a data file of the older
// format (one business at its top level). Throws RefusedFileError for any other file, before
// anything is replaced.
export function checkedBackup(parsed) {
  if (!isRecord(parsed)) throw new RefusedFileError('The file holds no business.');
  refuseBad(parsed);
  if (!Array.isArray(parsed.businesses) && !holdsOneBusiness(parsed)) {
    throw new RefusedFileError('The file holds no business.');
  }
  return normalizeStore(parsed);
}

// What an imported file holds, or null when it is no backup:
//   { kind: 'store', store, count }        a whole data set (any file with a `businesses` list)
//   { kind: 'business', business, hadId }  one business: a business record, or a data file of
//                                          the older format, which holds one at its top level
// The parsed value is brought to the current shape (and so changed). A file that reads as a
// backup but cannot be right throws (see refuseBad), before anything is replaced.
export function readImport(parsed) {
  if (!isRecord(parsed)) return null;
  refuseBad(parsed);
  if (Array.isArray(parsed.businesses)) {
    const store = normalizeStore(parsed);
    return { kind: 'store', store, count: store.businesses.length };
  }
  if (!holdsOneBusiness(parsed)) return null;
  const hadId = typeof parsed.id === 'string' ? parsed.id !== '' : !!parsed.id;
  return { kind: 'business', business: normalize(parsed), hadId };
}

// The business of `store` that an imported business replaces: by id when the file named one,
// else the first of the same display name. Null when it would be added.
export function importTarget(store, business, hadId) {
  const list = store.businesses;
  if (hadId) return list.find((b) => b.id === business.id) || null;
  const name = bizName(business);
  return list.find((b) => bizName(b) === name) || null;
}

// Puts an imported business into the store: in the place of `target` under its id, or at the
// end. Either way it becomes the business worked on. Changes and returns the store.
export function placeImport(store, business, target) {
  if (target) {
    business.id = target.id;
    store.businesses = store.businesses.map((b) => (b === target ? business : b));
  } else {
    store.businesses.push(business);
  }
  store.settings.activeBusiness = business.id;
  return store;
}

// A backup restored into one business's own folder: every business it holds takes that
// business's id, so the main data file's location still finds it. Changes and returns it.
export function restoredFor(backup, id) {
  for (const b of backup.businesses) b.id = id;
  backup.settings.activeBusiness = id;
  return backup;
}
