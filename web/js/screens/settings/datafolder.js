// The "Cloud sync & backup" card of the settings screen: where the data lives and whether a
// cloud drive keeps it in step, the folder chooser, and the switch of data folder with the
// decision when the chosen folder already holds data ("Use the data in …", "Combine both",
// "Replace it with this computer's data").
//
// The switch itself is the storage owner's (switchFolder, combineFolder): all or nothing as the
// page sees it. This card asks the questions and says how it went.
import { state } from '../../foundation/state.js';
import { html } from '../../foundation/html.js';
import { decisionHTML } from './decide.js';
import { fdatetime } from '../../foundation/display.js';
import { toast } from '../../foundation/browser.js';
import { storage } from '../../foundation/storage.js';
import * as host from '../../foundation/host.js';
import { messageOf } from '../../foundation/host.js';
import { openModal, closeModal, route } from '../../foundation/shell.js';
import { providerOf } from '../../foundation/store.js';
import { combineFolder, folderForSwitch, switchFolder } from '../../sync/files.js';
import { folderData, storeSummary } from '../../foundation/folders.js';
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

export async function moveToFolder(path) {
  if (path === info().folder) {
    closeModal();
    return;
  }
  let there;
  try {
    there = await folderForSwitch(path);
  } catch (err) {
    toast('Cannot use that folder: ' + messageOf(err));
    return;
  }
  const where = providerOf(path) || 'that folder';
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
        move: () => switchTo(path, 'move', where),
      },
    },
  );
}

function decisionModal(path, where, there) {
  openModal(
    decisionHTML({
      title: `${capital(where)} already has Invoicing data`,
      thereLabel: 'In ' + where,
      there: storeSummary(there),
      mine: storeSummary(state.store),
      advice: html`<p class="muted">Setting up another computer? Choose <b>Use the data in ${where}</b>.</p>
`,
      use: 'Use the data in ' + where,
      replace: "Replace it with this computer's data",
      hint: 'Nothing is lost either way: a copy of the data being replaced is kept in the backups folder.',
    }),
    {
      actions: {
        cancel: closeModal,
        use: () => useData(path, where),
        combine: () => combineBoth(path, where),
        replace: () => switchTo(path, 'move', where),
      },
    },
  );
}

// ---- Switching ----

// What the user is told about the folder in use after a switch went wrong.
function inUse(back, old, path) {
  return back ? ' — still using ' + old : ' — now using ' + path;
}

// Says why a switch failed and which folder is in use; the dialog stays open.
function tellFailed(r, path) {
  toast('Could not switch folders: ' + r.error + inUse(r.back, r.old, path));
  if (r.redraw) route();
}

async function switchTo(path, mode, where) {
  const r = await switchFolder(path, mode);
  if (r.error) {
    tellFailed(r, path);
    return;
  }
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
  if (await stillHasData(path)) await switchTo(path, 'use', where);
}

// "Combine both" (see combineFolder): a failure to switch leaves the dialog open as any failed
// switch does; a failure to combine ends it with the old folder read again.
async function combineBoth(path, where) {
  if (!(await stillHasData(path))) return;
  const r = await combineFolder(path);
  if (r.error && !r.combining) {
    tellFailed(r, path);
    return;
  }
  closeModal();
  if (r.error) toast('Could not combine the data: ' + r.error + inUse(r.back, r.old, path));
  else toast('Combined both — now using the data in ' + where);
  route();
}
