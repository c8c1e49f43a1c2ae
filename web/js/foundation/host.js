// The host's calls, each a function with its arguments: the one place that names a call. The
// page's storage (storage.js) carries them; the host answers as documented beside each. A
// folder given as null or "" means the data folder.
import { storage } from './storage.js';

const folderArg = (folder) => folder || '';

// The largest data file the host takes in one write (its request body limit).
export const DATA_FILE_LIMIT = 64 * 1024 * 1024;

// The words of a failure for a notice: its message, else the thrown value itself.
export const messageOf = (err) => (err && err.message) || String(err);

// The data file in `folder` as JSON text or a parsed value, or null when there is none.
export const readData = (folder) => storage.call('readData', { folder });

// Writes `data` (JSON text) as the data file in `folder`. With `base`, the host writes only
// while the file still has that revision and refuses with 409 otherwise.
export function writeData(folder, data, base) {
  return storage.call('writeData', typeof base === 'string' ? { folder, data, base } : { folder, data });
}

// The backups of `folder`: [{ name, size, modified }].
export const listBackups = (folder) => storage.call('listBackups', { folder: folderArg(folder) });

// One backup's JSON text.
export const readBackup = (folder, name) => storage.call('readBackup', { folder: folderArg(folder), name });

// A labelled backup of the data file in `folder` as it is now.
export const snapshot = (label, folder) => storage.call('snapshot', { label, folder: folderArg(folder) });

// What `path` holds: { exists, data (the data file's text) }.
export const checkFolder = (path) => storage.call('checkFolder', { path });

// The host's folder dialog: the chosen path, or anything else for none.
export const pickFolder = () => storage.call('pickFolder');

// The host takes `path` as its data folder: `mode` "move" copies the data there, "use" takes
// what is there.
export const setFolder = (path, mode) => storage.call('setFolder', { path, mode });

// This computer: { device, folder, localFolder, cloudFolders, canPick }.
export const syncInfo = () => storage.call('syncInfo');

// Conflicted copies a cloud drive left beside the data file in `folder`:
// [{ name, size, modified, readable }], `readable` false for a copy the host could not read
// whole (an entry without it counts as readable).
export const listConflicts = (folder) => storage.call('listConflicts', { folder: folderArg(folder) });

// One conflicted copy's text.
export const readConflict = (folder, name) => storage.call('readConflict', { folder: folderArg(folder), name });

// Puts a conflicted copy away among the backups under `label`, while it still has revision `rev`.
export const moveConflict = (folder, name, label, rev) =>
  storage.call('moveConflict', { folder: folderArg(folder), name, label, rev });
