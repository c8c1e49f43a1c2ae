// The "Cloud sync & backup" card of the settings screen: where the data lives and whether a
// cloud drive keeps it in step, the folder chooser, and the switch of data folder with the
// decision when the chosen folder already holds data ("Use the data in …", "Combine both",
// "Replace it with this computer's data").
//
// A switch is all or nothing as the page sees it: once the host has taken the new folder, the
// page must also read it; when that fails the host is sent back to the folder the page's data
// came from, so memory and the folder in use always belong together and nothing is written to
// the wrong folder.
import { state } from '../../foundation/state.js';
import { html } from '../../foundation/html.js';
import { clone } from '../../foundation/util.js';
import { fdatetime } from '../../foundation/display.js';
import { toast } from '../../foundation/browser.js';
import { storage } from '../../foundation/storage.js';
import * as host from '../../foundation/host.js';
import { messageOf } from '../../foundation/host.js';
import { openModal, closeModal, route } from '../../foundation/shell.js';
import { providerOf, useStore } from '../../foundation/store.js';
import { flushSave, reloadAll, writeProblem, writeStore } from '../../sync/files.js';
import { folderData, storeSummary } from '../../foundation/folders.js';
import { combineStores } from '../../sync/sync.js';
import { conflictActions, conflictsHTML } from './conflictsCard.js';

// "that folder" opens a heading as "That folder".
const capital = (s) => s.charAt(0).toUpperCase() + s.slice(1);

function info() {
  return state.syncInfo || {};
}

// ---- The card ----

// `lower` is the card's lower half (the backups and the move to another computer or app).
export function syncCardHTML(lower = '') {
  const si = info();
  const prov = providerOf(si.folder);
  const meta = (state.store && state.store.meta) || {};
  const saved = meta.savedAt
    ? ' · Last saved ' + fdatetime(meta.savedAt) + (meta.savedBy ? ' on ' + meta.savedBy : '')
    : '';
  const status = prov
    ? html`<b>Syncing with ${prov}</b><div class="hint">Your data is backed up to your ${prov} account and stays in step on every computer where Invoicing uses the same folder.</div>`
    : html`<b>Stored on this computer only</b><div class="hint">Not backed up to the cloud. Choose a folder in iCloud Drive, Google Drive, OneDrive or Dropbox to back up and use your data on other computers.</div>`;
  const folder = si.folder ? html`<div class="hint">Data folder: <span class="path">${si.folder}</span></div>` : '';
  const buttons = [];
  if (si.folder) {
    buttons.push(
      prov
        ? html`<button type="button" data-act="chooseFolder">Change data folder…</button>`
        : html`<button type="button" class="primary" data-act="chooseFolder">Set up cloud sync…</button>`,
    );
  }
  if (storage.native()) buttons.push(html`<button type="button" data-act="showData">Show in Finder</button>`);
  return html`<div class="card sync-card"><h2>Cloud sync &amp; backup</h2>
<div class="sync-status${prov ? '' : ' local'}"><span class="dot"></span><div>${status}${folder}
<div class="hint">This computer: ${info().device || ''}${saved}</div></div></div>
${conflictsHTML()}
${buttons.length ? html`<div class="btns">${buttons}</div>` : ''}
${lower}
</div>`;
}

export const syncActions = {
  chooseFolder: () => chooseFolderModal(),
  showData: () => storage.post({ type: 'showData' }),
  ...conflictActions,
};

// ---- The folder chooser ----

export function chooseFolderModal() {
  const si = info();
  const current = si.folder;
  const clouds = Array.isArray(si.cloudFolders) ? si.cloudFolders.filter((f) => f && typeof f === 'object') : [];
  const choices = clouds.length
    ? clouds.map((f) => {
      const here = f.path === current;
      return html`<button type="button" class="folder-opt" data-act="pick" data-path="${f.path}"${here ? html` disabled` : ''}>
<b>${f.name}</b>${here ? html` <span class="badge current">Current</span>` : ''}<div class="hint path">${f.path}</div></button>`;
    })
    : html`<div class="card empty">No cloud drive found on this computer. Install iCloud Drive, Google Drive, OneDrive or Dropbox, sign in, then come back here.</div>`;
  const other = si.canPick
    ? html`<button type="button" class="folder-opt" data-act="pickOther"><b>Choose another folder…</b><div class="hint">Any folder, e.g. inside Box or a network drive</div></button>`
    : '';
  const local =
    si.localFolder && si.localFolder !== current
      ? html`<button type="button" class="folder-opt" data-act="pick" data-path="${si.localFolder}"><b>This computer only</b><div class="hint">No cloud backup or syncing</div></button>`
      : '';
  openModal(
    html`<h2>Where should your data live?</h2>
<p class="muted">Pick a folder that your cloud drive syncs. Your data is then backed up to your cloud account, and any computer with Invoicing pointed at the same folder sees the same businesses, clients and invoices.</p>
${choices}${other}${local}
<div class="modal-actions"><button type="button" data-act="cancel">Cancel</button></div>`,
    {
      wide: true,
      actions: {
        cancel: closeModal,
        pick: ({ path }) => moveToFolder(path),
        pickOther: () => pickOther(),
      },
    },
  );
}

async function pickOther() {
  let chosen = '';
  try {
    chosen = await host.pickFolder();
  } catch {
    chosen = ''; // a dialog that fails is a dialog that chose nothing
  }
  if (typeof chosen === 'string' && chosen) await moveToFolder(chosen);
}

// ---- Moving ----

// Writes what is pending and answers what the folder holds. The move must copy a data file
// that has every change in it, so a write that failed stops it as a failed flush would.
async function checkFolder(path) {
  await flushSave();
  const problem = writeProblem();
  if (problem) throw new Error(problem);
  return host.checkFolder(path);
}

export async function moveToFolder(path) {
  if (path === info().folder) {
    closeModal();
    return;
  }
  let answer;
  try {
    answer = await checkFolder(path);
  } catch (err) {
    toast('Cannot use that folder: ' + messageOf(err));
    return;
  }
  const where = providerOf(path) || 'that folder';
  const there = folderData(answer);
  if (there) decisionModal(path, where, there);
  else moveModal(path, where);
}

function moveModal(path, where) {
  openModal(
    html`<h2>Move your data to ${where}?</h2>
<p>${storeSummary(state.store)}</p>
<p class="muted">Your data file and backups are copied to <span class="path">${path}</span>. The old folder is left untouched as an extra copy.</p>
<div class="modal-actions"><button type="button" data-act="cancel">Cancel</button><button type="button" class="primary" data-act="move">Move data</button></div>`,
    {
      actions: {
        cancel: closeModal,
        move: () => switchFolder(path, 'move', where),
      },
    },
  );
}

function decisionModal(path, where, there) {
  openModal(
    html`<h2>${capital(where)} already has Invoicing data</h2>
<p><b>In ${where}:</b> ${storeSummary(there)}</p>
<p><b>On this computer:</b> ${storeSummary(state.store)}</p>
<p class="muted">Setting up another computer? Choose <b>Use the data in ${where}</b>.</p>
<div class="decide">
  <button type="button" class="primary" data-act="use">Use the data in ${where}</button>
  <button type="button" data-act="combine">Combine both</button>
  <button type="button" class="danger" data-act="replace">Replace it with this computer's data</button>
</div>
<p class="hint">Nothing is lost either way: a copy of the data being replaced is kept in the backups folder.</p>
<div class="modal-actions"><button type="button" data-act="cancel">Cancel</button></div>`,
    {
      actions: {
        cancel: closeModal,
        use: () => useData(path, where),
        combine: () => combineBoth(path, where),
        replace: () => switchFolder(path, 'move', where),
      },
    },
  );
}

// ---- Switching ----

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

// What the user is told about the folder in use after a switch went wrong.
function inUse(back, old, path) {
  return back ? ' — still using ' + old : ' — now using ' + path;
}

// Switches with a mode; answers whether the switch went through. A failure leaves the dialog
// open and says which folder is in use.
async function switchTo(path, mode) {
  const old = info().folder;
  try {
    await follow(path, mode);
    return true;
  } catch (err) {
    const back = err.hostMoved ? await goBack(old, false) : true;
    toast('Could not switch folders: ' + messageOf(err) + inUse(back, old, path));
    if (err.redraw) route();
    return false;
  }
}

async function switchFolder(path, mode, where) {
  if (!(await switchTo(path, mode))) return;
  closeModal();
  toast((mode === 'use' ? 'Now using the data in ' : 'Your data is now stored in ') + where);
  route();
}

// The dialog may have stood open a while: a folder whose data went meanwhile (a drive
// unplugged, a folder deleted) must not be taken as empty, which would show a blank business.
async function stillHasData(path) {
  let answer = null;
  try {
    answer = await host.checkFolder(path);
  } catch (err) {
    toast('Cannot use that folder: ' + messageOf(err));
    return false;
  }
  if (folderData(answer)) return true;
  toast('Cannot use that folder: its data file is no longer there');
  return false;
}

async function useData(path, where) {
  if (await stillHasData(path)) await switchFolder(path, 'use', where);
}

// "Combine both": take the folder's data, join this computer's into it and write the result
// there. Before the write the folder's own file is kept as a labelled backup. When anything
// after the switch fails, the host goes back to the old folder, whose files still hold this
// computer's data as it was (the switch copies nothing and changes nothing there).
async function combineBoth(path, where) {
  if (!(await stillHasData(path))) return;
  const old = info().folder;
  const mine = clone(state.store);
  if (!(await switchTo(path, 'use'))) return;
  try {
    const combined = combineStores(mine, state.store);
    await host.snapshot('before-combine');
    // writeStore keeps the business being worked on: make that the combined store's own.
    useStore(combined);
    await writeStore(combined);
  } catch (err) {
    const back = await goBack(old, true);
    closeModal();
    toast('Could not combine the data: ' + messageOf(err) + inUse(back, old, path));
    route();
    return;
  }
  closeModal();
  toast('Combined both — now using the data in ' + where);
  route();
}
