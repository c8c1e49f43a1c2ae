// The in-memory store and where its files live. A data set is one main data file plus one file
// per business kept in a folder of its own; this module reads them all (readAll), splits the
// store back into one content per file (splitStore), writes one file (writeFolder), and finds a
// business folder on this computer although a cloud drive sits at another path here
// (makeLocation, resolveLocation). It only reads what the page keeps of the files (units, bases,
// locations, missing businesses): the storage owner (sync/files.js) changes them.
import { state } from './state.js';
import { storage } from './storage.js';
import { readData, writeData } from './host.js';
import { text, isRecord } from './util.js';
import { normalize, normalizeStore, FORMAT } from './schema.js';

export const DEFAULT_DEVICE = 'This computer';


// The device information, or the default until the host has answered.
export function deviceInfo() {
  return state.syncInfo || { device: DEFAULT_DEVICE };
}

export function deviceName() {
  const d = deviceInfo().device;
  return typeof d === 'string' && d ? d : DEFAULT_DEVICE;
}

function cloudFolders() {
  const list = deviceInfo().cloudFolders;
  return Array.isArray(list) ? list.filter(isRecord) : [];
}

export function useStore(s) {
  state.changes++;
  state.store = s;
  const list = s.businesses || [];
  state.db = list.find((b) => b.id === s.settings.activeBusiness) || list[0] || null;
}

export function bizName(b) {
  const name = b && b.settings && b.settings.business && b.settings.business.name;
  return name ? String(name) : 'Untitled business';
}

export function isMissing(b) {
  return !!b && state.missingIds.has(b.id);
}

// Reads the locations without creating them: a write must not add an empty `locations` to a
// file that had none, or every save would see the main file as changed.
export function locationsOf(s) {
  return s && isRecord(s.settings) && isRecord(s.settings.locations) ? s.settings.locations : {};
}

export function hasLocation(s, id) {
  return Object.hasOwn(locationsOf(s), id);
}

const PROVIDERS = [
  ['iCloud Drive', /mobile documents|iclouddrive|icloud drive/i],
  ['Google Drive', /googledrive|google drive|my drive/i],
  ['OneDrive', /onedrive/i],
  ['Dropbox', /dropbox/i],
  ['Box', /[\\/]box([\\/-])|box sync/i],
];

export function providerOf(path) {
  const p = text(path);
  for (const [name, re] of PROVIDERS) if (re.test(p)) return name;
  return '';
}

export function revOf(content) {
  const rev = content && isRecord(content.meta) ? content.meta.rev : undefined;
  return rev === undefined || rev === null ? '' : String(rev);
}

// Summarises a read: the revisions of every file and the businesses that could not be read.
// Two reads of unchanged files give the same text.
export function signature(r) {
  const pairs = [];
  for (const [id, part] of r.parts) pairs.push([id, revOf(part.content)]);
  return JSON.stringify([revOf(r.main), pairs, [...r.missing]]);
}

const trimSeps = (s) => s.replace(/[\\/]+$/, '');

export function joinPath(root, rel) {
  const r = String(root ?? '');
  const sep = r.includes('\\') && !r.includes('/') ? '\\' : '/';
  const parts = String(rel ?? '')
    .split(/[\\/]/)
    .filter((p) => p !== '');
  return [trimSeps(r), ...parts].join(sep);
}

const folded = (p) => String(p).replace(/\\/g, '/').toLowerCase();

export function cloudRootFor(path) {
  if (path === null || path === undefined) return null;
  const p = folded(path);
  for (const f of cloudFolders()) {
    if (typeof f.root !== 'string' || !f.root) continue;
    const root = trimSeps(folded(f.root));
    if (p.startsWith(root + '/')) return f;
  }
  return null;
}

export function makeLocation(path, name) {
  const loc = { name, paths: { [deviceName()]: path } };
  const cloud = cloudRootFor(path);
  if (cloud) {
    loc.kind = providerOf(cloud.name);
    loc.rel = String(path)
      .slice(trimSeps(cloud.root).length + 1)
      .replace(/\\/g, '/');
  }
  return loc;
}

export function resolveLocation(loc) {
  if (!isRecord(loc)) return null;
  const paths = isRecord(loc.paths) ? loc.paths : {};
  const own = paths[deviceName()];
  if (Object.hasOwn(paths, deviceName()) && typeof own === 'string' && own) return own;
  if (loc.kind && loc.rel) {
    const drive = cloudFolders().find((f) => typeof f.root === 'string' && f.root && providerOf(f.name) === loc.kind);
    if (drive) return joinPath(drive.root, loc.rel);
  }
  for (const p of Object.values(paths)) if (typeof p === 'string' && p) return p;
  return null;
}

export function describeLocation(loc) {
  if (isRecord(loc) && loc.kind) return loc.kind + ' › ' + (loc.rel || '');
  const first = isRecord(loc) && isRecord(loc.paths) ? Object.values(loc.paths).find((p) => p) : null;
  return first ? String(first) : 'Unknown folder';
}

export async function readFolder(folder) {
  const answer = folder ? await readData(folder) : await storage.load();
  if (answer === null || answer === undefined) return null;
  return typeof answer === 'string' ? JSON.parse(answer) : answer;
}

// Writes a whole content ({ ..., meta }) to the folder's data file (the main one when `folder` is
// empty). `base` (optional) is the revision the content was merged against; the host refuses
// the write with 409 when the file has moved on since (see sync/sync.js).
export function writeFolder(folder, content, base) {
  const { meta, ...rest } = content;
  return writeFolderText(folder, JSON.stringify(rest), meta, base);
}

// The same with the content already as JSON text, without its meta, so a large store is never
// turned into text twice. `blobs` (optional) are the text without its closing brace, already
// encoded a step at a time (see stepwise.js): the main data file's body is then put together
// without encoding it again.
export async function writeFolderText(folder, text, meta, base, blobs) {
  if (folder) await writeData(folder, withMeta(text, meta), base);
  else await storage.saveText(withMeta(text, meta, blobs), base);
}

// The body of a data file: a content's JSON text without its meta, with `meta` added as its last
// key, as a write of { ...content, meta } would put it; with `blobs` (the same text without its
// closing brace, see stepwise.js) a Blob put together from them. Every write of a data file,
// the close-time one included, adds its meta here.
export function withMeta(text, meta, blobs) {
  const tail = (text === '{}' ? '' : ',') + '"meta":' + JSON.stringify(meta) + '}';
  if (blobs) return new Blob([...blobs, tail], { type: 'application/json' });
  return text.slice(0, -1) + tail;
}

// One content per file: the main data file first (key "main"), then one per business kept in a
// folder of its own that was found here, in store order. Main-file businesses are the records
// themselves, so the caller must copy before changing them.
export function splitStore(s) {
  const settings = { ...s.settings };
  settings.order = s.businesses.map((b) => b.id);
  const main = { version: FORMAT, settings, businesses: [] };
  const parts = [{ key: 'main', content: main }];
  const locs = locationsOf(s);
  for (const b of s.businesses) {
    if (!Object.hasOwn(locs, b.id)) main.businesses.push(b);
    else if (!isMissing(b)) {
      parts.push({
        key: b.id,
        content: { version: FORMAT, settings: { activeBusiness: b.id, businessFolder: true }, businesses: [b] },
      });
    }
  }
  return parts;
}

// Placeholders stand for businesses whose folder is missing and must never reach that folder.
// A placeholder is remembered by identity and, for copies (a store combined from an earlier
// one), by its exact text: a real business that merely looks empty has another id or other
// content, so it is not mistaken for one.
const placeholders = new WeakSet();
const placeholderText = new Map();

export function makePlaceholder(id, name) {
  const b = normalize({ id, settings: { business: { name: name || '' } } });
  placeholders.add(b);
  placeholderText.set(id, JSON.stringify(b));
  return b;
}

export function isPlaceholder(b) {
  if (!isRecord(b)) return false;
  if (placeholders.has(b)) return true;
  const made = placeholderText.get(b.id);
  return made !== undefined && made === JSON.stringify(b);
}

// Reads the main data file and every business folder named in it. Only a failure of the main
// file fails the read; a business folder that cannot be read makes that business missing.
// `deviceReady` (optional) settles once the device information is in: at start-up it is asked
// for beside the main file, and a folder resolved under the default device name would be
// another computer's path, or none.
export async function readAll(deviceReady) {
  const read = await storage.loadCopyable();
  const raw = read ? read.value : null;
  // The base of the main file is a second copy of it as read; parsing the text once more gives
  // one when it is needed, which spares start-up copying a 15 MB store. Only when shaping the
  // file made up ids (a business without one, an empty file) would a second shaping differ,
  // and then the store is copied at once.
  const again = read && !makesUpIds(raw) ? () => normalizeStore(read.copy()) : null;
  const main = normalizeStore(raw);
  if (deviceReady && Object.keys(locationsOf(main)).length > 0) await deviceReady;
  const parts = new Map();
  const missing = new Set();
  for (const [id, loc] of Object.entries(locationsOf(main))) {
    const folder = resolveLocation(loc);
    let content = null;
    if (folder) {
      try {
        const raw = await readFolder(folder);
        if (raw !== null) content = normalizeStore(raw);
      } catch {
        content = null;
      }
    }
    if (content && content.businesses.length > 0) parts.set(id, { folder, content });
    else missing.add(id);
  }
  // `found` tells a missing main data file (a new data folder) from one that was read.
  return { main, parts, missing, found: raw !== null, mainCopy: again };
}

// Whether normalizeStore would give this file new ids, so that shaping it twice gives two
// different stores.
function makesUpIds(raw) {
  if (!isRecord(raw)) return true;
  const list = Array.isArray(raw.businesses) ? raw.businesses : [raw];
  return list.length === 0 || !list.every((b) => isRecord(b) && b.id);
}

// Gives `unit` a base made on first use by `make`. Assigning a base replaces it; `settled` (optional)
// runs once the base is made or assigned.
export function lazyBase(unit, make, settled = () => {}) {
  const settle = (value) => {
    Object.defineProperty(unit, 'base', { value, writable: true, enumerable: true, configurable: true });
    settled();
  };
  Object.defineProperty(unit, 'base', {
    enumerable: true,
    configurable: true,
    get() {
      const value = make();
      settle(value);
      return value;
    },
    set: settle,
  });
  return unit;
}
