// Conflicted copies of the data files. When two computers write a data file while apart, a
// cloud-drive client does not merge them: it keeps the other version beside db.json under a
// name of its own ("db (PC's conflicted copy 2026-12-16).json", "db (1).json", ...), and the
// work saved in it would silently be left out. At start-up and at each remote check the page
// merges every such copy into its file with the merge and repair that sync uses, writes the
// result, and has the host put the copy away among the backups (it leaves the synced folder but
// can still be restored). A copy that cannot be merged stays where it is and is listed, so the
// user can try again (the sync card on the settings screen).
import { state } from '../foundation/state.js';
import { storage } from '../foundation/storage.js';
import { listConflicts, messageOf, moveConflict, readConflict, snapshot } from '../foundation/host.js';
import { isRecord } from '../foundation/util.js';
import { normalizeStore, FORMAT } from '../foundation/schema.js';
import { mergeWithoutBase, stamp } from './sync.js';
import { withoutMeta } from './bases.js';
import { readFolder, revOf, writeFolder } from '../foundation/store.js';
import { notice } from '../foundation/browser.js';
import { describeFindings } from './mergeNotice.js';

// The label of a merged copy in the backups list ("merged conflicted copy").
export const MERGED_LABEL = 'merged-conflicted-copy';
// How often the write of a merged file is tried again when another writer got there first.
const WRITE_ATTEMPTS = 5;

// Record lists counted in the notice, with the words for one and for several.
const COUNTED = [
  ['invoices', 'invoice', 'invoices'],
  ['estimates', 'estimate', 'estimates'],
  ['credits', 'credit note', 'credit notes'],
  ['clients', 'client', 'clients'],
  ['items', 'item', 'items'],
];

// ---- merging two versions ----

const businessesOf = (s) => (isRecord(s) && Array.isArray(s.businesses) ? s.businesses.filter(isRecord) : []);

// What the merge added to `before`: per counted list, the records whose id `before` lacked
// (records of a business new to `before` included), and the new businesses themselves. With
// `copy`, the version merged in, a business it does not hold either was brought by neither
// side: the blank business a store left with none is given is no business added.
export function addedCounts(before, after, copy) {
  const had = new Map(businessesOf(before).map((b) => [b.id, b]));
  const brought = copy === undefined ? null : new Set(businessesOf(copy).map((b) => b.id));
  const counts = { businesses: 0 };
  for (const [key] of COUNTED) counts[key] = 0;
  for (const b of businessesOf(after)) {
    const old = had.get(b.id);
    if (!old && brought && !brought.has(b.id)) continue;
    if (!old) counts.businesses++;
    // A record this side had deleted that the merge keeps (the other side changed it later) is
    // back, not new: the notice says so on a line of its own.
    const deleted = old && Array.isArray(old.deletions) ? old.deletions.filter(isRecord).map((m) => m.id) : [];
    for (const [key] of COUNTED) {
      const ids = new Set(old && Array.isArray(old[key]) ? old[key].filter(isRecord).map((r) => r.id) : []);
      for (const id of deleted) ids.add(id);
      for (const r of Array.isArray(b[key]) ? b[key] : []) if (isRecord(r) && !ids.has(r.id)) counts[key]++;
    }
  }
  return counts;
}

// "Merged a conflicting copy from PC-NAME: 3 invoices, 1 client added".
export function mergedSentence(from, counts) {
  const words = [['businesses', 'business', 'businesses'], ...COUNTED];
  const parts = words.filter(([k]) => counts[k] > 0).map(([k, one, many]) => `${counts[k]} ${counts[k] === 1 ? one : many}`);
  const head = `Merged a conflicting copy from ${from || 'another computer'}`;
  return parts.length ? `${head}: ${parts.join(', ')} added` : `${head}: no new records`;
}

// The computer a cloud client named in the copy's name, or "".
export function deviceFromName(name) {
  let m = /^db \((.+)'s conflicted copy/.exec(name);
  if (m) return m[1];
  m = /^db \((.+)\)\.json$/.exec(name);
  if (m && !/^\d+$/.test(m[1])) return m[1];
  m = /^db-(.+)\.json$/.exec(name);
  return m ? m[1] : '';
}

// ---- the files ----

const folderArg = (folder) => folder || '';

// Merges one copy into its folder's data file and puts it away. Answers what the notice says;
// throws when the copy could not be read or merged (nothing was written then). A copy merged
// but not put away answers `moveError`.
async function mergeCopy(folder, copy) {
  const rawText = await readConflict(folder, copy.name);
  let parsed;
  try {
    parsed = JSON.parse(rawText);
  } catch {
    throw new Error('It cannot be read as a data file.');
  }
  if (!isRecord(parsed)) throw new Error('It cannot be read as a data file.');
  // A copy saved in a newer format is left alone: merging it would drop what this page does
  // not know.
  if (typeof parsed.version === 'number' && parsed.version > FORMAT) {
    throw new Error('It was saved by a newer version of Invoicing.');
  }
  const theirs = normalizeStore(parsed);
  const from = (isRecord(theirs.meta) && typeof theirs.meta.savedBy === 'string' && theirs.meta.savedBy) ||
    deviceFromName(copy.name);

  let counts;
  let findings = [];
  for (let attempt = 1; ; attempt++) {
    const current = await readFolder(folder);
    const ours = current === null ? null : normalizeStore(current);
    let content = theirs;
    // No version both came from is known (a backup may be either side's own): the records'
    // stamps and deletion marks decide.
    if (ours) ({ content, findings } = mergeWithoutBase(ours, theirs));
    counts = addedCounts(ours, content, theirs);
    // A copy that brings nothing new leaves the file as it is.
    if (ours && JSON.stringify(withoutMeta(content)) === JSON.stringify(withoutMeta(ours))) break;
    try {
      // Neither side's businesses are left: the file as it was stays among the backups, and so
      // does the copy once put away.
      if (findings.some((f) => f.kind === 'noBusinessLeft')) await snapshot('before-merge', folder);
      await writeFolder(folder, { ...content, meta: stamp() }, ours ? revOf(ours) : undefined);
      break;
    } catch (err) {
      // Another writer got there first: read its file and merge again.
      if (!(err && err.status === 409) || attempt >= WRITE_ATTEMPTS) throw err;
    }
  }
  let moveError = '';
  try {
    // Named by the revision merged: a copy replaced since then stays, to be merged next time.
    await moveConflict(folder, copy.name, MERGED_LABEL, revOf(parsed));
  } catch (err) {
    moveError = messageOf(err);
  }
  return { from, counts, findings, moveError };
}

// ---- the runs ----

// Why a copy the host lists as not readable is left alone.
export const NOT_READABLE =
  'It cannot be read: it may be empty, cut short or still arriving. It is left where it is and never merged.';

// Copies that could not be merged, by folder and name: { key, folder, business, name, reason,
// seen, unreadable }. `seen` is the copy's size and time when it failed: the same copy is not
// tried again on its own (it would fail again and again), a changed one is. `unreadable` marks
// one the host could not read, which was never tried.
const unmerged = new Map();
let queue = Promise.resolve();

const keyOf = (folder, name) => JSON.stringify([folderArg(folder), name]);

export function unmergedCopies() {
  return [...unmerged.values()];
}

// The main data folder first, then every business folder read on this computer.
function foldersToCheck() {
  const out = [{ folder: null, business: null }];
  for (const [id, unit] of Object.entries(state.units || {})) {
    if (id === 'main' || !unit || !unit.folder || state.missingIds.has(id)) continue;
    out.push({ folder: unit.folder, business: id });
  }
  return out;
}

async function run(retryKey) {
  // The calls below are the host's: a native shell does not know them and might never answer.
  if (storage.native()) return false;
  if (retryKey) unmerged.delete(retryKey);
  let merged = false;
  const lines = [];
  for (const { folder, business } of foldersToCheck()) {
    let list;
    try {
      list = await listConflicts(folder);
    } catch {
      continue; // an unreadable folder: its business shows as missing anyway
    }
    const listed = new Set();
    for (const copy of Array.isArray(list) ? list : []) {
      if (!isRecord(copy) || typeof copy.name !== 'string') continue;
      const key = keyOf(folder, copy.name);
      const seen = `${copy.size}|${copy.modified}`;
      listed.add(key);
      // The host could not read it whole (empty, cut short, still arriving): reading or merging
      // it could only lose work, and moving it would hide the file that may yet complete.
      if (copy.readable === false) {
        unmerged.set(key, { key, folder, business, name: copy.name, reason: NOT_READABLE, seen, unreadable: true });
        continue;
      }
      const failed = unmerged.get(key);
      // One that was not readable was never tried: now that it is, it is, whatever its size.
      if (failed && !failed.unreadable && failed.seen === seen) continue;
      try {
        const res = await mergeCopy(folder, copy);
        merged = true;
        lines.push([mergedSentence(res.from, res.counts) + '.']);
        if (res.findings.length) lines.push(...describeFindings(res.findings, res.from));
        if (res.moveError) {
          const reason = 'Merged, but it could not be moved to the backups: ' + res.moveError;
          unmerged.set(key, { key, folder, business, name: copy.name, reason, seen });
        } else unmerged.delete(key);
      } catch (err) {
        unmerged.set(key, { key, folder, business, name: copy.name, reason: messageOf(err), seen });
        lines.push([`A conflicting copy, ${copy.name}, could not be merged: ${messageOf(err)} It is listed under `,
          { text: 'Settings', href: '#/settings' }, '.']);
      }
    }
    // A copy that has gone (put away on another computer, removed by hand) is no longer news.
    for (const [key, c] of unmerged) if (c.folder === folder && !listed.has(key)) unmerged.delete(key);
  }
  if (lines.length) notice(lines);
  return merged;
}

// Finds and merges every conflicted copy beside the data files; answers whether any file was
// merged (memory then no longer matches the files and must be read again). Never fails. Runs
// one at a time; `retry` (a key of unmergedCopies) tries that copy again although it failed.
export function mergeConflicts({ retry } = {}) {
  const next = queue.then(() => run(retry));
  queue = next.catch(() => {});
  return next.catch(() => false);
}
