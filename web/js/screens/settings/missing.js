// The screen shown in place of every screen but the settings while the business being worked
// on is kept in a folder this computer cannot find: where it was looked for, what to check,
// "Check again", and "Locate folder…" to point at the folder by hand.
import { state } from '../../foundation/state.js';
import { html } from '../../foundation/html.js';
import { toast } from '../../foundation/browser.js';
import { checkFolder } from '../../foundation/host.js';
import { mount, route } from '../../foundation/shell.js';
import { bizName, describeLocation, deviceInfo, resolveLocation } from '../../foundation/store.js';
import { load, locateBusiness } from '../../sync/files.js';
import { folderData } from '../../foundation/folders.js';
import { folderVerdict } from '../../foundation/bizfolders.js';
import { pickFolder } from './bizfolders.js';

function locationOf(b) {
  const locs = state.store.settings.locations;
  return locs && Object.hasOwn(locs, b.id) ? locs[b.id] : null;
}

export function viewMissingFolder() {
  const b = state.db;
  const name = bizName(b);
  const loc = locationOf(b);
  const expected = loc ? resolveLocation(loc) : null;
  const advice = loc && loc.kind
    ? `Make sure ${loc.kind} is installed and signed in on this computer, and that the folder has finished syncing.`
    : 'Make sure the folder is available on this computer.';
  const locate = deviceInfo().canPick
    ? html`<button type="button" data-act="locate">Locate folder…</button>`
    : '';
  mount(
    html`<div class="page-head"><h1>${name}</h1></div>
<div class="card missing-card">
<h2>This business's folder isn't available on this computer</h2>
<p>${name} is kept in its own folder: <b>${describeLocation(loc)}</b>.</p>
${expected ? html`<p class="hint path">Looked in: ${expected}</p>` : ''}
<p class="muted">${advice} If it's somewhere else here, locate it.</p>
<div class="btns"><button type="button" class="primary" data-act="again">Check again</button>${locate}<a class="btn link" href="#/settings">Settings</a></div>
</div>`,
    {
      again: () => checkAgain(),
      locate: () => locateFolder(),
    },
  );
}

async function checkAgain() {
  const id = state.db && state.db.id;
  try {
    await load();
  } catch {
    return; // the failure card says why
  }
  route();
  if (id && state.missingIds.has(id)) toast('Still not found');
}

async function locateFolder() {
  const b = state.db;
  if (!b) return;
  const path = await pickFolder();
  if (!path) return;
  let answer = null;
  try {
    answer = await checkFolder(path);
  } catch {
    answer = null;
  }
  const verdict = folderVerdict(folderData(answer), b.id);
  if (verdict === 'newer') {
    toast('That folder holds data saved by a newer version of Invoicing. Update Invoicing on this computer to use it.');
    return;
  }
  if (verdict === 'mixed') {
    // Using it would replace the other businesses in its file with this one alone.
    toast('That folder holds other businesses as well as ' + bizName(b) + ' — it cannot be used as its own folder');
    return;
  }
  if (verdict !== 'this') {
    toast("That folder doesn't contain " + bizName(b));
    return;
  }
  const r = await locateBusiness(b, path);
  if (r.error) toast('Could not remember that folder: ' + r.error);
  if (r.missing) toast("That folder's data file could not be read as " + bizName(b));
  if (r.error || r.unread || r.missing) return; // a failed read has put up its failure card
  route();
  toast('Found it');
}
