// Where a business is kept: the dialog offering its own folder (in a cloud drive, or any folder
// picked by hand) or the main data folder, and the questions of a move, with the three answers
// when the chosen folder already holds the business. The move itself is the storage owner's
// (moveBusiness): it never loses the business, and when it fails the user is told why.
import { state } from '../../foundation/state.js';
import { html } from '../../foundation/html.js';
import { decisionHTML } from './decide.js';
import { toast } from '../../foundation/browser.js';
import * as host from '../../foundation/host.js';
import { messageOf } from '../../foundation/host.js';
import { openModal, closeModal, route } from '../../foundation/shell.js';
import {
  bizName, describeLocation, deviceInfo, hasLocation, joinPath, makeLocation, resolveLocation,
} from '../../foundation/store.js';
import { flushSave, moveBusiness } from '../../sync/files.js';
import { folderData, storeSummary } from '../../foundation/folders.js';
import { folderVerdict, suggestedFolder } from '../../foundation/bizfolders.js';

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

// Says how the move went: `done` once it went through, else why it did not.
function tell(r, done) {
  if (r.error) {
    toast('Could not move it: ' + r.error + (r.stays ? ' — it stays where it was' : ''));
    return;
  }
  closeModal();
  toast(done);
  route();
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
  if (path === null) {
    const r = await moveBusiness(b, null);
    tell(r, name + ' is now stored in the main data folder. Its old folder was left as an extra copy.');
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
  if (verdict === 'newer') {
    toast('That folder holds data saved by a newer version of Invoicing. Update Invoicing on this computer to use it.');
    return;
  }
  if (verdict === 'other') {
    toast('That folder already holds other Invoicing data. Choose an empty folder.');
    return;
  }
  if (verdict === 'mixed') {
    toast('That folder holds other businesses as well as this one. Choose an empty folder, or one that holds only this business.');
    return;
  }
  const dest = describeLocation(makeLocation(path, name));
  const kept = hasLocation(state.store, b.id);
  if (verdict === 'empty') moveModal(b, path, name, dest, kept);
  else decisionModal(b, path, name, dest, there);
}

function moveModal(b, path, name, dest, kept) {
  openModal(
    html`<h2>Move ${name} to its own folder?</h2>
<p class="path">${path}</p>
<p class="muted">Its clients, items, invoices, estimates and settings move to this folder; your other businesses stay where they are. ${
  kept ? 'The old folder is left as an extra copy.' : ''
}</p>
<div class="modal-actions"><button type="button" data-act="cancel">Cancel</button><button type="button" class="primary" data-act="go">Move ${name}</button></div>`,
    {
      actions: {
        cancel: closeModal,
        go: () => once(async () => tell(await moveBusiness(b, path, 'move'), name + ' is now stored in ' + dest)),
      },
    },
  );
}

function decisionModal(b, path, name, dest, there) {
  openModal(
    decisionHTML({
      title: 'That folder already has ' + name,
      thereLabel: 'In that folder',
      there: storeSummary(there),
      mine: storeSummary({ settings: {}, businesses: [b] }),
      use: 'Use the copy in that folder',
      replace: "Replace it with this computer's copy",
      hint: "A copy of whatever gets replaced is kept in that folder's backups.",
    }),
    {
      actions: {
        cancel: closeModal,
        use: () => once(async () => tell(await moveBusiness(b, path, 'use', there), 'Now using ' + name + ' from ' + dest)),
        combine: () =>
          once(async () => tell(await moveBusiness(b, path, 'combine', there), name + ' combined and stored in ' + dest)),
        replace: () =>
          once(async () => tell(await moveBusiness(b, path, 'replace'), name + ' is now stored in ' + dest)),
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
