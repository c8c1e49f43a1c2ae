// The storage owner: the one module that changes what the page keeps of its files (the units
// with their bases, the businesses' locations, the businesses whose folder is missing), and the
// way in-memory edits become file writes. Screens change records and call save(); one write runs
// 300 ms after the last change, at most one write runs at a time, and the remote check stays
// away while anything is unwritten. Everything else that changes where data lives is a verb
// here: move a business, locate its folder, switch the data folder (use, combine, replace),
// restore a backup, import, remove a business, the close-time send. A verb answers what
// happened ({ error } when it failed); the screen asks the question, says what happened and
// redraws.
import { state } from '../foundation/state.js';
import { html } from '../foundation/html.js';
import { clone, isRecord } from '../foundation/util.js';
import { mount, route, isModalOpen } from '../foundation/shell.js';
import { notice, toast } from '../foundation/browser.js';
import { storage } from '../foundation/storage.js';
import * as host from '../foundation/host.js';
import { messageOf } from '../foundation/host.js';
import { normalizeStore } from '../foundation/schema.js';
import { folderData } from '../foundation/folders.js';
import { businessIn, folderContent } from '../foundation/bizfolders.js';
import { checkedBackup, importTarget, placeImport, restoredFor } from '../foundation/backups.js';
import {
  bizName, deviceInfo, deviceName, hasLocation, isPlaceholder, lazyBase, locationsOf, makeLocation, makePlaceholder,
  readAll, resolveLocation, signature, splitStore, useStore, withMeta, writeFolder,
} from '../foundation/store.js';
import {
  combineStores, merge3, partsAsText, revInFlight, stamp, stampMemory, writeLanding, writeMerged,
} from './sync.js';
import {
  baseFromText, hasWrittenText, knownText, readyBases, unitBaseText, unitRev, unitText,
} from './bases.js';
import { describeFindings } from './mergeNotice.js';
import { markBusinessDeleted } from './stamps.js';
import { mergeConflicts } from './conflicts.js';

export { readyBases };

// ---- What the page keeps of the files ----

// Where an id is absent from settings.order it sorts after every listed one.
const UNLISTED = 1e9;

const position = (order, id) => {
  const i = order.indexOf(id);
  return i < 0 ? UNLISTED : i;
};

// Memory becomes the store of `r` (a read, or the result of a merge): every business found in a
// folder of its own joins the main file's list, a placeholder stands for each one not found,
// and `makeUnits()` gives the units, asked once the folders' businesses carry their ids and
// before the main file's list changes. The one place where memory adopts files.
function adopt(r, makeUnits) {
  const keepId = state.db ? state.db.id : null;
  const main = r.main;
  const list = main.businesses.slice();
  for (const [id, loc] of Object.entries(locationsOf(main))) {
    const part = r.parts.get(id);
    if (part) {
      const found = part.content.businesses;
      const b = found.find((x) => x && x.id === id) || found[0];
      b.id = id;
      list.push(b);
    } else {
      list.push(makePlaceholder(id, isRecord(loc) ? loc.name : ''));
    }
  }
  const units = makeUnits();
  const order = Array.isArray(main.settings.order) ? main.settings.order : [];
  // Array.prototype.sort is stable, so unlisted businesses keep their relative order.
  const ranked = list.map((b) => [position(order, b.id), b]);
  ranked.sort((a, b) => a[0] - b[0]);
  main.businesses = ranked.map((x) => x[1]);

  state.units = units;
  state.missingIds = new Set(r.missing);

  // A change read from another computer never switches the user to another business.
  if (keepId !== null && main.businesses.some((b) => b.id === keepId)) main.settings.activeBusiness = keepId;
  if (!main.businesses.some((b) => b.id === main.settings.activeBusiness) && main.businesses.length > 0) {
    const firstFound = main.businesses.find((b) => !state.missingIds.has(b.id));
    main.settings.activeBusiness = (firstFound || main.businesses[0]).id;
  }
  useStore(main);
}

// Memory becomes the files just read (see readAll); each base is its file as read.
export function adoptAll(r) {
  adopt(r, () => {
    const units = Object.create(null);
    // The main base is the file as read: made before any business from a folder joins its list.
    units.main = r.mainCopy ? lazyBase({ folder: null }, r.mainCopy) : { folder: null, base: clone(r.main) };
    for (const id of Object.keys(locationsOf(r.main))) {
      const part = r.parts.get(id);
      if (part) units[id] = { folder: part.folder, base: clone(part.content) };
    }
    return units;
  });
  state.loadedSig = signature(r);
}

// The store settings' locations, created empty when absent: only for a change of one.
function locations() {
  const s = state.store;
  if (!isRecord(s.settings.locations)) s.settings.locations = {};
  return s.settings.locations;
}

// Takes a business out of the store with its location, its file bookkeeping and its missing
// mark. A business kept in a folder of its own is only unlinked: the file there stays.
export function removeBusiness(id) {
  const s = state.store;
  const locs = locationsOf(s);
  if (Object.hasOwn(locs, id)) delete locs[id];
  delete state.units[id];
  state.missingIds.delete(id);
  s.businesses = s.businesses.filter((b) => b.id !== id);
}

// Deletes a business once its data is kept: a "before-delete" snapshot of the main data file,
// and of the business's own folder when it is kept in one read here, so the business can be
// restored from today's backups. Changes still pending are written first, so the snapshot holds
// them. Answers {} once removed from memory (the next write drops it from the files), else
// { error } with nothing removed.
export async function deleteBusiness(id) {
  await flushSave();
  const unit = state.units[id];
  try {
    await host.snapshot('before-delete', null);
    if (unit && unit.folder) await host.snapshot('before-delete', unit.folder);
  } catch (err) {
    return { error: messageOf(err) };
  }
  // The mark tells a copy made on another computer that still holds the business (a conflicted
  // copy, say) that it was deleted here, rather than never seen.
  markBusinessDeleted(state.store, id);
  removeBusiness(id);
  return {};
}

// The signature of what the units now hold as bases: what the files hold after this write.
function unitsSignature() {
  // Only the revisions count, so a base known as text is not parsed for them.
  const revHolder = (u) => (u && (hasWrittenText(u) || u.base) ? { meta: { rev: unitRev(u) } } : null);
  const main = revHolder(state.units.main);
  const parts = new Map();
  for (const id of Object.keys(locationsOf(state.store))) {
    const held = revHolder(state.units[id]);
    if (held && !state.missingIds.has(id)) parts.set(id, { folder: state.units[id].folder, content: held });
  }
  return signature({ main, parts, missing: state.missingIds });
}

// Rebuilds memory after a merge, so the other computer's changes show and the next write does
// not drop them. For a file now on disk (`handled`), memory becomes what was written, plus any
// change the user made while the write was under way: merge3 of the content as it was when the
// write began, memory now, and what was written. A file not written keeps memory as it is and
// its old base, so the next write still sees it as changed and merges against the right base.
// A business that has a location but no content here (another computer just moved it into a
// folder, say) counts as missing until the next read: its placeholder must not reach its folder.
function reconcile(parts, handled) {
  const before = new Map(parts.map((p) => [p.key, p]));
  const nowLocs = locationsOf(state.store);
  const now = new Map(
    splitStore(state.store).map((p) => [
      p.key,
      { content: p.content, folder: p.key === 'main' ? null : resolveLocation(nowLocs[p.key]) },
    ]),
  );
  const contentOf = (key) => {
    const current = now.get(key);
    if (!handled.has(key)) return current ? current.content : before.has(key) ? before.get(key).content : undefined;
    const written = handled.get(key).base;
    return current ? merge3(before.get(key).content, current.content, written) : written;
  };
  const folderOf = (key) => {
    if (handled.has(key)) return handled.get(key).folder;
    return (now.get(key) || before.get(key)).folder;
  };

  const r = { main: normalizeStore(clone(contentOf('main'))), parts: new Map(), missing: new Set(state.missingIds) };
  for (const id of Object.keys(locationsOf(r.main))) {
    if (r.missing.has(id)) continue;
    const c = contentOf(id);
    if (c === undefined) r.missing.add(id);
    else r.parts.set(id, { folder: folderOf(id), content: normalizeStore(clone(c)) });
  }
  // The bases are what the files hold: the units written, and the old unit of a file not written
  // that is still read from the same folder.
  const oldUnits = state.units;
  const units = Object.create(null);
  for (const key of new Set([...before.keys(), ...now.keys()])) {
    const old = oldUnits[key];
    if (handled.has(key)) units[key] = handled.get(key);
    else if (old && r.parts.has(key) && r.parts.get(key).folder === old.folder) units[key] = old;
  }
  adopt(r, () => units);
  const mainBase = state.units.main && state.units.main.base;
  if (mainBase && mainBase.meta) state.store.meta = mainBase.meta;
  else delete state.store.meta;
  state.loadedSig = unitsSignature();
}

// Writes every file whose content changed since its base and answers whether any merge took
// place. Normal mode writes each file naming its base's revision and merges only when the host
// says another computer wrote it since; forced mode replaces changed files as they are. Files
// are written one after another, main data file first. `found` (optional) receives what the
// repair after each merge found, with `savedBy` naming the computer whose version was merged
// in, as soon as that file is written: also when a later file fails.
//
// The contents are turned into text when the write begins: the user may change records while
// a file is on its way, and what becomes the base must be exactly what the file received. The
// text is what goes out and is the base; the base as an object is parsed from it only when a
// merge needs it.
export async function writeParts(force, found) {
  const parts = await partsAsText();
  const handled = new Map(); // key -> the unit whose base is what the file now holds
  let merged = false;
  let mainMeta = null; // the meta the main data file was just written with
  try {
    for (const part of parts) {
      const { key, folder, text } = part;
      // No folder means the data folder to writeFolder: a business whose location names no
      // folder on this computer would replace the main data file with its own file.
      if (key !== 'main' && !folder) continue;
      let unit = state.units[key];
      if (!unit || unit.folder !== folder) {
        unit = { folder, base: null };
        state.units[key] = unit;
      }
      const before = await unitBaseText(unit);
      if (before !== null && text === before) {
        handled.set(key, unit);
        continue;
      }
      let meta;
      if (force) {
        meta = stamp();
        await writeLanding(key, folder, text, meta, replacing(unit), part.blobs);
        baseFromText(unit, text, meta);
      } else {
        const res = await writeMerged(key, folder, unit, part);
        meta = res.meta;
        if (res.merged) {
          merged = true;
          const written = { ...res.content, meta };
          knownText(written, res.text);
          unit.base = written;
        } else {
          baseFromText(unit, text, meta);
        }
        if (found) for (const f of res.findings) found.push({ ...f, savedBy: res.from });
      }
      handled.set(key, unit);
      if (key === 'main') mainMeta = meta;
    }
  } catch (err) {
    if (merged) reconcile(parts, handled);
    throw err;
  }
  if (merged) {
    reconcile(parts, handled);
  } else {
    if (mainMeta) state.store.meta = mainMeta;
    state.loadedSig = unitsSignature();
  }
  return merged;
}

// ---- Writing ----

// The revision a write that replaces a file names: the file as this page last read or wrote
// it. A save another computer landed since then makes the host refuse the write, rather than
// the replacement losing that save unseen. A file read without a revision (made by hand or by
// another program, or not there yet) is named as "", which such a save no longer matches; only
// a file this page has not read (a unit just made for it) names none.
function replacing(unit) {
  if (!unit) return undefined;
  const rev = unitRev(unit);
  return rev || (unit.base ? '' : undefined);
}

export const SAVED_MEANWHILE =
  'Another computer saved this data meanwhile. Its changes have been read in; try again to replace them too.';

const refusedAsStale = (err) => !!err && err.status === 409;

const SAVE_DELAY_MS = 300;
const CHECK_EVERY_MS = 30000;

let saveTimer = null; // the pending write's timer: changes not yet written
let busy = 0; // writes running or waiting their turn
let queue = Promise.resolve(); // the tail of the one-at-a-time write queue
let changes = 0; // bumped by every save()
let savedUpTo = 0; // the value of `changes` that the last successful write covered
let lastFailed = false; // the last write failed, so memory holds changes the files lack
let lastError = ''; // that failure's message
let epoch = 0; // bumped by anything that replaces or writes memory; a remote read started
// before a bump must not adopt what it read
let checking = false;

export function setSaveState(text, err) {
  const el = globalThis.document && document.getElementById('saveState');
  if (!el) return;
  el.textContent = text;
  el.classList.toggle('err', !!err);
}

// Runs fn after every write queued before it has finished, whether that one succeeded or not.
function exclusive(fn) {
  busy++;
  const run = queue.then(fn).finally(() => {
    busy--;
  });
  queue = run.catch(() => {});
  return run;
}

// Where the pipeline stands: a write waiting for its delay, and writes running or queued. With
// neither, no write can come until the next save().
export function saveStatus() {
  return { pending: saveTimer !== null, writes: busy };
}

function isEditing() {
  const segments = location.hash.replace(/^#\/?/, '').split('/');
  return segments.includes('new') || segments.includes('edit') || isModalOpen();
}

export function save() {
  changes++;
  state.changes++;
  epoch++;
  setSaveState('Saving…');
  clearTimeout(saveTimer);
  saveTimer = setTimeout(() => {
    saveTimer = null;
    writeNow();
  }, SAVE_DELAY_MS);
}

// One write of everything that changed. Never fails: the outcome shows in the save-state line.
// When other computers' changes were merged in, the screen is drawn again to show them.
export function writeNow() {
  return write(true);
}

// As writeNow; a verb whose screen draws afterwards anyway passes `redraw` false.
function write(redraw) {
  clearTimeout(saveTimer);
  saveTimer = null;
  epoch++;
  return exclusive(async () => {
    const covers = changes;
    const found = [];
    let merged;
    try {
      merged = await writeParts(false, found);
      savedUpTo = Math.max(savedUpTo, covers);
      lastFailed = false;
      // A change made during this write is waiting for a write of its own: not saved yet.
      if (saveTimer === null && changes === covers) setSaveState('All changes saved');
    } catch (err) {
      lastFailed = true;
      lastError = messageOf(err);
      setSaveState('Save failed: ' + lastError, true);
      // A file merged and written before the failure holds the repairs: say so all the same.
      tellFindings(found);
      return;
    }
    // A screen that fails to draw is no failed save: report it and keep writeNow from failing.
    if (merged && redraw && !isEditing()) {
      try {
        route();
      } catch (err) {
        if (typeof reportError === 'function') reportError(err);
      }
    }
    tellFindings(found);
  });
}

// What the repair after a merge changed or left to check, said once in a lasting notice.
function tellFindings(found) {
  if (found.length === 0) return;
  notice(describeFindings(found, found[0].savedBy));
}

// Starts the pending write at once and waits for every write to end. Never fails: a caller that
// must know its changes are on disk asks writeProblem.
export async function flushSave() {
  if (saveTimer !== null) {
    await writeNow();
    return;
  }
  if (busy > 0) await queue;
}

// `deviceReady`, as for readAll: the start-up passes its request for the device information.
export async function load(deviceReady) {
  epoch++;
  try {
    const r = await readAll(deviceReady);
    epoch++;
    adoptAll(r);
  } catch (err) {
    mount(html`<div class="card empty">Could not load your data. ${messageOf(err)}</div>`);
    throw err;
  }
}

// The message of the last write when it failed and nothing has been written since, else "".
// flushSave never fails, so a caller that must know its changes are on disk asks this.
export function writeProblem() {
  return lastFailed ? lastError : '';
}

// Reads every file again and makes it memory, whatever memory held: after the data folder has
// changed, memory owes the files nothing, so a failed write before it no longer counts.
async function reloadAll() {
  clearTimeout(saveTimer);
  saveTimer = null;
  await load();
  readyBases();
  savedUpTo = changes;
  lastFailed = false;
  setSaveState('All changes saved');
}

// Whether memory holds changes that no successful write has covered (pending, running, or the
// last write failed).
function unsaved() {
  return saveTimer !== null || busy > 0 || changes !== savedUpTo || lastFailed;
}

// The newest stamp another computer left on the files just read.
function newestForeignStamp(r) {
  const me = deviceName();
  let best = null;
  const metas = [r.main && r.main.meta, ...[...r.parts.values()].map((p) => p.content.meta)];
  for (const m of metas) {
    if (!m || typeof m.savedBy !== 'string' || !m.savedBy || m.savedBy === me) continue;
    if (!best || String(m.savedAt) > String(best.savedAt)) best = m;
  }
  return best;
}

// Picks up what other computers saved. Unsaved changes are never replaced: the check stays
// away while any exist, also after a failed write (the next write merges them with the other
// computer's), and drops its read when a change or a write happened while it was reading.
export async function checkRemote() {
  if (!state.store || checking || unsaved() || isEditing()) return;
  checking = true;
  try {
    const seen = epoch;
    // A merged copy changes a file, which the read below then picks up.
    await mergeConflicts();
    let r;
    try {
      r = await readAll();
    } catch {
      return;
    }
    if (epoch !== seen || unsaved() || isEditing()) return;
    // A main file that has gone (a cloud client replacing it, a folder being moved) holds no
    // news; adopting the empty store it reads as would wipe the data from the screen and, with
    // the next save, from the file.
    if (!r.found) return;
    if (signature(r) === state.loadedSig) return;
    const foreign = newestForeignStamp(r);
    adoptAll(r);
    route();
    readyBases();
    if (foreign) toast('Updated with changes from ' + foreign.savedBy);
  } finally {
    checking = false;
  }
}

// Replaces all data with `s` and writes every changed file without reading it first.
export function writeStore(s) {
  clearTimeout(saveTimer);
  saveTimer = null;
  epoch++;
  return exclusive(async () => {
    const covers = changes;
    const keepId = state.db ? state.db.id : null;
    // A placeholder that arrives as a copy (say, from the store of another data folder) is
    // still only a stand-in for a folder this computer cannot read: keep it missing.
    const missing = new Set(state.missingIds);
    for (const b of s.businesses) if (hasLocation(s, b.id) && isPlaceholder(b)) missing.add(b.id);
    state.missingIds = missing;
    useStore(s);
    try {
      await writeParts(true);
    } catch (err) {
      if (refusedAsStale(err)) {
        // Nothing of this replacement is lost by reading the files again: the caller still
        // holds it and may ask again, now that the other computer's save is in memory.
        await load();
        throw Object.assign(new Error(SAVED_MEANWHILE), { reread: true });
      }
      lastFailed = true;
      lastError = messageOf(err);
      setSaveState('Save failed: ' + lastError, true);
      throw err;
    }
    savedUpTo = Math.max(savedUpTo, covers);
    lastFailed = false;
    state.db = null;
    await load();
    readyBases();
    if (keepId !== null && state.store.businesses.some((b) => b.id === keepId)) {
      state.store.settings.activeBusiness = keepId;
      useStore(state.store);
    }
    if (saveTimer === null && changes === covers) setSaveState('All changes saved');
  });
}

// The last chance to keep a pending change as the window closes: the main data file goes out
// with a beacon, which is neither awaited nor read first. It names the revision last read (or
// the one a write still on its way lands with), so a host whose file another computer has
// changed since keeps the beacon's content as a backup instead of overwriting that work. The
// content and its meta are made as every write makes them.
function sendOnClose() {
  // Pending, or written and failed: either way the files lack the change and this is its last
  // chance. (A write still on its way is covered too: the beacon names the revision it lands
  // with.)
  if (!state.store || !unsaved()) return;
  clearTimeout(saveTimer);
  saveTimer = null;
  stampMemory();
  const main = splitStore(state.store)[0].content;
  const unit = state.units.main;
  // The pending change may lie only in business folders, which a beacon cannot carry.
  const mainText = JSON.stringify(main);
  if (mainText === unitText(unit)) return;
  storage.sendOnClose(withMeta(mainText, stamp()), revInFlight('main') ?? unitRev(unit));
}

// The page-wide listeners of saving: the remote check on focus and every 30 s while visible,
// and, when the host serves the page, the close-time write.
export function startSaveListeners() {
  window.addEventListener('focus', () => checkRemote());
  setInterval(() => {
    if (document.visibilityState === 'visible') checkRemote();
  }, CHECK_EVERY_MS);
  if (!storage.native()) window.addEventListener('pagehide', sendOnClose);
  window.flushSave = flushSave;
}

// ---- Where a business is kept ----
//
// A move never loses the business. The business's own file is written into the folder before
// the main data file lets go of it: when the folder refuses the file (no right to write there,
// a file too large for the host's call), nothing has changed. When the main data file then
// cannot be written, memory goes back to keeping the business where it was; the file already
// written in the folder stays as an extra copy.

// What memory holds about where `b` is kept, to put back when the move cannot be recorded.
function whereNow(b) {
  const locs = locationsOf(state.store);
  return {
    loc: Object.hasOwn(locs, b.id) ? locs[b.id] : undefined,
    unit: state.units[b.id],
    missing: state.missingIds.has(b.id),
    record: b,
  };
}

function putBack(b, was) {
  const locs = locations();
  if (was.loc === undefined) delete locs[b.id];
  else locs[b.id] = was.loc;
  if (was.unit === undefined) delete state.units[b.id];
  else state.units[b.id] = was.unit;
  if (was.missing) state.missingIds.add(b.id);
  else state.missingIds.delete(b.id);
  replaceRecord(state.store.businesses.find((x) => x.id === b.id), was.record);
}

// Puts `record` in the place of `old` in the store's list (and as the business worked on when
// `old` was).
function replaceRecord(old, record) {
  const list = state.store.businesses;
  const i = list.indexOf(old);
  if (i < 0 || old === record) return;
  list[i] = record;
  if (state.db === old) state.db = record;
}

// Whether the main data file as last written keeps `b` where memory now says it is.
function mainRecords(b, path) {
  const base = state.units.main && state.units.main.base;
  const locs = base && base.settings && base.settings.locations;
  const loc = locs && Object.hasOwn(locs, b.id) ? locs[b.id] : null;
  return path === null ? !loc : !!loc && resolveLocation(loc) === path;
}

// The business `record` now lives in `path`; its unit's base is what that folder's file holds.
function link(record, path, base) {
  locations()[record.id] = makeLocation(path, bizName(record));
  state.units[record.id] = { folder: path, base };
  state.missingIds.delete(record.id);
}

// The common ending: the main data file records the move, then everything is read again.
async function recordMove(b, path, was) {
  await write(false);
  const problem = writeProblem();
  if (problem && !mainRecords(b, path)) {
    putBack(b, was);
    return { error: problem };
  }
  try {
    await load();
  } catch (err) {
    return { error: messageOf(err) };
  }
  return {};
}

// Writes `content` as the folder's file; answers a copy of what was written.
async function writeFirst(path, content) {
  const written = { ...content, meta: stamp() };
  await writeFolder(path, written);
  return JSON.parse(JSON.stringify(written));
}

// Keeps business `b` in `path`, or in the main data folder when `path` is null (a business whose
// folder is missing then comes back as it is known here: its placeholder). `how` says what
// becomes of a folder's file: "move" writes this computer's copy into a folder without one,
// "use" takes the folder's copy (`there`, the folder's data as checked), "combine" joins both
// with no base, so everything of either side stays and this computer's values win where they
// differ, and "replace" writes this computer's copy; both keep the folder's file as a labelled
// backup first. Answers {} once moved and read again, else { error }, with `stays` when the
// folder refused the business's file and nothing has changed.
export async function moveBusiness(b, path, how = 'move', there = null) {
  await flushSave();
  const was = whereNow(b);
  if (path === null) {
    delete locations()[b.id];
    delete state.units[b.id];
    state.missingIds.delete(b.id);
    return recordMove(b, null, was);
  }
  // Combining and replacing write over the folder's file: as it was, it stays in its backups.
  const label = { combine: 'before-combine', replace: 'replaced' }[how];
  if (label) {
    try {
      await host.snapshot(label, path);
    } catch (err) {
      return { error: messageOf(err) };
    }
  }
  let record = b;
  let base;
  try {
    if (how === 'use') {
      // Checked again here: a file of a newer version throws and is left as it is.
      base = normalizeStore(clone(there));
      record = businessIn(base, b.id);
    } else if (how === 'combine') {
      // combineStores copies both sides; the folder's is brought to the current shape first.
      const content = combineStores(folderContent(b), normalizeStore(clone(there)));
      const joined = content.businesses.find((x) => x.id === b.id) || content.businesses[0];
      const written = await writeFirst(path, folderContent(joined));
      record = written.businesses[0];
      base = clone(written);
    } else {
      base = await writeFirst(path, folderContent(b));
    }
  } catch (err) {
    return { error: messageOf(err), stays: true };
  }
  replaceRecord(b, record);
  link(record, path, base);
  return recordMove(b, path, was);
}

// Remembers `path` as where business `b` is kept on this computer (its folder was found there)
// and reads everything again. Answers {} once read, { error } when the main data file could not
// record it, { unread: true } when the read failed (its failure card says why), { missing: true }
// when the folder's file, read, did not hold the business (it changed since it was checked).
export async function locateBusiness(b, path) {
  const loc = locations()[b.id];
  if (!loc.paths || typeof loc.paths !== 'object') loc.paths = {};
  loc.paths[deviceName()] = path;
  await write(false);
  const problem = writeProblem();
  if (problem) return { error: problem };
  try {
    await load();
  } catch {
    return { unread: true };
  }
  // Read, but not as this business's file (it changed since it was checked): still missing.
  if (state.missingIds.has(b.id)) return { missing: true };
  return {};
}

// ---- The data folder ----
//
// A switch is all or nothing as the page sees it: once the host has taken the new folder, the
// page must also read it; when that fails the host is sent back to the folder the page's data
// came from, so memory and the folder in use always belong together and nothing is written to
// the wrong folder.

async function refreshSyncInfo() {
  const answer = await host.syncInfo();
  if (answer && typeof answer === 'object' && !Array.isArray(answer)) state.syncInfo = answer;
}

// The host takes `folder` and the page reads it. A failure once the host has taken it is
// marked `hostMoved`: memory then still holds the old folder's data, as before the switch.
async function follow(folder, mode) {
  await host.setFolder(folder, mode);
  let step = 'ask';
  try {
    await refreshSyncInfo();
    step = 'read';
    if (mode === 'move' && !folderData(await host.checkFolder(folder))) {
      // The old data file was not there to copy (a drive unplugged, the folder deleted since
      // it was read): memory holds the only copy, so it is written to the new folder whole.
      state.units = {};
      await writeStore(state.store);
    } else {
      await reloadAll();
    }
  } catch (err) {
    err.hostMoved = true;
    // A failed read has put up its failure card in place of the screen.
    err.redraw = step === 'read';
    throw err;
  }
}

// Sends the host back to the folder the page's data came from; with `reread`, memory is read
// from there again (it held other data meanwhile). Answers whether the host is back there.
async function goBack(folder, reread) {
  try {
    await host.setFolder(folder, 'use');
  } catch {
    return false;
  }
  try {
    await refreshSyncInfo();
    if (reread) await reloadAll();
  } catch {
    // The host is back; the card may show the other folder until the next switch.
  }
  return true;
}

// Writes what is pending and answers what `path` holds: the store there, or null. A switch must
// copy a data file that has every change in it, so a write that failed stops it as a failed
// flush would.
export async function folderForSwitch(path) {
  await flushSave();
  const problem = writeProblem();
  if (problem) throw new Error(problem);
  return folderData(await host.checkFolder(path));
}

// Makes `path` the data folder: "move" copies this computer's data there (replacing what it
// holds, which the host keeps as a backup), "use" takes the data there. Answers {} or
// { error, old, back, redraw }: `back` whether the host is in the old folder `old` again, and
// `redraw` whether a failure card has taken the screen's place.
export async function switchFolder(path, mode) {
  const old = deviceInfo().folder;
  try {
    await follow(path, mode);
    return {};
  } catch (err) {
    const back = err.hostMoved ? await goBack(old, false) : true;
    return { error: messageOf(err), old, back, redraw: !!err.redraw };
  }
}

// "Combine both": take the folder's data, join this computer's into it and write the result
// there. Before the write the folder's own file is kept as a labelled backup. When anything
// after the switch fails, the host goes back to the old folder, whose files still hold this
// computer's data as it was (the switch copies nothing and changes nothing there). Answers as
// switchFolder, with `combining` set when the switch went through and the join failed.
export async function combineFolder(path) {
  const old = deviceInfo().folder;
  const mine = clone(state.store);
  const switched = await switchFolder(path, 'use');
  if (switched.error) return switched;
  try {
    const combined = combineStores(mine, state.store);
    await host.snapshot('before-combine');
    // writeStore keeps the business being worked on: make that the combined store's own.
    useStore(combined);
    await writeStore(combined);
  } catch (err) {
    const back = await goBack(old, true);
    return { error: messageOf(err), old, back, combining: true };
  }
  return {};
}

// ---- Backups and imports ----

// Replaces the file of `folder` (null: the main data file) with `backup`, after a labelled
// snapshot of it; a backup restored into one business's own folder first takes that business's
// id (`businessId`). Memory is then read again. Fails as the first step that failed; a backup
// that cannot be right (see checkedBackup) fails before anything is written.
export async function restoreBackup(folder, businessId, backup) {
  checkedBackup(backup);
  await flushSave();
  await host.snapshot('before-restore', folder);
  // The backup as read stays as it was: a restore refused and asked again shows it once more.
  const content = { ...(businessId ? restoredFor(backup, businessId) : backup), meta: stamp() };
  try {
    await writeFolder(folder, content, replacing(state.units[businessId || 'main']));
  } catch (err) {
    if (!refusedAsStale(err)) throw err;
    await reloadAll();
    throw Object.assign(new Error(SAVED_MEANWHILE), { reread: true });
  }
  await reloadAll();
}

// Every file an import may replace, before it does: the main data file and the file of each
// business kept in a folder of its own that was read here.
async function snapshotAll(label) {
  await host.snapshot(label, null);
  for (const [key, unit] of Object.entries(state.units)) {
    if (key !== 'main' && unit && unit.folder) await host.snapshot(label, unit.folder);
  }
}

// Imports what readImport found in a file: a whole data set replaces all data, one business
// replaces the one it names (see importTarget) or is added. Answers {} or { error }, with
// `untouched` when it failed before anything was changed.
export async function importData(found) {
  try {
    await flushSave();
    await snapshotAll('before-import');
  } catch (err) {
    return { error: messageOf(err), untouched: true };
  }
  // Found only now: writing what was pending may have merged another computer's records in,
  // which replaces the records memory held.
  const next =
    found.kind === 'store'
      ? found.store
      : placeImport(state.store, found.business, importTarget(state.store, found.business, found.hadId));
  try {
    // writeStore keeps the business being worked on: make that the imported store's own.
    useStore(next);
    await writeStore(next);
  } catch (err) {
    // The files were not replaced (the host refused the write): memory goes back to what they
    // hold, or every later save would try again to write what cannot be written. A refusal
    // because another computer saved has read them already.
    if (!err.reread) {
      try {
        await reloadAll();
      } catch {
        // The failure card says why the files cannot be read.
      }
    }
    return { error: messageOf(err) };
  }
  return {};
}
