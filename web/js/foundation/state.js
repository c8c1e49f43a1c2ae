// The page's one shared state object. Every module reads and replaces these fields in place,
// so a test can point the state at a fixture and call a model function directly.
export const state = {
  store: null, // the whole data set in memory, shaped like a version-2 data file
  db: null, // the business being worked on: one element of store.businesses
  units: {}, // per-file bookkeeping, keyed "main" or by business id: { folder, base }
  missingIds: new Set(), // ids of businesses whose folder could not be read here
  syncInfo: null, // device information from the host's "syncInfo" call
  loadedSig: null, // signature of the files as last read or written
  changes: 0, // bumped by every save() and every time memory is replaced: figures kept for a
  // screen are good while it stays the same
};
