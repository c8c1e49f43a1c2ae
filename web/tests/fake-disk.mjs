// A fake storage for the store, sync and save tests: data files held as JSON text per folder
// ("" is the data folder), with the host's compare-and-swap on writes. It replaces the methods of
// the page's storage adaptor in place, so the modules under test use it unchanged.
import { storage } from '../js/foundation/storage.js';
import { state } from '../js/foundation/state.js';

const revOfText = (text) => {
  const c = JSON.parse(text);
  return c && c.meta && typeof c.meta.rev === 'string' ? c.meta.rev : '';
};

export function fakeDisk(initial = {}) {
  const files = new Map(Object.entries(initial).map(([k, v]) => [k, typeof v === 'string' ? v : JSON.stringify(v)]));
  const disk = {
    files,
    log: [], // ['read' | 'write', folder]
    // Called before a write lands; may throw (a refused write) or change files (a cloud client
    // bringing another computer's copy in between the page's read and its write).
    beforeWrite: null,
    // Called after a read answers; may change files (a copy arriving right after the read).
    afterRead: null,
    // Called before a snapshot is taken; may throw (a backups folder that cannot be written).
    beforeSnapshot: null,
    // The snapshots taken, in order: { label, folder, text (the file's text then) }.
    snapshots: [],
    json(folder = '') {
      return files.has(folder) ? JSON.parse(files.get(folder)) : undefined;
    },
    put(folder, content) {
      files.set(folder, JSON.stringify(content));
    },
    // Another computer's write: the content as it changes it, with its own stamp.
    other(folder, change, savedBy = 'Other PC') {
      const c = disk.json(folder);
      change(c);
      c.meta = { rev: 'other-' + Math.random().toString(36).slice(2), savedAt: new Date().toISOString(), savedBy };
      disk.put(folder, c);
    },
    writes() {
      return disk.log.filter(([op]) => op === 'write').map(([, f]) => f);
    },
    reads() {
      return disk.log.filter(([op]) => op === 'read').map(([, f]) => f);
    },
  };

  async function read(folder) {
    await Promise.resolve();
    disk.log.push(['read', folder]);
    const text = files.get(folder);
    if (disk.afterRead) disk.afterRead(folder);
    return text === undefined ? null : text;
  }

  async function write(folder, text, base) {
    await Promise.resolve();
    if (disk.beforeWrite) disk.beforeWrite(folder);
    if (typeof base === 'string' && files.has(folder) && revOfText(files.get(folder)) !== base) {
      throw Object.assign(new Error('conflict'), { status: 409 });
    }
    disk.log.push(['write', folder]);
    files.set(folder, text);
  }

  storage.loadCopyable = async () => {
    const text = await read('');
    return text === null ? null : { value: JSON.parse(text), copy: () => JSON.parse(text) };
  };
  storage.load = async () => {
    const r = await storage.loadCopyable();
    return r ? r.value : null;
  };
  // The page sends a large body as a Blob put together from pieces; the disk keeps its text.
  storage.saveText = async (data, base) => write('', typeof data === 'string' ? data : await data.text(), base);
  storage.save = (content, base) => write('', JSON.stringify(content), base);
  storage.call = async (type, args) => {
    if (type === 'readData') return read(args.folder);
    if (type === 'writeData') return write(args.folder, args.data, args.base);
    if (type === 'snapshot') {
      await Promise.resolve();
      if (disk.beforeSnapshot) disk.beforeSnapshot(args.folder);
      disk.log.push(['snapshot', args.folder]);
      disk.snapshots.push({ label: args.label, folder: args.folder, text: files.get(args.folder) });
      return null;
    }
    throw new Error('not found');
  };
  storage.native = () => null;
  return disk;
}

// Fresh shared state for one test, as before the page has loaded anything.
export function resetState(syncInfo = { device: 'This PC', cloudFolders: [] }) {
  state.store = null;
  state.db = null;
  state.units = {};
  state.missingIds = new Set();
  state.syncInfo = syncInfo;
  state.loadedSig = null;
}

// The fake disk plus what the host keeps beside each data file: conflicted copies and backups,
// per folder ("" is the data folder). `modified` is the time the listing gives every copy and
// the copies put away.
export function cloudDisk(files, { modified = '2026-12-16T09:00:00.000Z' } = {}) {
  const disk = fakeDisk(files);
  disk.copies = new Map(); // folder -> Map(name -> text)
  disk.backups = new Map(); // folder -> [{ name, modified, text }]
  disk.moved = [];
  disk.readable = new Map(); // name -> what the listing says of it; absent, as an older host lists
  const copiesIn = (f) => disk.copies.get(f || '') || new Map();
  const backupsIn = (f) => disk.backups.get(f || '') || [];
  disk.copy = (folder, name, content) => {
    if (!disk.copies.has(folder)) disk.copies.set(folder, new Map());
    disk.copies.get(folder).set(name, typeof content === 'string' ? content : JSON.stringify(content));
  };
  disk.backup = (folder, name, when, content) => {
    if (!disk.backups.has(folder)) disk.backups.set(folder, []);
    disk.backups.get(folder).push({ name, modified: when, text: typeof content === 'string' ? content : JSON.stringify(content) });
  };
  const plain = storage.call;
  storage.call = async (type, args) => {
    const folder = args.folder || '';
    if (type === 'listConflicts') {
      return [...copiesIn(folder)].map(([name, text]) => ({
        name, size: text.length, modified, ...(disk.readable.has(name) ? { readable: disk.readable.get(name) } : {}),
      }));
    }
    if (type === 'readConflict') {
      const text = copiesIn(folder).get(args.name);
      if (text === undefined) throw new Error('no such file');
      return text;
    }
    if (type === 'moveConflict') {
      const text = copiesIn(folder).get(args.name);
      const rev = (JSON.parse(text).meta || {}).rev;
      if (args.rev !== undefined && args.rev !== rev) throw new Error('the conflicted copy changed since it was read');
      copiesIn(folder).delete(args.name);
      const name = `db-2026-12-16-${args.label}-101010.json`;
      disk.backup(folder, name, modified, text);
      disk.moved.push([folder, args.name, args.label]);
      return name;
    }
    if (type === 'listBackups') return backupsIn(folder).map(({ name, modified: when }) => ({ name, size: 1, modified: when }));
    if (type === 'readBackup') return backupsIn(folder).find((b) => b.name === args.name).text;
    return plain(type, args);
  };
  return disk;
}
