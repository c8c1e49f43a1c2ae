// The lower half of the "Cloud sync & backup" card: the automatic backups of the main data
// folder or of a business kept in a folder of its own (save a copy, restore one), and moving
// data to another computer or app (export and import of all data, the clients spreadsheet).
//
// Restore and import replace data on every computer that syncs it, so each first asks the host
// for a labelled snapshot of every file it is about to replace: one step back is always there.
import { state } from '../../foundation/state.js';
import { html } from '../../foundation/html.js';
import { csvFile, today } from '../../foundation/util.js';
import { fdate } from '../../foundation/display.js';
import { download, toast } from '../../foundation/browser.js';
import { DATA_FILE_LIMIT, listBackups, messageOf, readBackup } from '../../foundation/host.js';
import { openModal, closeModal, route } from '../../foundation/shell.js';
import { bizName, hasLocation, isMissing } from '../../foundation/store.js';
import { importData, restoreBackup as restoreFrom } from '../../sync/files.js';
import { storeSummary } from '../../foundation/folders.js';
import {
  RefusedFileError, checkedBackup, clientRows, exportStore, importTarget, isRefusal, readImport, shownParts, sizeText,
  sortBackups,
} from '../../foundation/backups.js';

const SHOWN = 6;

let backupsUnit = 'main'; // whose backups the list shows: "main" or a business id
let backupsExpanded = false; // all backups, or the newest six

// The folder the host works in for a unit: null (the data folder) for "main" or an unknown key.
export function unitFolder(key) {
  if (key === 'main' || !Object.hasOwn(state.units, key)) return null;
  return state.units[key].folder || null;
}

// Businesses kept in folders of their own that this computer has read.
function ownFolderBusinesses() {
  return state.store.businesses.filter((b) => Object.hasOwn(state.units, b.id) && hasLocation(state.store, b.id));
}

function unitChooser() {
  const own = ownFolderBusinesses();
  if (own.length === 0) return '';
  const opt = (value, label) =>
    html`<option value="${value}"${value === backupsUnit ? html` selected` : ''}>${label}</option>`;
  return html`<label class="field"><span>Backups of</span><select id="backupUnit">${opt('main', 'Main data folder')}${own.map((b) =>
    opt(b.id, bizName(b) + ' (its own folder)'),
  )}</select></label>`;
}

export function backupsColumnsHTML() {
  return html`<div class="grid2 backup-cols">
<div><h3>Automatic backups</h3>${unitChooser()}
<p class="hint">A copy is kept each day you make changes (last 60), in the <code>backups</code> folder next to your data.</p>
<div id="backupList" class="backup-list"><p class="hint">Loading…</p></div></div>
<div><h3>Move to another computer or app</h3>
<p class="hint">The backup file contains everything: all businesses, clients, items, invoices, estimates, payments and settings. Spreadsheet exports open in Excel, Numbers or Google Sheets.</p>
<div class="btns"><button type="button" data-act="export">Export full backup (.json)</button>
<label class="btn file-btn">Import backup…<input type="file" id="importFile" class="sr-only" accept="application/json,.json"></label></div>
<div class="btns"><button type="button" data-act="csvClients">Export clients (.csv)</button>
<a class="btn link" href="#/reports">Invoice &amp; payment spreadsheets →</a></div></div>
</div>`;
}

function labelHTML(name, p) {
  if (!p) return html`${name}`;
  const when = fdate(p.date) + (p.time ? ' ' + p.time : '');
  return html`${when}${p.label ? html` <span class="hint">(${p.label})</span>` : ''}`;
}

function listHTML(list) {
  if (list.length === 0) return html`<p class="hint">No backups yet. The first one is made the next time you change something.</p>`;
  const shown = backupsExpanded ? list : list.slice(0, SHOWN);
  // Told apart against the whole list, so a row reads the same shown folded or in full.
  const parts = shownParts(list.map((b) => b.name));
  const rows = shown.map(
    (b, i) => html`<tr><td>${labelHTML(b.name, parts[i])}<div class="hint">${sizeText(b.size)}</div></td>
<td class="right nowrap"><button type="button" class="small link" data-act="saveBackup" data-name="${b.name}">Save copy</button>
<button type="button" class="small" data-act="restore" data-name="${b.name}">Restore…</button></td></tr>`,
  );
  const more =
    shown.length < list.length
      ? html`<button type="button" class="small link" data-act="allBackups">Show all ${list.length} backups</button>`
      : '';
  return html`<table class="list backup-table"><tbody>${rows}</tbody></table>${more}`;
}

// Fills the list area, after every draw of the settings screen. A draw that came meanwhile
// owns the area: an older answer arriving late is dropped.
let drawn = 0;
export async function drawBackups() {
  const area = document.getElementById('backupList');
  if (!area) return;
  if (!Object.hasOwn(state.units, backupsUnit)) backupsUnit = 'main';
  const chooser = document.getElementById('backupUnit');
  if (chooser) chooser.value = backupsUnit;
  const mine = ++drawn;
  let list;
  try {
    list = sortBackups((await listBackups(unitFolder(backupsUnit))) || []);
  } catch {
    if (mine === drawn && area.isConnected) area.innerHTML = String(html`<p class="hint">Backups are not available here.</p>`);
    return;
  }
  if (mine !== drawn || !area.isConnected) return;
  area.innerHTML = String(listHTML(list));
}

async function saveBackup(name) {
  try {
    const textOf = await readBackup(unitFolder(backupsUnit), name);
    download(name, String(textOf), 'application/json');
  } catch {
    toast('Could not read that backup');
  }
}

// ---- Restore ----

export async function restoreBackup(name) {
  const unit = backupsUnit;
  const folder = unitFolder(unit);
  let backup;
  try {
    const textOf = await readBackup(folder, name);
    backup = checkedBackup(JSON.parse(textOf));
  } catch (err) {
    toast(isRefusal(err) ? refusedText('Not restored', err) : 'That backup could not be read', { warning: isRefusal(err) });
    return;
  }
  askRestore(unit, folder, backup);
}

// The question compares the backup with the data as memory now holds it.
function askRestore(unit, folder, backup) {
  const business = unit === 'main' ? null : state.store.businesses.find((b) => b.id === unit) || null;
  const now = business
    ? storeSummary({ version: 2, settings: {}, businesses: [business] })
    : storeSummary({ ...state.store, businesses: state.store.businesses.filter((b) => !hasLocation(state.store, b.id)) });
  const scope = business
    ? bizName(business) + ' is replaced with the backup'
    : 'The data in your main folder is replaced with the backup (businesses kept in their own folders are not affected)';
  openModal(
    html`<h2>Restore this backup?</h2>
<p><b>Backup:</b> ${storeSummary(backup)}</p>
<p><b>Now:</b> ${now}</p>
<p class="muted">${scope}, on every computer that syncs it. A copy of the current data is saved first, so you can undo this by restoring that copy.</p>
<div class="modal-actions"><button type="button" data-act="cancel">Cancel</button><button type="button" class="primary" data-act="go">Restore backup</button></div>`,
    {
      actions: {
        cancel: closeModal,
        go: () => runRestore(unit, folder, business, backup),
      },
    },
  );
}

// Why a file was refused, and that nothing changed: the user may go looking for a better copy.
function refusedText(what, err) {
  return `${what}: ${messageOf(err)} Nothing was changed.`;
}

let restoring = false;
async function runRestore(unit, folder, business, backup) {
  if (restoring) return;
  restoring = true;
  try {
    await restoreFrom(folder, business ? business.id : null, backup);
  } catch (err) {
    toast('Restore failed: ' + messageOf(err));
    if (err && err.reread) {
      // Another computer saved meanwhile and its save is now in memory: the question is asked
      // again, so what it says the restore replaces includes that save.
      route();
      askRestore(unit, folder, backup);
    }
    return;
  } finally {
    restoring = false;
  }
  closeModal();
  toast('Backup restored');
  route();
}

// ---- Import ----

function question(found) {
  if (found.kind === 'store') {
    const n = found.count;
    return `Replace ALL businesses with this backup (${n} ${n === 1 ? 'business' : 'businesses'})? Your current data is kept in the daily backup folder.`;
  }
  const target = importTarget(state.store, found.business, found.hadId);
  return target
    ? `Replace ${bizName(target)} with this backup? Your current data is kept in the daily backup folder.`
    : `Add ${bizName(found.business)} from this backup as a business?`;
}

async function readFile(file) {
  // Read whole, a larger file could only fill memory with data no write can keep.
  if (file.size > DATA_FILE_LIMIT) {
    throw new RefusedFileError(`The file is larger than ${DATA_FILE_LIMIT / 1024 / 1024} MB, the most a data file may hold.`);
  }
  return readImport(JSON.parse(await file.text()));
}

async function importFile(input) {
  const file = input.files && input.files[0];
  input.value = ''; // the same file may be chosen again
  if (!file) return;
  let found;
  try {
    found = await readFile(file);
  } catch (err) {
    if (isRefusal(err)) {
      toast(refusedText('Not imported', err), { warning: true });
      return;
    }
    found = null;
  }
  if (!found) {
    toast('That file is not a valid backup');
    return;
  }
  // A business whose folder is not here is only a stand-in: what replaced it would be written
  // nowhere and the stand-in read back, losing the import without a word.
  const target = found.kind === 'business' ? importTarget(state.store, found.business, found.hadId) : null;
  if (target && isMissing(target)) {
    toast(`${bizName(target)} is kept in a folder that is not here — locate its folder first, then import`, { warning: true });
    return;
  }
  if (!confirm(question(found))) return;
  const r = await importData(found);
  if (r.error && r.untouched) {
    toast('Import failed: ' + r.error + ' — nothing was changed');
    return;
  }
  // The file was read and understood; what failed is writing it, and saying the file is no
  // backup would send the user looking for the wrong fault.
  toast(r.error ? 'Import failed: ' + r.error : 'Backup imported');
  route();
}

// ---- Export ----

function exportAll() {
  const out = exportStore(state.store, state.missingIds);
  download('invoicing-backup-' + today() + '.json', JSON.stringify(out, null, 1), 'application/json');
}

// The file holds every business's clients; it is opened on this computer, whose spreadsheet
// most likely reads numbers the way the business worked on does.
function exportClients() {
  const locale = state.db && state.db.settings ? state.db.settings.locale : undefined;
  download('clients-' + today() + '.csv', csvFile(clientRows(state.store), locale), 'text/csv');
}

export const backupActions = {
  allBackups: () => {
    backupsExpanded = true;
    drawBackups();
  },
  restore: ({ name }) => restoreBackup(name),
  saveBackup: ({ name }) => saveBackup(name),
  export: () => exportAll(),
  csvClients: () => exportClients(),
};

// The change events of the columns; answers whether it handled the event.
export function backupChange(el) {
  if (el.id === 'backupUnit') {
    backupsUnit = el.value;
    backupsExpanded = false;
    drawBackups();
    return true;
  }
  if (el.id === 'importFile') {
    importFile(el);
    return true;
  }
  return false;
}
