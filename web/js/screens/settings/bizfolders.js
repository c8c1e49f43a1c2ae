// Where a business is kept: the dialog offering its own folder (in a cloud drive, or any folder
// picked by hand) or the main data folder, and the move itself, with the three answers when
// the chosen folder already holds the business.
//
// A move never loses the business. The business's own file is written into the folder before
// the main data file lets go of it: when the folder refuses the file (no right to write there,
// a file too large for the host's call), nothing has changed and the user is told why. When
// the main data file then cannot be written, memory goes back to keeping the business where it
// was; the file already written in the folder stays as an extra copy.
import { state } from '../../foundation/state.js';
import { html } from '../../foundation/html.js';
import { clone } from '../../foundation/util.js';
import { toast } from '../../foundation/browser.js';
import * as host from '../../foundation/host.js';
import { messageOf } from '../../foundation/host.js';
import { openModal, closeModal, route } from '../../foundation/shell.js';
import {
  bizName, describeLocation, deviceInfo, joinPath, locations, makeLocation, resolveLocation, writeFolder,
} from '../../foundation/store.js';
import { mergeStores, stamp } from '../../sync/sync.js';
import { normalizeStore } from '../../foundation/schema.js';
import { flushSave, load, writeNow, writeProblem } from '../../sync/files.js';
import { folderData, storeSummary } from '../../foundation/folders.js';
import { businessIn, folderContent, folderVerdict, suggestedFolder } from '../../foundation/bizfolders.js';

function clouds() {
  const list = deviceInfo().cloudFolders;
  return Array.isArray(list) ? list.filter((f) => f && typeof f.root === 'string' && f.root) : [];
}

// ---- The dialog ----

export function businessFolderModal(b) {
  if (!b) return;
  const locs = state.store.settings.locations;
  const loc = locs && Object.hasOwn(locs, b.id) ? locs[b.id] : null;
  const current = loc ? resolveLocation(loc) : null;
  const name = bizName(b);
  const main = loc
    ? html`<button type="button" class="folder-opt" data-act="toMain"><b>Main data folder</b><div class="hint">Together with your other businesses</div></button>`
    : html`<p class="hint">Now: in the main data folder, together with your other businesses.</p>`;
  const drives = clouds().map((f) => {
    const path = joinPath(f.root, suggestedFolder(b));
    const here = path === current;
    return html`<button type="button" class="folder-opt" data-act="toPath" data-path="${path}"${here ? html` disabled` : ''}>
<b>${f.name}</b>${here ? html` <span class="badge paid">Current</span>` : ''}<div class="hint path">${path}</div></button>`;
  });
  const other = deviceInfo().canPick
    ? html`<button type="button" class="folder-opt" data-act="toPicked"><b>Choose another folder…</b><div class="hint">Pick an empty folder, or one that already holds this business</div></button>`
    : '';
  openModal(
    html`<h2>Where should ${name} be stored?</h2>
<p class="muted">Keep this business in its own folder to separate its data from your other businesses, for example in a different cloud drive. The folder holds only this business, with its own backups. Other computers find it automatically in the same cloud drive.</p>
${main}${drives}${other}
<div class="modal-actions"><button type="button" data-act="cancel">Cancel</button></div>`,
    {
      wide: true,
      actions: {
        cancel: closeModal,
        toMain: () => storeBusinessIn(b, null),
        toPath: ({ path }) => storeBusinessIn(b, path),
        toPicked: () => pickAndStore(b),
      },
    },
  );
}

// The host's folder dialog; a failure counts as cancelled.
export async function pickFolder() {
  try {
    const chosen = await host.pickFolder();
    return typeof chosen === 'string' ? chosen : '';
  } catch {
    return '';
  }
}

async function pickAndStore(b) {
  const path = await pickFolder();
  if (path) await storeBusinessIn(b, path);
}

// ---- Moving ----

// What memory holds about where `b` is kept, to put back when the move cannot be recorded.
function whereNow(b) {
  const locs = locations();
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
  const list = state.store.businesses;
  const i = list.findIndex((x) => x.id === b.id);
  if (i >= 0 && list[i] !== was.record) {
    const wasActive = state.db === list[i];
    list[i] = was.record;
    if (wasActive) state.db = was.record;
  }
}

// Whether the main data file as last written keeps `b` where memory now says it is.
function mainRecords(b, path) {
  const base = state.units.main && state.units.main.base;
  const locs = base && base.settings && base.settings.locations;
  const loc = locs && Object.hasOwn(locs, b.id) ? locs[b.id] : null;
  return path === null ? !loc : !!loc && resolveLocation(loc) === path;
}

// The common ending: the main data file records the move, then everything is read again.
async function finish(b, path, was, message) {
  await writeNow();
  const problem = writeProblem();
  if (problem && !mainRecords(b, path)) {
    putBack(b, was);
    toast('Could not move it: ' + problem);
    return;
  }
  try {
    await load();
  } catch (err) {
    toast('Could not move it: ' + messageOf(err));
    return;
  }
  closeModal();
  toast(message);
  route();
}

// The business now lives in `path`; its unit's base is what that folder's file holds.
function link(b, path, base) {
  locations()[b.id] = makeLocation(path, bizName(b));
  state.units[b.id] = { folder: path, base };
  state.missingIds.delete(b.id);
}

// Writes `content` as the folder's file. Answers what was written, or null after telling the
// user why the folder refused it (nothing has changed then).
async function writeFirst(path, content) {
  const written = { ...content, meta: stamp() };
  try {
    await writeFolder(path, written);
  } catch (err) {
    toast('Could not move it: ' + messageOf(err) + ' — it stays where it was');
    return null;
  }
  return JSON.parse(JSON.stringify(written));
}

let moving = false;
export async function storeBusinessIn(b, path) {
  if (moving) return;
  moving = true;
  try {
    await move(b, path);
  } finally {
    moving = false;
  }
}

async function move(b, path) {
  await flushSave();
  const name = bizName(b);
  const was = whereNow(b);
  if (path === null) {
    delete locations()[b.id];
    delete state.units[b.id];
    // A business whose folder is missing comes back as it is known here: its placeholder.
    state.missingIds.delete(b.id);
    await finish(b, null, was, name + ' is now stored in the main data folder. Its old folder was left as an extra copy.');
    return;
  }
  if (path === deviceInfo().folder) {
    toast('That is the main data folder — choose “Main data folder” instead');
    return;
  }
  let answer;
  try {
    answer = await host.checkFolder(path);
  } catch (err) {
    toast('Cannot use that folder: ' + messageOf(err));
    return;
  }
  const there = folderData(answer);
  const verdict = folderVerdict(there, b.id);
  if (verdict === 'other') {
    toast('That folder already holds other Invoicing data. Choose an empty folder.');
    return;
  }
  if (verdict === 'mixed') {
    toast('That folder holds other businesses as well as this one. Choose an empty folder, or one that holds only this business.');
    return;
  }
  const dest = describeLocation(makeLocation(path, name));
  if (verdict === 'empty') moveModal(b, path, name, dest, was);
  else decisionModal(b, path, name, dest, was, there);
}

function moveModal(b, path, name, dest, was) {
  openModal(
    html`<h2>Move ${name} to its own folder?</h2>
<p class="path">${path}</p>
<p class="muted">Its clients, items, invoices, estimates and settings move to this folder; your other businesses stay where they are. ${
  was.loc !== undefined ? 'The old folder is left as an extra copy.' : ''
}</p>
<div class="modal-actions"><button type="button" data-act="cancel">Cancel</button><button type="button" class="primary" data-act="go">Move ${name}</button></div>`,
    {
      actions: {
        cancel: closeModal,
        go: () =>
          once(async () => {
            const written = await writeFirst(path, folderContent(b));
            if (!written) return;
            link(b, path, written);
            await finish(b, path, was, name + ' is now stored in ' + dest);
          }),
      },
    },
  );
}

function decisionModal(b, path, name, dest, was, there) {
  openModal(
    html`<h2>That folder already has ${name}</h2>
<p><b>In that folder:</b> ${storeSummary(there)}</p>
<p><b>On this computer:</b> ${storeSummary({ version: 2, settings: {}, businesses: [b] })}</p>
<div class="decide">
  <button type="button" class="primary" data-act="use">Use the copy in that folder</button>
  <button type="button" data-act="combine">Combine both</button>
  <button type="button" class="danger" data-act="replace">Replace it with this computer's copy</button>
</div>
<p class="hint">A copy of whatever gets replaced is kept in that folder's backups.</p>
<div class="modal-actions"><button type="button" data-act="cancel">Cancel</button></div>`,
    {
      actions: {
        cancel: closeModal,
        use: () => once(() => useCopy(b, path, name, dest, was, there)),
        combine: () => once(() => combineBoth(b, path, name, dest, was, there)),
        replace: () => once(() => replaceCopy(b, path, name, dest, was)),
      },
    },
  );
}

// One answer at a time: a second click while the first is on its way does nothing.
let answering = false;
async function once(fn) {
  if (answering) return;
  answering = true;
  try {
    await fn();
  } finally {
    answering = false;
  }
}

// The folder's copy replaces this one; nothing is written to the folder.
async function useCopy(b, path, name, dest, was, there) {
  const theirs = businessIn(there, b.id);
  const list = state.store.businesses;
  const i = list.indexOf(b);
  if (i >= 0) list[i] = theirs;
  if (state.db === b) state.db = theirs;
  link(theirs, path, clone(there));
  await finish(b, path, was, 'Now using ' + name + ' from ' + dest);
}

// Both copies joined with no base, so everything of either side stays and this computer's
// values win where they differ. The joined file is written first, then the main data file.
async function combineBoth(b, path, name, dest, was, there) {
  const mine = JSON.parse(JSON.stringify(folderContent(b)));
  const { content } = mergeStores(undefined, mine, normalizeStore(clone(there)));
  const joined = content.businesses.find((x) => x.id === b.id) || content.businesses[0];
  const written = await writeFirst(path, folderContent(joined));
  if (!written) return;
  const record = written.businesses[0];
  const list = state.store.businesses;
  const i = list.indexOf(b);
  if (i >= 0) list[i] = record;
  if (state.db === b) state.db = record;
  link(record, path, clone(written));
  await finish(b, path, was, name + ' combined and stored in ' + dest);
}

async function replaceCopy(b, path, name, dest, was) {
  try {
    await host.snapshot('replaced', path);
  } catch (err) {
    toast('Could not move it: ' + messageOf(err));
    return;
  }
  const written = await writeFirst(path, folderContent(b));
  if (!written) return;
  link(b, path, written);
  await finish(b, path, was, name + ' is now stored in ' + dest);
}
