// Rules of data for businesses kept in folders of their own: the folder name suggested for a
// business, and what a chosen folder's data file means for moving a business there. Pure: the
// screens ask the host and act on the answers.
import { isRecord, text } from './util.js';
import { bizName } from './store.js';
import { FORMAT } from './schema.js';

const UNSAFE = /[\\/:*?"<>|]+/g;
const NAME_MAX = 60;

// A text usable as part of a folder name on any system the data may travel to.
export function safeName(n) {
  const s = text(n) || 'Business';
  return s.replace(UNSAFE, '-').replace(/\s+/g, ' ').trim().slice(0, NAME_MAX);
}

export function suggestedFolder(b) {
  return 'Invoicing - ' + safeName(bizName(b));
}

// What a folder's data (a normalised store, or null for no readable data file) is to a
// business that would be kept there:
//   'empty'  no data file: the business can move in
//   'newer'  a file saved by a newer version of Invoicing: never written over from here
//   'this'   a business-folder file of this business alone
//   'other'  data without this business
//   'mixed'  this business together with other data (other businesses, or a main data file
//            that keeps businesses in folders of their own). Writing the business's own file
//            there would replace the others, which would then live only in the backups, so
//            such a folder is refused like one that holds other data.
export function folderVerdict(there, id) {
  if (!there) return 'empty';
  if (typeof there.version === 'number' && there.version > FORMAT) return 'newer';
  const list = Array.isArray(there.businesses) ? there.businesses : [];
  if (!list.some((b) => isRecord(b) && b.id === id)) return 'other';
  const locs = isRecord(there.settings) && isRecord(there.settings.locations) ? there.settings.locations : {};
  const others = list.some((b) => !isRecord(b) || b.id !== id) || Object.keys(locs).some((k) => k !== id);
  return others ? 'mixed' : 'this';
}

// This business's record in a folder's data, or null.
export function businessIn(there, id) {
  const list = there && Array.isArray(there.businesses) ? there.businesses : [];
  return list.find((b) => isRecord(b) && b.id === id) || null;
}

// The content of a business-folder file holding `b` alone.
export function folderContent(b) {
  return { version: FORMAT, settings: { activeBusiness: b.id, businessFolder: true }, businesses: [b] };
}
