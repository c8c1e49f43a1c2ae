// Turns in-memory edits into file writes and keeps memory in step with what other computers
// save. Screens change records and call save(); one write runs 300 ms after the last change, at
// most one write runs at a time, and the remote check stays away while anything is unwritten.
import { state } from '../foundation/state.js';
import { html } from '../foundation/html.js';
import { mount, route, isModalOpen } from '../foundation/shell.js';
import { notice, toast } from '../foundation/browser.js';
import { storage } from '../foundation/storage.js';
import { messageOf } from '../foundation/host.js';
import {
  adoptAll, deviceName, hasLocation, isPlaceholder, readAll, signature, splitStore, useStore,
  withMetaText,
} from '../foundation/store.js';
import { readyBases, revInFlight, stamp, unitRev, unitText, writeParts } from './sync.js';

export { readyBases };
import { describeFindings } from './mergeNotice.js';
import { mergeConflicts } from './conflicts.js';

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

export function isEditing() {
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
export function writeNow() {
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
    if (merged && !isEditing()) {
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
export async function reloadAll() {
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
// changed since keeps the beacon's content as a backup instead of overwriting that work.
function sendOnClose() {
  // Pending, or written and failed: either way the files lack the change and this is its last
  // chance. (A write still on its way is covered too: the beacon names the revision it lands
  // with.)
  if (!state.store || !unsaved()) return;
  clearTimeout(saveTimer);
  saveTimer = null;
  const main = splitStore(state.store)[0].content;
  const unit = state.units.main;
  // The pending change may lie only in business folders, which a beacon cannot carry.
  const mainText = JSON.stringify(main);
  if (mainText === unitText(unit)) return;
  const text = withMetaText(mainText, stamp());
  const base = revInFlight('main') ?? unitRev(unit);
  const url = '/api/db?base=' + encodeURIComponent(base);
  // Browsers take at most 64 KiB in beacons; a larger file goes as an ordinary request, which
  // usually still reaches the host on loopback before the page is gone.
  if (navigator.sendBeacon(url, new Blob([text], { type: 'application/json' }))) return;
  fetch(url, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: text }).catch(() => {});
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
